#pragma once
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace zqr::server::files {

// A write refused because the disk (or the folder's quota) is full.
class StorageFull : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Writes the file so that readers see either the old content or all of the new one:
// a temporary file in the same directory, fsync, rename, fsync of the directory.
// `mode` applies to the new file (0600 for anything private). Throws StorageFull when
// the disk is full, and leaves no temporary file behind.
void writeFileAtomically(const std::filesystem::path &path, std::string_view data, unsigned mode = 0600);

} // namespace zqr::server::files
