/*
 * Turns a request path into a decompressed asset. serve() builds candidate paths and tries them in
 * order through find(), a linear scan over the table, and the first hit is inflated into a new
 * string on each call, with nothing cached. A path without a match gives nullopt, while a matching
 * entry that fails to decompress throws.
 */
#include "assets/asset_table.hpp"

#include <brotli/decode.h>

#include "runtime/content_types.hpp"

#include <stdexcept>

namespace zqr::host {
namespace {
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string decompress(const EmbeddedAsset& asset) {
  std::string out(asset.originalSize, '\0');
  // Goes in as the buffer's capacity and comes back as the bytes written, so a stream that ends
  // short of originalSize is rejected like one that overruns it.
  std::size_t outSize = out.size();
  if (BrotliDecoderDecompress(asset.size, asset.data, &outSize, reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      outSize != asset.originalSize) {
    throw std::runtime_error("embedded asset is damaged: " + std::string(asset.path));
  }
  return out;
}
}  // namespace

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  for (const auto& a : assets_) {
    if (a.path == path) return &a;
  }
  return nullptr;
}

std::optional<ServedAsset> AssetTable::serve(std::string_view requestPath) const {
  std::string path(requestPath.substr(0, requestPath.find_first_of("?#")));
  if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
  // For "/items/7?x=1" these are "/items/7", "/items/7.html", "/items/7/index.html" and
  // "/index.html".
  const std::string candidates[] = {path, path + ".html", endsWith(path, "/") ? path + "index.html" : path + "/index.html",
                                    "/index.html"};
  for (const auto& candidate : candidates) {
    if (const EmbeddedAsset* a = find(candidate)) {
      ServedAsset out;
      out.path = candidate;
      out.contentType = runtime::contentTypeFor(candidate);
      out.isHtml = endsWith(candidate, ".html");
      out.body = decompress(*a);
      return out;
    }
  }
  return std::nullopt;
}

}  // namespace zqr::host
