// Signature requests in the unlock agent: keys read on the agent's loop, allowed by name or by
// the answer `zqr ssh approve` gives, refused unanswered after the wait.
#include "agent_ssh.hpp"

#include <asio/post.hpp>

#include <future>

#include "client/ssh_keys.hpp"
#include "client/vault_client.hpp"
#include "command_registry.hpp"
#include "crypto/ids.hpp"

namespace zqr::cli::agent {

// Must be called from a thread other than the loop's: on the loop itself the posted work could not
// run while this waits for it.
bool AgentSshKeys::onLoop(const std::function<void()>& work) {
  if (closed_) return false;
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  asio::post(io_, [work, done] {
    try {
      work();
    } catch (...) {
    }
    // Reached even when the work threw, so the caller is not left waiting; it sees only that its
    // result was not filled in.
    done->set_value();
  });
  // The loop stops serving once the agent locks: do not wait for it then.
  while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (closed_) return false;
  }
  return !closed_;
}

std::vector<runtime::SshAgentIdentity> AgentSshKeys::identities(const runtime::SshAgentPeer&) {
  std::vector<runtime::SshAgentIdentity> out;
  std::vector<runtime::SshAgentIdentity> found;
  if (!onLoop([&] {
        for (const auto& key : client::offeredSshKeys(client_)) found.push_back({key.key->publicBlob(), key.title});
      }))
    return out;
  return found;
}

// Looks the key up on the loop, then waits and signs on the calling thread. No result means
// refused, unknown key or locked agent.
std::optional<Bytes> AgentSshKeys::sign(const runtime::SshAgentPeer& peer, ByteView publicBlob, ByteView data,
                                        std::uint32_t flags) {
  std::optional<client::OfferedSshKey> key;
  if (!onLoop([&] { key = client::offeredSshKey(client_, publicBlob); }) || !key) return std::nullopt;
  // Taken only after onLoop is done: waiting() and answer() take this mutex on the loop, so
  // holding it while waiting for the loop could block both sides.
  std::unique_lock lock(mutex_);
  if (!allowed_.count(key->itemId)) {
    const std::string id = crypto::newId();
    std::string host = client::sshHostLabel(peer.hostKey, *key->key, peer.destination);
    waiting_[id] = Waiting{{{"requestId", id},
                            {"program", peer.program.empty() ? "A program" : peer.program},
                            {"title", key->title},
                            {"host", host}},
                           key->itemId};
    // The wait releases the mutex, which lets answer() reach the entry. It ends on an answer, on
    // lock or after wait_, and the last two count as a refusal.
    answered_.wait_for(lock, wait_, [&] { return closed_ || waiting_[id].answered; });
    const bool allow = !closed_ && waiting_[id].answered && waiting_[id].allow;
    // Removed whatever the outcome, so a late answer finds nothing and returns false.
    waiting_.erase(id);
    if (!allow) return std::nullopt;
  }
  // Signing needs no shared state, so other requests need not wait for it.
  lock.unlock();
  return key->key->sign(data, flags);
}

// Names are all matched before anything changes, so one unknown name leaves the allowed set and
// the wait as they were. If two keys share a title, the first one offered is taken.
void AgentSshKeys::allow(const std::vector<std::string>& names, std::chrono::milliseconds wait) {
  auto offered = client::offeredSshKeys(client_);
  std::set<std::string> ids;
  for (const auto& name : names) {
    auto it = std::find_if(offered.begin(), offered.end(),
                           [&](const auto& k) { return k.itemId == name || k.title == name; });
    if (it == offered.end())
      throw UserError("No SSH key the agent offers is called “" + name +
                      "”. Offer it in the item's editor (SSH agent) first.");
    ids.insert(it->itemId);
  }
  std::lock_guard lock(mutex_);
  allowed_.insert(ids.begin(), ids.end());
  wait_ = wait;
}

client::Json AgentSshKeys::waiting() {
  std::lock_guard lock(mutex_);
  client::Json out = client::Json::array();
  for (const auto& [id, w] : waiting_)
    if (!w.answered) out.push_back(w.prompt);
  return out;
}

bool AgentSshKeys::answer(const std::string& requestId, bool allow, bool forSession) {
  std::lock_guard lock(mutex_);
  auto it = waiting_.find(requestId);
  if (it == waiting_.end() || it->second.answered) return false;
  // The entry stays until its sign call wakes and erases it; this flag hides it from waiting() and
  // blocks a second answer.
  it->second.answered = true;
  it->second.allow = allow;
  // Covers later signatures with this item; requests already waiting for it still need their own
  // answer.
  if (allow && forSession) allowed_.insert(it->second.itemId);
  answered_.notify_all();
  return true;
}

void AgentSshKeys::close() {
  std::lock_guard lock(mutex_);
  // Set under the mutex so a sign call cannot check it, miss the notification and sleep on; atomic
  // because onLoop reads it without the mutex.
  closed_ = true;
  allowed_.clear();
  answered_.notify_all();
}

}  // namespace zqr::cli::agent
