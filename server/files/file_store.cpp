#include "files/file_store.hpp"

#include "files/atomic_write.hpp"
#include "http/json_fields.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zqr::server::files {

FileStore::FileStore(std::filesystem::path dir) : dir_(std::move(dir)) { std::filesystem::create_directories(dir_); }

std::filesystem::path FileStore::pathOf(const std::string &fileId) const {
  // Ids are UUIDs; anything else could step out of the directory.
  if (!http::isUuid(fileId)) throw std::invalid_argument("file id is not a UUID");
  return dir_ / (fileId + ".bin");
}

void FileStore::put(const std::string &fileId, const std::string &bytes) { writeFileAtomically(pathOf(fileId), bytes); }

std::optional<std::string> FileStore::get(const std::string &fileId) const {
  std::ifstream in(pathOf(fileId), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

void FileStore::remove(const std::string &fileId) {
  std::error_code ec;
  std::filesystem::remove(pathOf(fileId), ec);
}

void FileStore::replace(const std::string &from, const std::string &to) {
  std::filesystem::rename(pathOf(from), pathOf(to));
}

} // namespace zqr::server::files
