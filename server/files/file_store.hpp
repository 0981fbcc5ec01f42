#pragma once
// Encrypted attachments on disk, one file per stored object (files/attachments.hpp
// decides where each goes). The service never sees their keys.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zqr::server::files {

class FileStore {
public:
  explicit FileStore(std::filesystem::path dir);
  // `name` must already be a checked UUID (it becomes a file name). Throws StorageFull
  // when the disk is full.
  void put(const std::string &name, const std::string &bytes);
  std::optional<std::string> get(const std::string &name) const;
  void remove(const std::string &name);
  // Names of the objects last written more than `age` ago (for the janitor's sweep of
  // objects that no row names any more, left by a process that died between steps).
  std::vector<std::string> namesOlderThan(std::chrono::seconds age) const;
  std::filesystem::path pathOf(const std::string &name) const;

private:
  std::filesystem::path dir_;
};

// The stored object of a files row, in SQL: rows from before objects had names of their
// own are stored under the file id.
inline constexpr const char *kStoredObject = "COALESCE(blob, id)";

} // namespace zqr::server::files
