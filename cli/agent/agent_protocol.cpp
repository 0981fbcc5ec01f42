// Where the agent's socket lives, peer credentials, and line framing.
#include "agent_protocol.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "client/store.hpp"
#include "runtime/local_socket.hpp"

namespace zqr::cli::agent {
namespace {

// FNV-1a: a stable short name for a (service, store) pair across builds.
std::string shortHash(const std::string& text) {
  // The loop works on unsigned bytes and lets the product wrap, so the same text gives the same
  // name in the command and in the agent.
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char out[17];
  // Sixteen hex digits padded with zeros plus the closing null fill the 17 bytes, so the name has
  // a fixed length.
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

}  // namespace

std::filesystem::path socketFolder(bool create) {
  try {
    return runtime::localSocketFolder(create);
  } catch (const std::runtime_error& e) {
    // Turned into UserError so a command reports it with exit status 1.
    throw UserError(e.what());
  }
}

std::filesystem::path socketPath(const GlobalOptions& global, bool create) {
  std::error_code ec;
  auto store = global.dataDir.empty() ? client::defaultDataFolder() : std::filesystem::path(global.dataDir);
  // Links and relative spellings of one store must reach the same socket; the weak form also
  // accepts a folder that does not exist yet. The newline below keeps address and path apart in
  // the hashed text.
  auto absolute = std::filesystem::weakly_canonical(store, ec);
  if (ec) absolute = std::filesystem::absolute(store);
  return socketFolder(create) / ("agent-" + shortHash(global.api + "\n" + absolute.string()) + ".sock");
}

std::filesystem::path lockedNotePath(const std::filesystem::path& socket) {
  auto note = socket;
  note.replace_extension(".locked");
  return note;
}

std::optional<uid_t> peerUid(int fd) { return runtime::peerUid(fd); }

bool writeLine(int fd, const std::string& line) {
  std::string framed = line + "\n";
  std::size_t sent = 0;
  while (sent < framed.size()) {
    // A send may take only part: of 10 bytes with 6 taken, the next round sends 4. MSG_NOSIGNAL
    // makes a vanished peer a false result instead of a fatal SIGPIPE.
    ssize_t n = ::send(fd, framed.data() + sent, framed.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> readLine(int fd, std::size_t limit) {
  std::string line;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    line.append(buf, static_cast<std::size_t>(n));
    if (auto end = line.find('\n'); end != std::string::npos) {
      // Bytes after the newline are dropped, which suits one answer per request.
      line.resize(end);
      return line;
    }
    if (line.size() > limit) return std::nullopt;
  }
}

}  // namespace zqr::cli::agent
