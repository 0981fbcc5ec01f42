#pragma once
#include <filesystem>
#include <string_view>

namespace zqr::server::files {

// Writes the file so that readers see either the old content or all of the new one:
// a temporary file in the same directory, fsync, rename, fsync of the directory.
// `mode` applies to the new file (0600 for anything private).
void writeFileAtomically(const std::filesystem::path &path, std::string_view data, unsigned mode = 0600);

} // namespace zqr::server::files
