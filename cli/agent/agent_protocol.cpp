// Where the agent's socket lives, peer credentials, and line framing.
#include "agent_protocol.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "client/store.hpp"

namespace zqr::cli::agent {
namespace {

// FNV-1a: a stable short name for a (service, store) pair across builds.
std::string shortHash(const std::string& text) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  // Sixteen hex digits and the closing zero make 17 bytes. The zero padding gives each hash the
  // same length, so a socket name is 27 characters ("agent-", 16 digits, ".sock"), which helps the
  // path fit in sun_path.
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

}  // namespace

std::filesystem::path socketFolder(bool create) {
  // $XDG_RUNTIME_DIR when it names a folder (the session manager made it, private to the user).
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  const bool useRuntime = runtime && *runtime && std::filesystem::is_directory(runtime, ec);
  const auto folder = useRuntime ? std::filesystem::path(runtime) / "zentrovale"
                                 : std::filesystem::temp_directory_path() / ("zqr-" + std::to_string(::getuid()));
  // A command that only looks for the agent leaves here, so a lookup neither makes the folder nor
  // fails on its modes.
  if (!create) return folder;
  // EEXIST is fine because an earlier agent may have left the folder; the lstat below then judges
  // what is there.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw UserError("Cannot make the agent's folder " + folder.string() + ".");
  struct stat st {};
  // lstat does not follow links, so a symbolic link fails S_ISDIR even when it points to a folder
  // of ours. The mask keeps the group and other bits: 0750 leaves 0050 and is refused, 0700 leaves
  // 0.
  const bool private_ = ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
                        (st.st_mode & 0077) == 0;
  // In a shared folder such as /tmp another user could have made this name in advance.
  if (!useRuntime && !private_)
    throw UserError("The agent's folder " + folder.string() + " is not yours alone (mode 0700); remove it.");
  return folder;
}

std::filesystem::path socketPath(const GlobalOptions& global, bool create) {
  std::error_code ec;
  auto store = global.dataDir.empty() ? client::defaultDataFolder() : std::filesystem::path(global.dataDir);
  // Both sides must hash the same text to meet at one socket, so relative paths and links are
  // resolved first. The weak form also accepts a store folder that does not exist yet.
  auto absolute = std::filesystem::weakly_canonical(store, ec);
  if (ec) absolute = std::filesystem::absolute(store);
  return socketFolder(create) / ("agent-" + shortHash(global.api + "\n" + absolute.string()) + ".sock");
}

std::filesystem::path lockedNotePath(const std::filesystem::path& socket) {
  auto note = socket;
  note.replace_extension(".locked");
  return note;
}

std::optional<uid_t> peerUid(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  // When the lookup fails, the empty result compares unequal to any uid, so callers testing with
  // != treat an unknown peer as another user.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred) return std::nullopt;
  return cred.uid;
}

bool writeLine(int fd, const std::string& line) {
  std::string framed = line + "\n";
  std::size_t sent = 0;
  while (sent < framed.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process. send may take only part of the data, hence the loop.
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
    // Bytes after the newline are dropped, which suits one answer per request; a peer that closes
    // before the newline yields nothing, not a partial line.
    if (auto end = line.find('\n'); end != std::string::npos) {
      line.resize(end);
      return line;
    }
    if (line.size() > limit) return std::nullopt;
  }
}

}  // namespace zqr::cli::agent
