/*
 * Finds the download folder by trying the user-dirs file first and a fixed name under the home
 * folder second. locate gathers the environment and passes it to xdgDownloadsFolder, which holds
 * the fallback rules and reads no environment itself. The result is only a path: nothing here
 * creates the folder or checks that it exists.
 */
#include "platform/xdg_downloads.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace zqr::host {
namespace {
// A variable set to nothing counts as unset, so an empty HOME still leads to the password
// database.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// Reads one line `XDG_DOWNLOAD_DIR="$HOME/Downloads"` (or an absolute path).
std::optional<std::filesystem::path> fromUserDirs(const std::filesystem::path& file, const std::string& home) {
  std::ifstream in(file);
  std::string line;
  const std::string key = "XDG_DOWNLOAD_DIR=";
  // A line that fails a test is skipped and the search goes on, so the first usable line wins.
  while (std::getline(in, line)) {
    auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string value = line.substr(start + key.size());
    // The length test keeps a lone quote from passing as both ends.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) {
        out += value[++i];
      } else {
        out += value[i];
      }
    }
    // With home "/home/u", "$HOME/Downloads" becomes "/home/u/Downloads"; a path that is still
    // relative is skipped.
    if (out.rfind("$HOME", 0) == 0) out = home + out.substr(5);
    if (out.empty() || out[0] != '/') continue;
    // xdg-user-dirs marks a disabled folder by pointing it at the home folder itself.
    auto bare = [](std::string p) {
      while (p.size() > 1 && p.back() == '/') p.pop_back();
      return std::filesystem::path(p).lexically_normal();
    };
    // Both sides lose trailing slashes first, so "$HOME/" also counts as the home folder.
    if (bare(out) == bare(home)) continue;
    return std::filesystem::path(out);
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::filesystem::path> xdgDownloadsFolder(const std::optional<std::string>& home,
                                                        const std::optional<std::string>& configHome) {
  if (!home || home->empty()) return std::nullopt;
  std::filesystem::path config = configHome && !configHome->empty() ? std::filesystem::path(*configHome)
                                                                    : std::filesystem::path(*home) / ".config";
  if (auto dir = fromUserDirs(config / "user-dirs.dirs", *home)) return dir;
  return std::filesystem::path(*home) / "Downloads";
}

std::optional<std::filesystem::path> XdgDownloadsFolder::locate() {
  auto home = env("HOME");
  if (!home) {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) home = std::string(pw->pw_dir);
  }
  return xdgDownloadsFolder(home, env("XDG_CONFIG_HOME"));
}

}  // namespace zqr::host
