#pragma once
// The device's small key-value store (device identity, remembered accounts). Failures of the
// underlying storage are swallowed (get gives nullopt, set and remove do nothing), except one
// that could leave the account keys readable to others: that throws StoreError.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace zqr::client {

// The store's file could not be written safely (owner-only, never through a link).
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Store {
 public:
  virtual ~Store() = default;
  virtual std::optional<std::string> get(const std::string& key) = 0;
  virtual void set(const std::string& key, const std::string& value) = 0;
  virtual void remove(const std::string& key) = 0;
  // Large values kept apart from the small keys (the encrypted offline replica). Stores without
  // files of their own keep them as ordinary values under "zqr.file:{name}".
  virtual std::optional<std::string> readFile(const std::string& name);
  virtual void writeFile(const std::string& name, const std::string& text);
  virtual void removeFile(const std::string& name);
};

// In memory only; for tests and for a client that must leave nothing behind.
class MemoryStore : public Store {
 public:
  std::optional<std::string> get(const std::string& key) override;
  void set(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;

 private:
  std::map<std::string, std::string> values_;
};

// One JSON object file ("store.json") in `folder`, owner-only (0600, folder 0700), replaced
// atomically on every change (write a temporary file, flush, rename) so a crash never leaves
// half a file. Re-read on every get, so two processes on one device see each other's changes.
class FileStore : public Store {
 public:
  explicit FileStore(std::filesystem::path folder);
  std::optional<std::string> get(const std::string& key) override;
  void set(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;
  // Each in its own owner-only file `name` beside store.json, replaced atomically like it.
  std::optional<std::string> readFile(const std::string& name) override;
  void writeFile(const std::string& name, const std::string& text) override;
  void removeFile(const std::string& name) override;

  const std::filesystem::path& file() const { return file_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path file_;
};

// $XDG_DATA_HOME/zentrovale, else ~/.local/share/zentrovale.
std::filesystem::path defaultDataFolder();

// The store a program's core keeps its device record and remembered accounts in: a FileStore in
// `dataFolder` (empty: the default folder) natively, the page's local storage in the web vault.
std::shared_ptr<Store> openDeviceStore(const std::string& dataFolder);

}  // namespace zqr::client
