/*
 * Replaces a file through a randomly named temporary sibling, which is renamed over the target
 * once its bytes are flushed. Each failing step saves errno, unlinks the temporary file and
 * restores errno, because fail() picks the exception type and the message from it.
 */
#include "files/atomic_write.hpp"

#include "crypto/ids.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zqr::server::files {

namespace {
[[noreturn]] void fail(const std::string &what) {
  std::string message = what + ": " + std::strerror(errno);
  if (errno == ENOSPC || errno == EDQUOT) throw StorageFull(message);
  throw std::runtime_error(message);
}

class Fd {
public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

private:
  int fd_;
};
} // namespace

void writeFileAtomically(const std::filesystem::path &path, std::string_view data, unsigned mode) {
  auto dir = path.parent_path();
  auto temp = dir / ("." + path.filename().string() + "." + crypto::randomToken(9) + ".tmp");
  {
    // O_EXCL refuses a name that already exists, so two writers cannot share a temporary file.
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.get() < 0) fail("create temporary file");
    const char *p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
      // write may take fewer bytes than asked, so the loop moves on by what was accepted.
      ssize_t n = ::write(fd.get(), p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        fail("write temporary file");
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    // release() hands the descriptor over, so a close error is noticed and the destructor does not
    // close it again.
    if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
      int saved = errno;
      ::unlink(temp.c_str());
      errno = saved;
      fail("flush temporary file");
    }
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    fail("rename temporary file");
  }
  Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The new file is already in place here, so a failed directory sync is not reported.
  if (dirFd.get() >= 0) ::fsync(dirFd.get());
}

} // namespace zqr::server::files
