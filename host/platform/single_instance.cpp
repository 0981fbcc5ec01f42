/*
 * Uses a non-blocking file lock to decide which process of a user is the primary, and carries
 * wake-up requests to it over a Unix socket. claim comes first and reports failure through the
 * object it returns, so the caller checks role before anything else: a primary watches listenFd
 * and calls acceptActivation, a secondary calls activatePrimary. The object has to live as long as
 * the app, because its destructor gives up the lock.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace zqr::host {
namespace {
// Refuses a path that leaves no room for the ending zero: with Linux's 108-byte sun_path, 107
// characters fit and 108 do not.
bool fillAddress(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}
constexpr char kActivate[] = "activate\n";
}  // namespace

std::filesystem::path SingleInstance::defaultDir() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    return std::filesystem::path(runtime) / "zentrovale-vault";
  }
  return std::filesystem::path("/tmp") / ("zentrovale-vault-" + std::to_string(getuid()));
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::filesystem::path& dir) {
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  auto fail = [&](const std::string& what) {
    self->role_ = Role::Failed;
    self->error_ = what + ": " + std::strerror(errno);
    return std::move(self);
  };
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail("cannot create " + dir.string());
  // The folder must be ours and private, or another user could impersonate the running app.
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
  // test; a mode of 0755 fails too, as 0755 & 077 is 055.
  if (::lstat(dir.c_str(), &st) != 0) return fail("cannot inspect " + dir.string());
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
    errno = EPERM;
    return fail("unsafe single-instance folder " + dir.string());
  }
  self->socketPath_ = dir / "vault.sock";
  auto lockPath = dir / "vault.lock";
  self->lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (self->lockFd_ < 0) return fail("cannot open " + lockPath.string());
  // The kernel drops this lock when its holder exits, even in a crash, so a leftover lock file
  // blocks nobody.
  if (::flock(self->lockFd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return fail("cannot lock " + lockPath.string());
    self->role_ = Role::Secondary;
    return self;
  }
  sockaddr_un addr{};
  if (!fillAddress(self->socketPath_, addr)) {
    errno = ENAMETOOLONG;
    return fail("socket path too long");
  }
  ::unlink(self->socketPath_.c_str());  // left by a crashed predecessor; we hold the lock
  self->listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (self->listenFd_ < 0) return fail("cannot create socket");
  if (::bind(self->listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(self->listenFd_, 8) != 0) {
    return fail("cannot listen on " + self->socketPath_.string());
  }
  self->role_ = Role::Primary;
  return self;
}

SingleInstance::~SingleInstance() {
  // The socket file goes while the lock is still held; otherwise a new primary could bind and then
  // lose its socket file to this unlink.
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(socketPath_.c_str());
  }
  if (lockFd_ >= 0) ::close(lockFd_);
}

bool SingleInstance::acceptActivation() {
  // The listening socket is non-blocking, so this returns at once when nobody waits; the accepted
  // one blocks, within the timeout below.
  int peer = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) return false;
  // The request is one short line; a peer that sends nothing in time is simply dropped.
  timeval tv{1, 0};
  ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buf[32] = {};
  ssize_t n = ::recv(peer, buf, sizeof buf - 1, 0);
  ::close(peer);
  return n > 0 && std::strncmp(buf, kActivate, sizeof kActivate - 1) == 0;
}

bool SingleInstance::activatePrimary() {
  sockaddr_un addr{};
  if (!fillAddress(socketPath_, addr)) return false;
  // The primary may hold the lock but not listen yet; give it a moment.
  for (int attempt = 0; attempt < 40; ++attempt) {
    // Each try needs a fresh socket; 40 tries with 50 ms pauses give the primary about two
    // seconds.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      // MSG_NOSIGNAL turns a vanished primary into a false result instead of a SIGPIPE that would
      // end this process.
      bool sent = ::send(fd, kActivate, sizeof kActivate - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kActivate - 1);
      ::close(fd);
      return sent;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace zqr::host
