#pragma once
#include "platform/platform.hpp"

namespace zqr::host {

// XDG_DOWNLOAD_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (as xdg-user-dirs writes it), else
// $HOME/Downloads; none without a home folder.
class XdgDownloadsFolder : public DownloadsFolder {
 public:
  std::optional<std::filesystem::path> locate() override;
};

// The same lookup over explicit inputs, for tests.
std::optional<std::filesystem::path> xdgDownloadsFolder(const std::optional<std::string>& home,
                                                        const std::optional<std::string>& configHome);

}  // namespace zqr::host
