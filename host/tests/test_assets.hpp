#pragma once
// A small asset table built at test time, compressed the way the build compresses the real one.
#include <brotli/encode.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "assets/asset_table.hpp"

class TestAssets {
 public:
  explicit TestAssets(std::vector<std::pair<std::string, std::string>> files) {
    for (auto& [path, body] : files) {
      paths_.push_back(path);
      std::string packed(BrotliEncoderMaxCompressedSize(body.size()) + 16, '\0');
      std::size_t size = packed.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                            reinterpret_cast<const uint8_t*>(body.data()), &size, reinterpret_cast<uint8_t*>(packed.data()));
      packed.resize(size);
      packed_.push_back(std::move(packed));
      entries_.push_back({paths_.back(), reinterpret_cast<const unsigned char*>(packed_.back().data()),
                          packed_.back().size(), body.size()});
    }
  }
  std::span<const zqr::host::EmbeddedAsset> table() const { return entries_; }

 private:
  std::deque<std::string> paths_, packed_;  // stable addresses for the views
  std::vector<zqr::host::EmbeddedAsset> entries_;
};
