#pragma once
// The page command save_download: writes bytes the page produced (a decrypted attachment) into the
// Downloads folder under a clean, unique name, shows it in the file manager, and answers the path.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/platform.hpp"

namespace zqr::host {

struct SaveResult {
  bool ok = false;
  std::string text;  // the saved path, or the error text for the page
};

// `body` is nullopt when the page sent JSON instead of raw bytes.
SaveResult save_download(const std::optional<std::span<const std::uint8_t>>& body,
                         const std::optional<std::string>& fileNameHeader, DownloadsFolder& downloads,
                         FileRevealer& revealer);

}  // namespace zqr::host
