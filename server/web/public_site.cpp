/*
 * Serves the public website and the download folder through one catch-all GET route. Each request
 * is tried in a fixed order: API paths get a 404, the web bundle takes its own paths, folders
 * without a slash are redirected, then the downloads, the site and the bundle's top-level files
 * are searched before the 404 page. File names are resolved by bundleFile, and sendFile fills the
 * response. As httplib takes the first route that matches, install must run after the other GET
 * routes are added.
 */
#include "web/public_site.hpp"

#include "http/answer_encoding.hpp"
#include "runtime/content_types.hpp"
#include "web/content_security_policy.hpp"

#include <fstream>
#include <iterator>
#include <memory>

namespace zqr::server::web {

namespace fs = std::filesystem;

namespace {

constexpr const char *kDownloadPrefix = "/download/";
constexpr const char *kWellKnown = "/.well-known/";

// The file a site path names: "…/" is the folder's index.html; ".well-known" is the one hidden
// folder served. Names are resolved by bundleFile (plain segments, inside the folder).
std::optional<fs::path> siteFile(const fs::path &root, const std::string &path) {
  // An empty root means there is no site, so the lookup ends before an empty path could be joined
  // with a name.
  if (root.empty() || path.empty() || path[0] != '/') return std::nullopt;
  std::string relative = path.substr(1);
  if (relative.empty() || relative.back() == '/') relative += "index.html";
  // bundleFile refuses segments that begin with a dot, so the hidden folder becomes the root and
  // is cut from the name. The prefix has 13 characters and relative has already lost its slash, so
  // 12 are cut: ".well-known/security.txt" becomes "security.txt".
  if (path.rfind(kWellKnown, 0) == 0) return bundleFile(root / ".well-known", relative.substr(std::string(kWellKnown).size() - 1));
  return bundleFile(root, relative);
}

// The gzip type returned here also makes sendFile stream the file. Names that match no suffix here
// get the type used for site files.
std::string downloadType(const fs::path &file) {
  std::string name = file.filename().string();
  auto endsWith = [&](const char *suffix) {
    std::string s(suffix);
    return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
  };
  if (endsWith(".tar.gz") || endsWith(".tgz") || endsWith(".gz")) return "application/gzip";
  if (endsWith(".deb")) return "application/vnd.debian.binary-package";
  if (endsWith(".minisig") || endsWith(".sha256")) return "text/plain; charset=utf-8";
  return runtime::contentTypeFor(file.string());
}

} // namespace

PublicSite::PublicSite(fs::path siteDir, fs::path downloadDir, std::string origin)
    : site_(std::move(siteDir)), downloads_(std::move(downloadDir)), origin_(std::move(origin)) {}

void PublicSite::install(httplib::Server &server, const WebBundle *bundle) const {
  // The handler keeps this object and the bundle by pointer, so both must outlive the server.
  server.Get(".*", [this, bundle](const httplib::Request &req, httplib::Response &res) {
    if (req.path.rfind("/api/", 0) == 0 || req.path == "/api") {
      http::takeAcceptEncoding(req);
      res.status = 404; // an unknown API path: the JSON error answer
      return;
    }
    if (bundle && WebBundle::ownsPath(req.path)) return bundle->handle(req, res);
    // A folder named without its slash moves to the address its relative links expect.
    if (!site_.empty() && req.path.size() > 1 && req.path.back() != '/' && fs::path(req.path).extension().empty() &&
        siteFile(site_, req.path + "/")) {
      http::takeAcceptEncoding(req);
      // With privacy/index.html in the site, "/privacy" moves to "/privacy/". A path with an
      // extension, such as "/robots.txt", never gets here, nor does a folder without an
      // index.html.
      res.status = 301;
      res.set_header("Location", req.path + "/");
      return;
    }
    if (answer(req.path, res)) return encodeTextAnswer(req, res);
    // True for a single segment such as "/favicon.svg", not for "/a/b". The site was asked first,
    // so its file wins over one of the same name in the bundle.
    if (bundle && req.path.find('/', 1) == std::string::npos) {
      bundle->handle(req, res); // the bundle's own top-level files
      if (res.status != 404) return;
    }
    notFound(res);
    encodeTextAnswer(req, res);
  });
}

bool PublicSite::answer(const std::string &path, httplib::Response &res) const {
  // A path ending in a slash skips the downloads, so "/download/" is the site's own page. A name
  // the download folder lacks is still looked up in the site.
  if (!downloads_.empty() && path.rfind(kDownloadPrefix, 0) == 0 && path.back() != '/') {
    if (auto file = bundleFile(downloads_, path.substr(std::string(kDownloadPrefix).size())))
      return sendFile(*file, true, res);
  }
  if (auto file = siteFile(site_, path)) return sendFile(*file, false, res);
  return false;
}

void PublicSite::notFound(httplib::Response &res) const {
  if (auto page = siteFile(site_, "/404.html"); page && sendFile(*page, false, res)) {
    // sendFile has set 200, so the status must be changed after it.
    res.status = 404;
    return;
  }
  res.status = 404;
}

bool PublicSite::sendFile(const fs::path &file, bool fromDownloads, httplib::Response &res) const {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  if (ec) return false;
  res.status = 200;
  for (const auto &[name, value] : securityHeaders(WebArea::Site)) res.set_header(name, value);
  // Pages, the manifest and release notes change with every release; archives never change.
  res.set_header("Cache-Control", "no-cache");
  std::string type = fromDownloads ? downloadType(file) : runtime::contentTypeFor(file.string());
  if (fromDownloads && type == "application/gzip") {
    // Archives are large: streamed from the file, never held whole in memory.
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    if (!*in) return false;
    res.set_content_provider(static_cast<std::size_t>(size), type,
                             [in](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                               char buffer[64 * 1024];
                               // Each call reads at most 64 KiB from the offset it is given:
                               // 200000 bytes take three full blocks of 65536 and one of 3392.
                               // Seeking every time lets a range start anywhere. Reading nothing
                               // returns false, which ends the transfer.
                               in->seekg(static_cast<std::streamoff>(offset));
                               std::size_t want = std::min(length, sizeof buffer);
                               in->read(buffer, static_cast<std::streamsize>(want));
                               auto got = static_cast<std::size_t>(in->gcount());
                               return got > 0 && sink.write(buffer, got);
                             });
    return true;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  if (!fromDownloads && (file.extension() == ".txt" || file.extension() == ".xml")) {
    static const std::string placeholder = "{{origin}}";
    // The search goes on behind the inserted origin, so inserted text is never scanned again.
    for (auto at = body.find(placeholder); at != std::string::npos; at = body.find(placeholder, at + origin_.size()))
      body.replace(at, placeholder.size(), origin_);
  }
  res.set_content(std::move(body), type);
  return true;
}

} // namespace zqr::server::web
