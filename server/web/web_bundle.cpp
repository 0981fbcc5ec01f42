#include "web/web_bundle.hpp"

#include "http/answer_encoding.hpp"
#include "runtime/content_types.hpp"

#include <fstream>
#include <iterator>

namespace zqr::server::web {

namespace fs = std::filesystem;

namespace {

constexpr const char *kIndex = "index.html";
// Vite names everything under assets/ by its content: a new build gets new names.
constexpr const char *kHashedFolder = "assets/";
// The web vault's service worker: its scope is /app/, where alone it is served, so it never
// stands between a page and the API or the public site.
constexpr const char *kServiceWorker = "/app/sw.js";
constexpr const char *kServiceWorkerFile = "sw.js";

// The bytes are read as unsigned so that UTF-8 bytes from 0x80 up do not turn negative and count
// as control characters.
bool isPlainSegment(const std::string &segment) {
  if (segment.empty() || segment.front() == '.') return false; // ".", "..", hidden files
  for (unsigned char c : segment)
    if (c < 0x20 || c == 0x7f || c == '\\' || c == ':') return false;
  return true;
}

// Decides what gets compressed, so WebAssembly and SVG count as well. Prefixes are compared where
// a charset may follow the type.
bool isText(const std::string &contentType) {
  return contentType.rfind("text/", 0) == 0 || contentType.rfind("application/json", 0) == 0 ||
         contentType == "image/svg+xml" || contentType == "application/wasm" ||
         contentType == "application/manifest+json";
}

// The area whose security headers a request path gets.
WebArea areaOf(const std::string &path) { return path.rfind("/s/", 0) == 0 ? WebArea::Share : WebArea::App; }

} // namespace

// Works in two stages: the name is checked segment by segment before the disk is touched, then the
// resolved path is compared with the resolved root. The result is a canonical path to an existing
// regular file.
std::optional<fs::path> bundleFile(const fs::path &root, const std::string &relative) {
  if (relative.empty() || relative.size() > 1024) return std::nullopt;
  fs::path candidate = root;
  std::size_t start = 0;
  // The comparison includes the end, so "a/" gives a last, empty segment and is refused. After a
  // normal last segment start is size + 1, which ends the loop.
  while (start <= relative.size()) {
    std::size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    std::string segment = relative.substr(start, slash - start);
    if (!isPlainSegment(segment)) return std::nullopt;
    candidate /= segment;
    start = slash + 1;
  }
  std::error_code ec;
  // canonical follows symbolic links and fails when the file does not exist, so missing names end
  // here as well.
  fs::path real = fs::canonical(candidate, ec);
  if (ec || !fs::is_regular_file(real, ec)) return std::nullopt;
  // A link inside the folder must not lead out of it.
  fs::path realRoot = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  // Compares whole path components: from /srv/web, the file /srv/web-old/x gives "../web-old/x"
  // and is refused, though a plain string prefix would match.
  auto rel = real.lexically_relative(realRoot);
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  return real;
}

WebBundle::WebBundle(fs::path root) : root_(std::move(root)) {}

void encodeTextAnswer(const http::Request &req, http::Response &res) {
  auto accepted = http::takeAcceptEncoding(req);
  std::string type = res.get_header_value("Content-Type");
  if (res.body.empty() || !isText(type)) return;
  res.set_header("Vary", "Accept-Encoding");
  auto encoding = http::chooseEncoding(accepted, res.body.size());
  auto compressor = http::makeCompressor(encoding, res.body.size());
  if (!compressor) return;
  std::string out;
  compressor->write(res.body, out, false);
  compressor->finish(out);
  res.body = std::move(out);
  res.set_header("Content-Encoding", http::encodingName(encoding));
}

// Top-level files such as "/favicon.svg" are left out, which lets the public site look for its own
// file first.
bool WebBundle::ownsPath(const std::string &path) {
  return path == "/app" || path.rfind("/app/", 0) == 0 || path.rfind("/s/", 0) == 0 || path.rfind("/assets/", 0) == 0;
}

void WebBundle::handle(const http::Request &req, http::Response &res) const {
  if (!answer(req.path, res)) {
    res.status = 404;
    return;
  }
  encodeTextAnswer(req, res);
}

bool WebBundle::takesPath(const std::string &path) {
  return ownsPath(path) || (path.size() > 1 && path.find('/', 1) == std::string::npos);
}

bool WebBundle::answer(const std::string &path, http::Response &res) const {
  if (path == "/app") {
    res.status = 301;
    res.set_header("Location", "/app/");
    return true;
  }
  WebArea area = areaOf(path);
  // The share page is the app's index.html whatever the link id; the web vault's deep
  // paths are too, unless they name a file of the bundle.
  if (area == WebArea::Share) return sendFile(root_ / kIndex, area, res);
  if (path.rfind("/app/", 0) == 0) {
    auto file = bundleFile(root_, path.substr(5));
    if (!sendFile(file ? *file : root_ / kIndex, area, res)) return false;
    if (file && path == kServiceWorker) res.set_header("Service-Worker-Allowed", "/app/");
    return true;
  }
  if (path.substr(1) == kServiceWorkerFile) return false;
  auto file = bundleFile(root_, path.substr(1));
  if (!file || file->filename() == kIndex) return false;
  return sendFile(*file, area, res);
}

bool WebBundle::sendFile(const fs::path &file, WebArea area, http::Response &res) const {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  std::error_code ec;
  auto rel = fs::relative(file, fs::canonical(root_, ec), ec).generic_string();
  bool hashed = rel.rfind(kHashedFolder, 0) == 0;
  res.status = 200;
  res.set_header("Cache-Control", hashed ? "public, max-age=31536000, immutable" : "no-cache");
  for (const auto &[name, value] : securityHeaders(area)) res.set_header(name, value);
  res.set_content(std::move(body), runtime::contentTypeFor(file.string()));
  return true;
}

} // namespace zqr::server::web
