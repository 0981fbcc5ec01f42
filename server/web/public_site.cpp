/*
 * Answers requests for the public website and the downloads, and hands the web bundle the paths it
 * owns. The order in handle decides who wins: the bundle's own paths, a redirect for folders named
 * without a slash, a download or site file, the bundle's top-level files, and last the 404 page.
 * Paths become files through bundleFile, and sendFile then fills in the headers and the body. A
 * false from answer or sendFile means nothing could be served, and handle moves on to the next
 * choice.
 */
#include "web/public_site.hpp"

#include "http/answer_encoding.hpp"
#include "runtime/content_types.hpp"
#include "web/content_security_policy.hpp"

#include <fstream>
#include <stdexcept>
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
  // An empty root means no site folder is set, so nothing is found and the callers need no check
  // of their own.
  if (root.empty() || path.empty() || path[0] != '/') return std::nullopt;
  std::string relative = path.substr(1);
  if (relative.empty() || relative.back() == '/') relative += "index.html";
  // bundleFile refuses hidden names, so the hidden folder becomes the root and is cut from the
  // name. The prefix has 13 characters, and relative has already lost its slash:
  // ".well-known/security.txt" from position 12 is "security.txt".
  if (path.rfind(kWellKnown, 0) == 0) return bundleFile(root / ".well-known", relative.substr(std::string(kWellKnown).size() - 1));
  return bundleFile(root, relative);
}

std::string downloadType(const fs::path &file) {
  std::string name = file.filename().string();
  auto endsWith = [&](const char *suffix) {
    std::string s(suffix);
    return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
  };
  // sendFile streams whatever gets this type, so a suffix added here also changes how the file is
  // sent.
  if (endsWith(".tar.gz") || endsWith(".tgz") || endsWith(".gz")) return "application/gzip";
  if (endsWith(".deb")) return "application/vnd.debian.binary-package";
  if (endsWith(".minisig") || endsWith(".sha256")) return "text/plain; charset=utf-8";
  return runtime::contentTypeFor(file.string());
}

} // namespace

PublicSite::PublicSite(fs::path siteDir, fs::path downloadDir, std::string origin)
    : site_(std::move(siteDir)), downloads_(std::move(downloadDir)), origin_(std::move(origin)) {}

void PublicSite::handle(const http::Request &req, http::Response &res, const WebBundle *bundle) const {
  if (bundle && WebBundle::ownsPath(req.path)) return bundle->handle(req, res);
  // A folder named without its slash moves to the address its relative links expect.
  if (!site_.empty() && req.path.size() > 1 && req.path.back() != '/' && fs::path(req.path).extension().empty() &&
      siteFile(site_, req.path + "/")) {
    // With docs/index.html in the site, "/docs" goes to "/docs/". A last segment with an
    // extension, such as "/v1.2", is not redirected.
    res.status = 301;
    res.set_header("Location", req.path + "/");
    return;
  }
  if (answer(req.path, res)) return encodeTextAnswer(req, res);
  if (bundle && req.path.find('/', 1) == std::string::npos) {
    bundle->handle(req, res); // the bundle's own top-level files
    if (res.status != 404) return;
    // Starts afresh, so nothing the bundle set for its own 404 goes out with the site's page.
    res = http::Response();
  }
  notFound(res);
  encodeTextAnswer(req, res);
}

bool PublicSite::answer(const std::string &path, http::Response &res) const {
  if (!downloads_.empty() && path.rfind(kDownloadPrefix, 0) == 0 && path.back() != '/') {
    if (auto file = bundleFile(downloads_, path.substr(std::string(kDownloadPrefix).size())))
      return sendFile(*file, true, res);
  }
  // Also reached when a name under "/download/" is not in the downloads folder, so the site can
  // hold pages there.
  if (auto file = siteFile(site_, path)) return sendFile(*file, false, res);
  return false;
}

void PublicSite::notFound(http::Response &res) const {
  if (auto page = siteFile(site_, "/404.html"); page && sendFile(*page, false, res)) {
    // Set after sendFile, which puts 200 on every file it sends.
    res.status = 404;
    return;
  }
  res.status = 404;
}

bool PublicSite::sendFile(const fs::path &file, bool fromDownloads, http::Response &res) const {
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
    // Opened before the answer starts, so a failure can still become a 404.
    if (!*in) return false;
    auto left = std::make_shared<std::size_t>(static_cast<std::size_t>(size));
    res.stream(
        type,
        [in, left](std::string &out) {
          // At most 64 KiB a call: 150000 bytes go out as 65536, 65536 and 18928, and the last
          // call returns false.
          out.resize(std::min<std::size_t>(*left, 64 * 1024));
          in->read(out.data(), static_cast<std::streamsize>(out.size()));
          // The full size was announced as the length, so a short read cannot end as a normal
          // answer.
          if (static_cast<std::size_t>(in->gcount()) != out.size()) throw std::runtime_error("archive shrank");
          *left -= out.size();
          return *left > 0;
        },
        static_cast<std::size_t>(size));
    return true;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  // Downloads are left out and keep their exact bytes.
  if (!fromDownloads && (file.extension() == ".txt" || file.extension() == ".xml")) {
    static const std::string placeholder = "{{origin}}";
    // The search resumes behind the inserted origin, so inserted text is never searched again and
    // the loop ends.
    for (auto at = body.find(placeholder); at != std::string::npos; at = body.find(placeholder, at + origin_.size()))
      body.replace(at, placeholder.size(), origin_);
  }
  res.set_content(std::move(body), type);
  return true;
}

} // namespace zqr::server::web
