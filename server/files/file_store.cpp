/*
 * Keeps each object as one file in a single directory, named by its UUID plus a fixed suffix.
 * Reads, writes and deletes get their path from pathOf, which throws for other names, while the
 * listing skips files that do not fit the pattern.
 */
#include "files/file_store.hpp"

#include "files/atomic_write.hpp"
#include "http/json_fields.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zqr::server::files {

namespace {
constexpr const char *kSuffix = ".bin";
}

FileStore::FileStore(std::filesystem::path dir) : dir_(std::move(dir)) { std::filesystem::create_directories(dir_); }

std::filesystem::path FileStore::pathOf(const std::string &name) const {
  // Names are UUIDs; anything else could step out of the directory.
  if (!http::isUuid(name)) throw std::invalid_argument("stored file name is not a UUID");
  return dir_ / (name + kSuffix);
}

void FileStore::put(const std::string &name, const std::string &bytes) { writeFileAtomically(pathOf(name), bytes); }

std::optional<std::string> FileStore::get(const std::string &name) const {
  std::ifstream in(pathOf(name), std::ios::binary);
  // A file that cannot be opened for whatever reason counts as absent.
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

void FileStore::remove(const std::string &name) {
  std::error_code ec;
  // The error code swallows a missing file or a failed delete, so removing twice is fine; a name
  // that is not a UUID still throws.
  std::filesystem::remove(pathOf(name), ec);
}

std::vector<std::string> FileStore::namesOlderThan(std::chrono::seconds age) const {
  std::vector<std::string> out;
  auto cutoff = std::filesystem::file_time_type::clock::now() - age;
  std::error_code ec;
  // If the directory cannot be opened, the loop does not run and the list is empty.
  for (const auto &entry : std::filesystem::directory_iterator(dir_, ec)) {
    const auto &path = entry.path();
    std::string stem = path.stem().string();
    if (path.extension() != kSuffix || !http::isUuid(stem)) continue; // temporary files, strangers
    std::error_code timeError;
    auto written = std::filesystem::last_write_time(path, timeError);
    // A file that vanished since it was listed has no readable time and is left out.
    if (!timeError && written < cutoff) out.push_back(std::move(stem));
  }
  return out;
}

} // namespace zqr::server::files
