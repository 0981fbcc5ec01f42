/*
 * Maps a file name to a Content-Type by cutting the extension from the path's last part,
 * lower-casing it and looking it up in a fixed table.
 */
#include "runtime/content_types.hpp"

#include <algorithm>
#include <cctype>

namespace zqr::runtime {

std::string contentTypeFor(std::string_view path) {
  // Keys must be lower case and include the dot, as the lookup compares them with the lower-cased
  // extension exactly.
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "application/xml; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
  };
  const auto slash = path.find_last_of('/');
  // Dropping the folders first keeps a dot in "v1.2/readme" from counting as an extension.
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  // A leading dot marks a hidden file, so ".js" alone has no extension, while "app.min.js" gives
  // ".js".
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string ext(name.substr(dot));
  // The unsigned char parameter matters: tolower is undefined for negative values other than EOF.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [known, type] : kTypes) {
    if (ext == known) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace zqr::runtime
