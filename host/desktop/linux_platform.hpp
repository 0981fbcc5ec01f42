#pragma once
// Linux implementations of the platform interfaces that need the desktop session (GIO, GTK).
#include <map>

#include "platform/platform.hpp"

namespace zqr::host {

// The user's default application for the address (xdg-open's choice), through GIO.
class GioUrlOpener : public UrlOpener {
 public:
  void open(const std::string& url) override;
};

// org.freedesktop.FileManager1.ShowItems on the session bus: Nautilus, Dolphin, Nemo, Thunar...
// Without a session bus or file manager nothing happens.
class FileManagerRevealer : public FileRevealer {
 public:
  void reveal(const std::filesystem::path& file) override;
};

// The CLIPBOARD selection through GTK (main thread only).
class GtkTextClipboard : public TextClipboard {
 public:
  void setText(const std::string& text) override;
  void readText(std::function<void(std::optional<std::string>)> done) override;
};

// g_timeout_add_seconds on the default main context.
class GlibTimers : public MainLoopTimers {
 public:
  ~GlibTimers() override;
  std::uint64_t after(int seconds, std::function<void()> fire) override;
  void cancel(std::uint64_t handle) override;

 private:
  struct Pending;
  std::map<std::uint64_t, unsigned> sources_;  // handle -> GLib source id
  std::uint64_t next_ = 0;
};

}  // namespace zqr::host
