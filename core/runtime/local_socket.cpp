// Per-user sockets: the private folder, the peer check, and a small thread-per-connection server.
#include "runtime/local_socket.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zqr::runtime {
namespace {

// Exchanges newline-terminated text over Unix sockets, as client and as server, and serves
// requests just from processes whose uid equals the server's effective uid. listen() binds the
// socket, start() runs an accepting thread, and each accepted connection gets a worker thread
// running State::serve(). The threads share State, whose mutex covers the open descriptors and the
// worker list. listen() must succeed before start(); stop() ends the acceptor first, then the
// connections. kMaxLine bounds both an unfinished request line and the bytes drained after a
// refusal.
constexpr std::size_t kMaxLine = 16 * 1024 * 1024;

// False when the path and its terminating NUL do not fit: sun_path holds 108 bytes on Linux, so
// 107 is the longest path. Failing here keeps a cut-off path from naming a different socket.
bool fillAddress(sockaddr_un& address, const std::filesystem::path& socket) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string text = socket.string();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

std::filesystem::path localSocketFolder(bool create) {
  // $XDG_RUNTIME_DIR when it names a folder (the session manager made it, private to the user).
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  // An unset, empty or non-folder value selects the temp folder; passing `ec` makes a failed
  // lookup count as false instead of throwing.
  const bool useRuntime = runtime && *runtime && std::filesystem::is_directory(runtime, ec);
  const auto folder = useRuntime ? std::filesystem::path(runtime) / "zentrovale"
                                 : std::filesystem::temp_directory_path() / ("zqr-" + std::to_string(::getuid()));
  if (!create) return folder;
  // EEXIST is the normal case from the second run on; the checks below then decide whether the
  // existing folder will do.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("Cannot make the folder " + folder.string() + ".");
  struct stat st {};
  // lstat does not follow a symbolic link, so a link planted under this name fails S_ISDIR. Any
  // group or other bit fails too: 0750 & 0077 is 0050, not 0.
  const bool private_ = ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
                        (st.st_mode & 0077) == 0;
  // In a shared folder such as /tmp another user could have made this name in advance.
  if (!useRuntime && !private_)
    throw std::runtime_error("The folder " + folder.string() + " is not yours alone (mode 0700); remove it.");
  return folder;
}

std::filesystem::path browserChannelPath(bool create) { return localSocketFolder(create) / "browser.sock"; }

std::filesystem::path sshAgentSocketPath(bool create) { return localSocketFolder(create) / "ssh-agent.sock"; }

std::optional<uid_t> peerUid(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred) return std::nullopt;
  return cred.uid;
}

int connectLocalSocket(const std::filesystem::path& socket) {
  sockaddr_un address{};
  if (!fillAddress(address, socket)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// `line` must not contain a newline itself, or the peer would read it as two lines. Only the
// framed copy is wiped; the caller's string stays as it was.
bool writeLineTo(int fd, const std::string& line) {
  std::string framed = line + "\n";
  std::size_t sent = 0;
  bool ok = true;
  while (sent < framed.size()) {
    // send() may take part of the data, so `sent` marks where to resume. MSG_NOSIGNAL turns a
    // vanished peer into an error return; without it SIGPIPE could end the process.
    ssize_t n = ::send(fd, framed.data() + sent, framed.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    sent += static_cast<std::size_t>(n);
  }
  std::fill(framed.begin(), framed.end(), '\0');  // it may hold a password
  return ok;
}

// `buffer` carries bytes received past the newline into the next call, so pass the same one for
// the life of a connection. With "a\nb" in it, the call returns "a" and leaves "b". A last line
// without its newline is not returned when the peer closes.
std::optional<std::string> readLineFrom(int fd, std::string& buffer, std::size_t limit) {
  char chunk[4096];
  for (;;) {
    if (auto end = buffer.find('\n'); end != std::string::npos) {
      std::string line = buffer.substr(0, end);
      std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(end) + 1, '\0');
      buffer.erase(0, end + 1);
      return line;
    }
    // Checked between reads and after the newline search, so the buffer can pass `limit` by up to
    // one chunk (4096 bytes) before the call gives up.
    if (buffer.size() > limit) return std::nullopt;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

// Held by shared_ptr from the server object and from the thread functions, so it outlives
// whichever ends first. The handlers and `refusal` are set in the constructors, before any thread
// exists.
struct LineSocketServer::State {
  Handler handler;
  ConnectionHandler connection;
  std::string refusal;
  int listenFd = -1;
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  // Descriptors still open. A worker removes and closes its own under `mutex`, so stop() cannot
  // shut down a number the system has already given to something else.
  std::set<int> connections;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers;
  std::thread acceptor;

  // Joins the connection threads that have ended (a browser starts a host per port, so over a
  // day many connections come and go). Called with `mutex` held.
  void reapFinished() {
    for (auto it = workers.begin(); it != workers.end();) {
      // `done` turns true after serve() has returned and released `mutex`, so joining with the
      // mutex held cannot deadlock and waits only for the thread's last steps.
      if (*it->done) {
        it->thread.join();
        it = workers.erase(it);
      } else {
        ++it;
      }
    }
  }

  void serve(int fd) {
    // An empty peerUid() also compares unequal, so a peer whose credentials cannot be read is
    // refused like another user.
    if (peerUid(fd) != ::geteuid()) {
      if (!refusal.empty()) {
        writeLineTo(fd, refusal);
        // Closing with the caller's request unread would reset the connection and could discard
        // the refusal before it is read: end our side, then drain a little (for a second at most).
        ::shutdown(fd, SHUT_WR);
        timeval wait{.tv_sec = 1, .tv_usec = 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char sink[512];
        for (std::size_t drained = 0; drained < kMaxLine;) {
          ssize_t n = ::recv(fd, sink, sizeof sink, 0);
          if (n <= 0) break;
          drained += static_cast<std::size_t>(n);
        }
      }
    } else if (connection) {
      // The handler must leave `fd` open: it is closed below, together with its removal from
      // `connections`.
      connection(fd, stopping);
    } else {
      std::string buffer;
      while (!stopping) {
        auto line = readLineFrom(fd, buffer, kMaxLine);
        if (!line) break;
        std::string answer = handler(*line);
        std::fill(line->begin(), line->end(), '\0');
        const bool sent = writeLineTo(fd, answer);
        std::fill(answer.begin(), answer.end(), '\0');
        if (!sent) break;
      }
      std::fill(buffer.begin(), buffer.end(), '\0');
    }
    std::lock_guard lock(mutex);
    if (connections.erase(fd)) ::close(fd);
  }
};

LineSocketServer::LineSocketServer(std::filesystem::path socket, Handler handler, std::string refusal)
    : socket_(std::move(socket)), state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
  state_->refusal = std::move(refusal);
}

LineSocketServer::LineSocketServer(std::filesystem::path socket, ConnectionHandler connection)
    : socket_(std::move(socket)), state_(std::make_shared<State>()) {
  state_->connection = std::move(connection);
}

LineSocketServer::~LineSocketServer() { stop(); }

bool LineSocketServer::listen() {
  sockaddr_un address{};
  if (!fillAddress(address, socket_)) {
    error_ = "The socket path " + socket_.string() + " is too long.";
    return false;
  }
  // A successful connect means a live server owns the path. This has to come before the removal
  // below, which would otherwise take the name from that server.
  if (int probe = connectLocalSocket(socket_); probe >= 0) {
    ::close(probe);
    error_ = "Another program already answers on " + socket_.string() + ".";
    return false;
  }
  std::error_code ignored;
  std::filesystem::remove(socket_, ignored);  // a stale socket of a program that ended
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // bind() creates the socket file with 0777 less the umask, here 0600, so it is never open to
  // others between bind() and chmod(). The umask belongs to the whole process, hence the restore
  // right after.
  const mode_t before = ::umask(0177);
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::umask(before);
  if (!bound || ::chmod(socket_.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
    error_ = "Cannot listen on " + socket_.string() + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  state_->listenFd = fd;
  return true;
}

void LineSocketServer::start() {
  // The thread captures its own shared_ptr rather than `this`, so it does not depend on the server
  // object's address or lifetime.
  auto state = state_;
  state->acceptor = std::thread([state] {
    while (!state->stopping) {
      int fd = ::accept4(state->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        break;
      }
      // Registering the descriptor and storing its worker happen under one lock, so stop() finds
      // both or neither. The second look at `stopping` catches a stop() that began after accept4
      // returned.
      std::lock_guard lock(state->mutex);
      if (state->stopping) {
        ::close(fd);
        break;
      }
      // Finished threads are joined when the next connection arrives, or in stop() if none does.
      state->reapFinished();
      state->connections.insert(fd);
      auto done = std::make_shared<std::atomic<bool>>(false);
      state->workers.push_back({std::thread([state, fd, done] {
                                  state->serve(fd);
                                  *done = true;
                                }),
                                done});
    }
  });
}

void LineSocketServer::stop() {
  auto& s = *state_;
  // The exchange lets one caller through; later calls, such as the destructor's after an explicit
  // stop(), return at once. The flag is never cleared, so a stopped server cannot be started
  // again.
  if (s.stopping.exchange(true)) return;
  // `listenFd` is set only when listen() succeeded, so a server that lost to another program does
  // not delete that program's socket file. The shutdown wakes the blocked accept4, and the
  // descriptor is closed only after the join, when the acceptor can no longer use it.
  if (s.listenFd >= 0) {
    ::shutdown(s.listenFd, SHUT_RDWR);
    if (s.acceptor.joinable()) s.acceptor.join();
    ::close(s.listenFd);
    std::error_code ignored;
    std::filesystem::remove(socket_, ignored);
  }
  std::vector<State::Worker> workers;
  {
    std::lock_guard lock(s.mutex);
    // Wakes workers blocked in recv(); each one still closes its own descriptor.
    for (int fd : s.connections) ::shutdown(fd, SHUT_RDWR);
    // The joins below run without the mutex because every worker takes it at the end of serve();
    // joining while holding it would deadlock.
    workers.swap(s.workers);
  }
  for (auto& w : workers) w.thread.join();
}

}  // namespace zqr::runtime
