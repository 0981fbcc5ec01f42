#pragma once
// ZIP archives held in memory (libzip): reading exports that come zipped, and
// writing small archives for fixtures and benchmarks.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "items/onepux_import.hpp"

namespace zqr::items {

// Archives hold compressed data; this much decompressed data is the most one read
// may produce, so a crafted archive cannot exhaust memory.
inline constexpr uint64_t kMaxZipContentBytes = uint64_t{2} << 30;

// True for data starting with "PK", the signature of every ZIP archive.
bool looksLikeZip(std::string_view bytes);

// The entries whose names `wanted` accepts (all when empty), decompressed, in
// archive order; directories are left out. Stored and DEFLATE entries are read and
// their checksums verified. Throws ImportError for a damaged or oversized archive.
std::vector<ArchiveFile> readZip(std::string_view bytes,
                                 const std::function<bool(std::string_view name)>& wanted = {});

// An archive of the given entries, DEFLATE-compressed.
std::string writeZip(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace zqr::items
