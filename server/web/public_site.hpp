#pragma once
// The service's public website (--site-dir) and its download folder (--download-dir), served from
// the web origin next to the web vault: "/" and the site's pages ("/download/", "/privacy/", …,
// each folder's index.html), robots.txt, sitemap.xml, /.well-known/security.txt, and under
// "/download/" the update manifest, release notes data and archives from the download folder.
// Anything the site, the downloads and the web bundle lack gets the site's 404.html.
#include "web/web_bundle.hpp"

#include <filesystem>
#include <string>

namespace zqr::server::web {

class PublicSite {
public:
  // Either folder may be empty (not served). `origin` replaces "{{origin}}" in the site's .txt
  // and .xml files (robots.txt, sitemap.xml, security.txt need absolute addresses).
  PublicSite(std::filesystem::path siteDir, std::filesystem::path downloadDir, std::string origin);

  // Answers a GET of any path the API does not take; paths of the web bundle (when there is
  // one) go to it.
  void handle(const http::Request &req, http::Response &res, const WebBundle *bundle) const;

  // Answers one GET of `path` (percent-decoded) from the site or the downloads; false when
  // neither has it.
  bool answer(const std::string &path, http::Response &res) const;

  // The not-found answer: the site's 404.html with status 404.
  void notFound(http::Response &res) const;

private:
  bool sendFile(const std::filesystem::path &file, bool fromDownloads, http::Response &res) const;

  std::filesystem::path site_;
  std::filesystem::path downloads_;
  std::string origin_;
};

} // namespace zqr::server::web
