#pragma once
// The per-user local channel: Unix sockets in a folder only this user may enter, whose peers must
// run as this user too (file modes can be loosened; the peer's credentials cannot be forged). The
// `zqr` agent's socket and the desktop app's channel for the browser extension live here.
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zqr::runtime {

// $XDG_RUNTIME_DIR/zentrovale (when that variable names a folder), else /tmp/zqr-UID. With
// `create` it is made 0700 when missing, and std::runtime_error thrown when the /tmp folder
// belongs to someone else or others may enter it.
std::filesystem::path localSocketFolder(bool create);

// The socket the browser extension's native host connects to.
std::filesystem::path browserChannelPath(bool create = false);

// The socket the vault's SSH agent answers on.
std::filesystem::path sshAgentSocketPath(bool create = false);

// The uid of the process at the other end of a connected Unix socket.
std::optional<uid_t> peerUid(int fd);

// A blocking line server: one JSON text per line in, one answer per line out, each connection on
// a thread of its own. Connections from another user get `refusal` and are closed.
class LineSocketServer {
 public:
  using Handler = std::function<std::string(std::string& line)>;
  LineSocketServer(std::filesystem::path socket, Handler handler, std::string refusal);
  // For framings other than lines: each connection from this user goes to `connection`, which
  // returns when the peer leaves or `stopping` turns true (the socket is shut down then too).
  using ConnectionHandler = std::function<void(int fd, const std::atomic<bool>& stopping)>;
  LineSocketServer(std::filesystem::path socket, ConnectionHandler connection);
  ~LineSocketServer();

  // Listens (0600). False with error() when the socket cannot be made, or another running
  // program already answers on it (then it is left alone).
  bool listen();
  // Accepts on a thread of its own until stop() or destruction.
  void start();
  void stop();
  const std::string& error() const { return error_; }
  const std::filesystem::path& path() const { return socket_; }

 private:
  struct State;
  std::filesystem::path socket_;
  std::shared_ptr<State> state_;
  std::string error_;
};

// Client side: connect to a socket, or -1.
int connectLocalSocket(const std::filesystem::path& socket);
// Blocking line I/O; false / nothing when the peer went away.
bool writeLineTo(int fd, const std::string& line);
std::optional<std::string> readLineFrom(int fd, std::string& buffer, std::size_t limit);

}  // namespace zqr::runtime
