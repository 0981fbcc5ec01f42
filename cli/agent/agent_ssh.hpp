#pragma once
// The unlock agent's SSH agent: the vault's offered keys on the per-user SSH socket while the agent
// is unlocked. The agent runs detached, so a signature is allowed by name when `zqr ssh-agent
// --allow` started it, or answered in a terminal by `zqr ssh approve`; unanswered, it is refused
// after a short wait.
#include <asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "client/types.hpp"
#include "runtime/ssh_agent.hpp"

namespace zqr::client {
class VaultClient;
}

namespace zqr::cli::agent {

class AgentSshKeys : public runtime::SshAgentKeys {
 public:
  AgentSshKeys(asio::io_context& io, client::VaultClient& client) : io_(io), client_(client) {}

  std::vector<runtime::SshAgentIdentity> identities(const runtime::SshAgentPeer& peer) override;
  std::optional<Bytes> sign(const runtime::SshAgentPeer& peer, ByteView publicBlob, ByteView data,
                            std::uint32_t flags) override;

  // On the agent's loop: items allowed until lock, named by id or title among the offered keys
  // (UserError for a name that is not one), and how long an unanswered request waits.
  void allow(const std::vector<std::string>& names, std::chrono::milliseconds wait);
  // Requests waiting for `zqr ssh approve`, and its answers.
  client::Json waiting();
  bool answer(const std::string& requestId, bool allow, bool forSession);
  // At lock: nothing is allowed or answered any more.
  void close();

 private:
  struct Waiting {
    client::Json prompt;
    std::string itemId;
    bool answered = false;
    bool allow = false;
  };
  // Runs `work` on the agent's loop (where the client lives) and waits for it; false when the
  // agent locked first.
  bool onLoop(const std::function<void()>& work);

  asio::io_context& io_;
  client::VaultClient& client_;
  std::atomic<bool> closed_{false};
  std::mutex mutex_;
  std::condition_variable answered_;
  std::set<std::string> allowed_;
  std::map<std::string, Waiting> waiting_;
  std::chrono::milliseconds wait_{std::chrono::seconds(20)};
};

}  // namespace zqr::cli::agent
