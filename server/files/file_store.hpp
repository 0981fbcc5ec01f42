#pragma once
// Encrypted attachments on disk, one file per id. The service never sees their keys.
#include <filesystem>
#include <optional>
#include <string>

namespace zqr::server::files {

class FileStore {
public:
  explicit FileStore(std::filesystem::path dir);
  // `fileId` must already be a checked UUID (it becomes a file name).
  void put(const std::string &fileId, const std::string &bytes);
  std::optional<std::string> get(const std::string &fileId) const;
  void remove(const std::string &fileId);
  // Puts the bytes stored as `from` in place of `to`, in one step (a rename).
  void replace(const std::string &from, const std::string &to);

private:
  std::filesystem::path pathOf(const std::string &fileId) const;
  std::filesystem::path dir_;
};

} // namespace zqr::server::files
