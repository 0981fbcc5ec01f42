// Connecting to the agent (checking it runs as this user), and the one-shot fallback.
#include "agent_client.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "agent_protocol.hpp"
#include "commands/client_session.hpp"
#include "vault_queries.hpp"

namespace zqr::cli::agent {
namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string readNote(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::optional<client::Json> askAgent(const GlobalOptions& global, const std::string& email, client::Json request) {
  const auto path = socketPath(global);
  Fd sock;
  sock.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock.fd < 0) return std::nullopt;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.string().size() >= sizeof addr.sun_path) return std::nullopt;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(sock.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return std::nullopt;
  // An agent of another user would learn which secrets we want and could answer false ones.
  if (peerUid(sock.fd) != ::geteuid()) throw UserError("The agent at " + path.string() + " belongs to another user.");
  if (!email.empty()) request["email"] = email;
  if (!writeLine(sock.fd, request.dump())) throw UserError("The agent closed the connection.");
  auto line = readLine(sock.fd, kMaxLine);
  if (!line) throw UserError("The agent closed the connection.");
  client::Json answer = client::Json::parse(*line, nullptr, false);
  if (!answer.is_object()) throw UserError("The agent sent an unreadable answer.");
  if (answer.value("ok", false)) {
    if (auto warning = answer.value("warning", std::string()); !warning.empty()) std::cerr << warning << "\n";
    return answer;
  }
  if (answer.value("code", std::string()) == kOtherAccount) return std::nullopt;
  throw UserError(answer.value("error", std::string("The agent refused the request.")));
}

client::Json query(const GlobalOptions& global, const std::string& email, bool passwordStdin, client::Json request) {
  if (auto answer = askAgent(global, email, request)) return *answer;
  // The agent locked itself: a script should fail with the reason, not wait at a prompt nobody
  // answers. At a terminal the password is asked for as usual.
  if (!passwordStdin && !::isatty(STDIN_FILENO)) {
    if (auto note = readNote(lockedNotePath(socketPath(global))); !note.empty()) throw UserError(note);
  }
  ClientSession session(global);
  SecretInput input(passwordStdin);
  session.unlock(input, email);
  return answerQuery(session.client(), request);
}

}  // namespace zqr::cli::agent

namespace zqr::cli::agent {

std::vector<std::string> resolve(const GlobalOptions& global, const std::string& email, bool passwordStdin,
                                 const std::vector<std::string>& references) {
  if (references.empty()) return {};
  client::Json answer = query(global, email, passwordStdin, {{"op", "resolve"}, {"refs", references}});
  std::vector<std::string> values;
  for (auto& v : answer.value("values", client::Json::array())) values.push_back(v.is_string() ? v.get<std::string>() : "");
  client::wipeJson(answer);
  if (values.size() != references.size()) throw UserError("The agent sent an unreadable answer.");
  return values;
}

}  // namespace zqr::cli::agent
