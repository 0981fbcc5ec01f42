// The SSH agent protocol (OpenSSH's agent draft): framing, the messages we answer, and the server.
#include "runtime/ssh_agent.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <fstream>
#include <string_view>

#include "crypto/ssh_wire.hpp"
#include "runtime/local_socket.hpp"
#include "runtime/log.hpp"

namespace zqr::runtime {
namespace {

using crypto::SshReader;
using crypto::SshWireError;
using crypto::SshWriter;

// Lets SSH clients list and use the keys of an SshAgentKeys over a Unix socket. SshAgentServer
// hands each connection to serveConnection(), which looks up the client process once, then reads
// length-prefixed requests, passes them to answerSshAgentRequest() and frames the replies until
// the peer leaves or the server stops. The SshAgentPeer lives as long as its connection, so a host
// key bound by one request is seen by later ones. The SshAgentKeys object is shared by the
// connection threads.
enum : std::uint8_t {
  kFailure = 5,
  kSuccess = 6,
  kRequestIdentities = 11,
  kIdentitiesAnswer = 12,
  kSignRequest = 13,
  kSignResponse = 14,
  kAddIdentity = 17,
  kRemoveIdentity = 18,
  kRemoveAllIdentities = 19,
  kAddSmartcardKey = 20,
  kRemoveSmartcardKey = 21,
  kLock = 22,
  kUnlock = 23,
  kAddIdConstrained = 25,
  kAddSmartcardKeyConstrained = 26,
  kExtension = 27,
};

// OpenSSH's own agent refuses messages above 256 KiB; nothing we answer needs more.
constexpr std::uint32_t kMaxMessage = 256 * 1024;

Bytes failure() { return {kFailure}; }

// Empty when the pid is not positive or the process has already gone: the failed open leaves
// `name` untouched.
std::string programOf(pid_t pid) {
  if (pid <= 0) return {};
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The kernel separates the arguments with NUL bytes, so they split exactly even when one contains
// spaces. Element 0 is the program itself.
std::vector<std::string> argumentsOf(pid_t pid) {
  std::vector<std::string> out;
  if (pid <= 0) return out;
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  for (std::string argument; std::getline(file, argument, '\0');) out.push_back(argument);
  return out;
}

// A stream socket may deliver a message in pieces, so this loops until `size` bytes are there.
// False on an error or when the peer closes first, even if part has arrived.
bool readExactly(int fd, std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool writeAll(int fd, ByteView data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

void serveConnection(SshAgentKeys& keys, int fd, const std::atomic<bool>& stopping) {
  SshAgentPeer peer;
  ucred cred{};
  socklen_t size = sizeof cred;
  // On failure the peer keeps its defaults (pid 0, empty names) and the connection is still
  // served.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0) {
    peer.pid = cred.pid;
    peer.program = programOf(cred.pid);
    if (peer.program == "ssh") peer.destination = sshDestination(argumentsOf(cred.pid));
  }
  while (!stopping) {
    std::uint8_t prefix[4];
    if (!readExactly(fd, prefix, 4)) return;
    // The prefix is big-endian and counts the bytes after itself: 00 00 00 01 announces one byte,
    // the message type alone.
    std::uint32_t length = SshReader(prefix).uint32();
    // Checked before allocating, so a client cannot demand a buffer beyond kMaxMessage. The
    // connection ends without an answer, since the start of the next message is no longer known.
    if (length == 0 || length > kMaxMessage) return;
    SecretBytes request(length);  // may be data to sign: kept out of freed memory
    if (!readExactly(fd, request.data(), length)) return;
    Bytes answer = answerSshAgentRequest(keys, peer, request);
    SshWriter framed;
    // An SSH string is a 32-bit length followed by its bytes, which is just the agent's framing; a
    // refusal leaves as 00 00 00 01 05.
    framed.string(answer);
    if (!writeAll(fd, framed.bytes())) return;
  }
}

}  // namespace

// Walks the arguments as ssh does up to the first that is no option. {"ssh", "-p", "2222",
// "me@host", "ls"} sets the port to 2222, stops at "me@host" and gives "[host]:2222"; what follows
// the host is the remote command.
std::string sshDestination(const std::vector<std::string>& arguments) {
  // ssh(1)'s options that take a value, written apart ("-p 22") or joined ("-p22").
  static constexpr std::string_view kWithValue = "BbcDEeFIiJLlmOoPpQRSWw";
  std::string host, port;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--") {
      if (i + 1 < arguments.size()) host = arguments[i + 1];
      break;
    }
    if (a.size() > 1 && a[0] == '-') {
      // Flags may be bundled: in "-vp22" the v takes no value and is passed over, then p takes the
      // rest, "22". When nothing follows the letter, the next argument is the value, and ++i keeps
      // it from being taken for the host.
      for (std::size_t k = 1; k < a.size(); ++k) {
        if (kWithValue.find(a[k]) == std::string_view::npos) continue;
        std::string value = k + 1 < a.size() ? a.substr(k + 1) : (i + 1 < arguments.size() ? arguments[++i] : "");
        if (a[k] == 'p') port = value;
        if (a[k] == 'o' && (value.rfind("Port=", 0) == 0 || value.rfind("Port ", 0) == 0)) port = value.substr(5);
        break;
      }
      continue;
    }
    host = a;
    break;
  }
  if (host.rfind("ssh://", 0) == 0) {
    host = host.substr(6);
    if (auto slash = host.find('/'); slash != std::string::npos) host.resize(slash);
    if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
    if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos) {
      port = host.substr(colon + 1);
      host.resize(colon);
    }
  } else if (auto at = host.rfind('@'); at != std::string::npos) {
    host = host.substr(at + 1);
  }
  if (host.empty()) return {};
  // known_hosts uses the bare name for port 22, so an explicit "-p 22" gives the same result as no
  // port.
  return port.empty() || port == "22" ? host : "[" + host + "]:" + port;
}

// Malformed input that raises SshWireError becomes a failure reply, so the connection stays
// usable; other exceptions pass to the caller. `peer` is not const because a session-bind request
// fills in its host key.
Bytes answerSshAgentRequest(SshAgentKeys& keys, SshAgentPeer& peer, ByteView request) {
  try {
    SshReader reader(request);
    switch (reader.byte()) {
      case kRequestIdentities: {
        auto identities = keys.identities(peer);
        SshWriter out;
        out.byte(kIdentitiesAnswer).uint32(static_cast<std::uint32_t>(identities.size()));
        for (const auto& identity : identities) out.string(identity.publicBlob).string(identity.comment);
        return std::move(out).bytes();
      }
      case kSignRequest: {
        ByteView blob = reader.string();
        ByteView data = reader.string();
        std::uint32_t flags = reader.uint32();
        auto signature = keys.sign(peer, blob, data, flags);
        // Every reason to refuse looks the same to the client, which gets a bare failure.
        if (!signature) return failure();
        SshWriter out;
        out.byte(kSignResponse).string(*signature);
        return std::move(out).bytes();
      }
      case kExtension: {
        // ssh binds each connection to the server's host key; we keep it to name the host when asking.
        if (reader.text() == "session-bind@openssh.com") {
          peer.hostKey = crypto::toBytes(reader.string());
          return {kSuccess};
        }
        return failure();
      }
      // Refused by type alone; the body of the request is not read.
      case kAddIdentity:
      case kAddIdConstrained:
      case kAddSmartcardKey:
      case kAddSmartcardKeyConstrained:
      case kRemoveIdentity:
      case kRemoveAllIdentities:
      case kRemoveSmartcardKey:
        logWarning("SSH agent: refused to add or remove a key; SSH keys live in the vault, change them in the app.");
        return failure();
      case kLock:
      case kUnlock:
        logWarning("SSH agent: refused to lock or unlock; the agent follows the vault's lock.");
        return failure();
      default:
        return failure();
    }
  } catch (const SshWireError&) {
    return failure();
  }
}

SshAgentServer::SshAgentServer(std::filesystem::path socket, std::shared_ptr<SshAgentKeys> keys)
    : socket_(std::move(socket)), keys_(std::move(keys)) {}

SshAgentServer::~SshAgentServer() { stop(); }

bool SshAgentServer::start() {
  // The handler holds its own reference to the keys, so they live as long as a connection may call
  // them.
  auto keys = keys_;
  server_ = std::make_unique<LineSocketServer>(
      socket_, LineSocketServer::ConnectionHandler([keys](int fd, const std::atomic<bool>& stopping) {
        serveConnection(*keys, fd, stopping);
      }));
  // The error text is copied before the reset destroys the server that owns it.
  if (!server_->listen()) {
    error_ = server_->error();
    server_.reset();
    return false;
  }
  server_->start();
  return true;
}

// Blocks until the connection threads have ended, including one still waiting inside sign().
// start() builds a new LineSocketServer, so the agent can be started again afterwards.
void SshAgentServer::stop() {
  if (server_) server_->stop();
  server_.reset();
}

}  // namespace zqr::runtime
