#pragma once
// The desktop facilities the host needs from the operating system, each behind a small interface
// so another platform can be added without touching callers. Linux implementations live beside
// this file; tests use recording fakes.
#include <filesystem>
#include <optional>
#include <string>

namespace zqr::host {

// Opens an address in the user's default application (browser, mail program).
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual void open(const std::string& url) = 0;  // failures are the desktop's to report
};

// Where downloads go (XDG_DOWNLOAD_DIR on Linux); nullopt when the user has none.
class DownloadsFolder {
 public:
  virtual ~DownloadsFolder() = default;
  virtual std::optional<std::filesystem::path> locate() = 0;
};

// Shows a saved file selected in the desktop's file manager, where one runs.
class FileRevealer {
 public:
  virtual ~FileRevealer() = default;
  virtual void reveal(const std::filesystem::path& file) = 0;  // best effort, never throws
};

}  // namespace zqr::host
