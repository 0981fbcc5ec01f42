#include "downloads/save_download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "downloads/download_name.hpp"

namespace zqr::host {
namespace {
namespace fs = std::filesystem;

SaveResult failure(const std::string& text) { return {false, text}; }
SaveResult systemFailure(const std::string& detail) { return {false, "The file could not be saved: " + detail}; }

// A name that exists in any form counts as taken, a dangling symbolic link included, so a save
// never writes through a link someone left in the folder.
bool taken(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}
}  // namespace

SaveResult save_download(const std::optional<std::span<const std::uint8_t>>& body,
                         const std::optional<std::string>& fileNameHeader, DownloadsFolder& downloads,
                         FileRevealer& revealer) {
  if (!body) return failure("The file could not be saved.");
  std::string name = clean_download_name(fileNameHeader);

  auto folder = downloads.locate();
  if (!folder || folder->empty()) return failure("Your Downloads folder could not be found.");
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return systemFailure(ec.message());

  fs::path path = unique_download_path(*folder, name, taken);
  // O_NOFOLLOW: when every numbered name is taken the first file is replaced, but never through
  // a symbolic link. Owner-only: the bytes are a decrypted attachment (a replaced file keeps its
  // old mode unless set again).
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return systemFailure(std::strerror(errno));
  if (::fchmod(fd, 0600) != 0) {
    int modeErrno = errno;
    ::close(fd);
    return systemFailure(std::strerror(modeErrno));
  }
  bool written = writeAll(fd, *body);
  int writeErrno = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    writeErrno = errno;
  }
  if (!written) return systemFailure(std::strerror(writeErrno));

  auto canonical = fs::canonical(path, ec);
  if (!ec) revealer.reveal(canonical);
  return {true, encodeUtf8(decodeUtf8Lossy(path.string()))};
}

}  // namespace zqr::host
