#pragma once
// The desktop facilities the host needs from the operating system, each behind a small interface
// so another platform can be added without touching callers. Linux implementations live beside
// this file; tests use recording fakes.
#include <cstdint>
#include <filesystem>
#include <functional>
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

// The system clipboard's text.
class TextClipboard {
 public:
  virtual ~TextClipboard() = default;
  virtual void setText(const std::string& text) = 0;
  // Answers the text the clipboard holds (empty when it holds something else), or nothing when
  // the clipboard cannot be read. May answer later, on the main loop.
  virtual void readText(std::function<void(std::optional<std::string>)> done) = 0;
};

// One-shot timers on the host's own main loop, which keeps running while the window is hidden
// or minimised (unlike the page's timers, which the web view throttles then).
class MainLoopTimers {
 public:
  virtual ~MainLoopTimers() = default;
  virtual std::uint64_t after(int seconds, std::function<void()> fire) = 0;  // a handle for cancel
  virtual void cancel(std::uint64_t handle) = 0;                             // unknown handles are ignored
};

}  // namespace zqr::host
