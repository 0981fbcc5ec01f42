#pragma once
// The web client's files, compiled into the program brotli-compressed (see
// tools/embed_assets.cpp), looked up by absolute path with the fall-backs that make client-side
// routes work: path, path + ".html", path + "/index.html", then "/index.html".
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zqr::host {

struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index-CNRGaTrI.css"
  const unsigned char* data;
  std::size_t size;          // compressed
  std::size_t originalSize;  // decompressed
};

// The table generated at build time from the web build output.
std::span<const EmbeddedAsset> embeddedAssets();

struct ServedAsset {
  std::string path;  // the table entry actually served
  std::string contentType;
  std::string body;  // decompressed
  bool isHtml = false;
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedAsset> assets) : assets_(assets) {}
  const EmbeddedAsset* find(std::string_view path) const;
  // Applies the fall-backs; nullopt only when the table has no "/index.html" either.
  std::optional<ServedAsset> serve(std::string_view requestPath) const;

 private:
  std::span<const EmbeddedAsset> assets_;
};

}  // namespace zqr::host
