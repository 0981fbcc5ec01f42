#pragma once
// Linux implementations of the platform interfaces that need the desktop session (GIO).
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

}  // namespace zqr::host
