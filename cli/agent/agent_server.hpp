#pragma once
// The unlock agent: the unlocked core of one account in a background process, answering
// vault queries over a Unix socket that only its own user may use. It locks itself (wipes the
// keys, signs out, removes the socket and exits) after an idle time, on `zqr lock`, or on a
// termination signal, leaving a note that tells the next command why.
#include <asio/local/stream_protocol.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "agent/agent_ssh.hpp"
#include "commands/client_session.hpp"
#include "runtime/ssh_agent.hpp"

namespace zqr::cli::agent {

struct AgentSettings {
  std::filesystem::path socket;
  std::chrono::milliseconds idle{10 * 60 * 1000};
};

class AgentServer {
 public:
  AgentServer(ClientSession& session, AgentSettings settings);

  // Listens on the socket (0600). Throws UserError when it cannot.
  void listen();
  // Serves until the agent locks.
  void run();

 private:
  using Socket = asio::local::stream_protocol::socket;
  client::Task<void> acceptLoop();
  client::Task<void> serve(Socket socket);
  client::Task<client::Json> answer(const std::string& line);
  client::Task<void> watchIdle();
  void lockNow(const std::string& note);
  std::string accountEmail() const;
  // `zqr ssh-agent`: serve the SSH agent (once) with these items allowed until lock.
  client::Json startSsh(const client::Json& request);

  ClientSession& session_;
  AgentSettings settings_;
  asio::local::stream_protocol::acceptor acceptor_;
  asio::steady_timer idleTimer_;
  asio::signal_set signals_;
  std::chrono::steady_clock::time_point lastUse_;
  bool locked_ = false;
  std::shared_ptr<AgentSshKeys> sshKeys_;
  std::unique_ptr<runtime::SshAgentServer> ssh_;
};

// "10 minutes", "30 seconds": how the idle time reads in messages.
std::string describeIdle(std::chrono::milliseconds idle);

}  // namespace zqr::cli::agent
