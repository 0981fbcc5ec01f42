#pragma once
// Serves the built web bundle (the same files the desktop app embeds) from a folder: the
// web vault at "/app/…" and the share page at "/s/…", both the single-page app's
// index.html for any deep path, and the bundle's own files ("/assets/…") at their paths. The
// web vault's service worker ("sw.js") is served only as "/app/sw.js", for the scope "/app/".
// File names are checked segment by segment and resolved inside the folder only.
#include "http/message.hpp"
#include "web/content_security_policy.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace zqr::server::web {

// Compresses a text answer's body for the encodings the request accepted.
void encodeTextAnswer(const http::Request &req, http::Response &res);

// The file under `root` that the relative URL path `relative` ("assets/a.js") names, or
// nothing when it names none: empty, "." or ".." segments, hidden names, backslashes,
// control characters, or a path that leads outside `root` (through links too).
std::optional<std::filesystem::path> bundleFile(const std::filesystem::path &root, const std::string &relative);

class WebBundle {
public:
  explicit WebBundle(std::filesystem::path root);

  // Whether a GET of `path` is the bundle's: "/app", "/app/…", "/s/…", "/assets/…" and
  // top-level files.
  static bool takesPath(const std::string &path);

  // One GET of those paths (404 without a body when the bundle has nothing there).
  void handle(const http::Request &req, http::Response &res) const;

  // Whether `path` belongs to the bundle alone ("/app", "/app/…", "/s/…", "/assets/…").
  static bool ownsPath(const std::string &path);

  // Answers one GET of `path` (already percent-decoded); false when the bundle has
  // nothing there.
  bool answer(const std::string &path, http::Response &res) const;

private:
  bool sendFile(const std::filesystem::path &file, WebArea area, http::Response &res) const;

  std::filesystem::path root_;
};

} // namespace zqr::server::web
