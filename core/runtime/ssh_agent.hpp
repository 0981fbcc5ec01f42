#pragma once
// The SSH agent protocol served from the vault: identities and signatures come from the keys the
// vault offers; adding, removing and locking keys through the socket is refused, since keys live in
// the vault and the app's own lock governs them.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crypto/bytes.hpp"

namespace zqr::runtime {

class LineSocketServer;

// Who is asking, and for which server (known once ssh has bound the connection to its session).
struct SshAgentPeer {
  pid_t pid = 0;
  std::string program;  // the process name, from /proc/PID/comm ("" when it cannot be read)
  Bytes hostKey;        // the server's host key blob from "session-bind@openssh.com", else empty
  // For an ssh client: the server it was started for, as known_hosts names it ("host", or
  // "[host]:port" off port 22), from its command line; else empty.
  std::string destination;
};

struct SshAgentIdentity {
  Bytes publicBlob;
  std::string comment;
};

// What the agent answers from. Calls come from the connections' threads, one at a time per connection.
class SshAgentKeys {
 public:
  virtual ~SshAgentKeys() = default;
  // The keys offered now, in offer order (none while the vault is locked).
  virtual std::vector<SshAgentIdentity> identities(const SshAgentPeer& peer) = 0;
  // The agent-protocol signature by the offered key with this blob, or nothing to refuse (locked,
  // not offered, not approved). May block while the person is asked.
  virtual std::optional<Bytes> sign(const SshAgentPeer& peer, ByteView publicBlob, ByteView data,
                                    std::uint32_t flags) = 0;
};

// The server an ssh command line connects to, as known_hosts names it; empty when it names none.
std::string sshDestination(const std::vector<std::string>& arguments);

// One request (without its length prefix) answered, also without the prefix.
Bytes answerSshAgentRequest(SshAgentKeys& keys, SshAgentPeer& peer, ByteView request);

// The agent on a per-user socket (0600; peers of another user are closed at once).
class SshAgentServer {
 public:
  SshAgentServer(std::filesystem::path socket, std::shared_ptr<SshAgentKeys> keys);
  ~SshAgentServer();
  // False with error() when the socket cannot be made or another program answers on it.
  bool start();
  void stop();
  const std::string& error() const { return error_; }
  const std::filesystem::path& path() const { return socket_; }

 private:
  std::filesystem::path socket_;
  std::shared_ptr<SshAgentKeys> keys_;
  std::unique_ptr<LineSocketServer> server_;
  std::string error_;
};

}  // namespace zqr::runtime
