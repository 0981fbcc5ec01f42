// Quick unlock's rules over the host's secret store: status, the per-account flag, turning it on
// and off, reading the stored password and unlocking with it, and the messages for each way
// that can go wrong.
#include "client/quick_unlock.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "api/api_error.hpp"

namespace zqr::client {
namespace {

using Start = std::function<void(BioBridge::Done)>;

// Runs one host call and resumes the caller on its own executor with the reply, whichever
// thread the host answers on. The start function is taken by reference from a named variable
// (a temporary inside a co_await expression is not safe with this compiler).
asio::awaitable<BioBridge::Reply> ask(const Start& start) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(BioBridge::Reply)>(
      [start](auto handler) {
        auto guard = asio::make_work_guard(asio::get_associated_executor(handler));
        auto held = std::make_shared<decltype(handler)>(std::move(handler));
        start([held, guard](BioBridge::Reply reply) {
          auto ex = guard.get_executor();
          asio::post(ex, [held, guard, reply = std::move(reply)]() mutable { (*held)(std::move(reply)); });
        });
      },
      asio::use_awaitable);
}

std::string turnedOffMessage(std::string_view kind) {
  return bioKindName(kind) + " unlock was turned off because it's no longer set up on " + kThisComputer +
         ". Unlock with your master password, then turn it on again in Settings.";
}

std::string didntWorkMessage(std::string_view kind) {
  return bioKindName(kind) + " didn’t work. Unlock with your master password.";
}

std::string changedElsewhereMessage(std::string_view kind) {
  return "Your master password changed on another device, so " + bioKindName(kind) +
         " unlock was turned off. Unlock with your master password, then turn it on again in Settings.";
}

}  // namespace

std::string bioErrorCode(std::string_view text) {
  for (std::string_view word : {"cancelled", "not_found", "unavailable"}) {
    if (text.substr(0, word.size()) != word) continue;
    if (text.size() == word.size()) return std::string(word);
    char next = text[word.size()];
    bool wordChar = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || (next >= '0' && next <= '9') ||
                    next == '_';
    if (!wordChar) return std::string(word);
  }
  return "failed";
}

std::string bioKindName(std::string_view kind) {
  if (kind == "touchID") return "Touch ID";
  if (kind == "faceID") return "Face ID";
  if (kind == "opticID") return "Optic ID";
  if (kind == "fingerprint") return "Fingerprint";
  // The system's own password prompt (polkit), which is also what a computer without a usable
  // fingerprint reader gets.
  return "System password";
}

std::string bioFlagKey(const std::string& accountId) { return "zqr.faceid:" + accountId; }

std::string bioForbiddenMessage(bool family) {
  return std::string("Your ") + (family ? "family organizer" : "administrator") +
         " has turned off unlocking without the master password.";
}

bool bioAllowedBy(const Json& me) {
  if (!me.is_object()) return true;
  auto team = me.find("team");
  if (team == me.end() || !team->is_object()) return true;
  auto policies = team->find("policies");
  if (policies == team->end() || !policies->is_object()) return true;
  auto allow = policies->find("allowPasskeyUnlock");
  return allow == policies->end() || !allow->is_boolean() || allow->get<bool>();
}

asio::awaitable<std::optional<BioStatus>> QuickUnlock::status() {
  if (!bridge_) co_return std::nullopt;
  auto bridge = bridge_;
  Start start = [bridge](BioBridge::Done done) { bridge->status(std::move(done)); };
  auto reply = co_await ask(start);
  if (reply.error) co_return std::nullopt;
  co_return reply.status;
}

bool QuickUnlock::enabled(const std::string& accountId) {
  return bridge_ && store_->get(bioFlagKey(accountId)) == std::optional<std::string>("1");
}

asio::awaitable<void> QuickUnlock::enable(std::string accountId, SecretString password) {
  if (!bridge_) throw std::runtime_error(kBioOnlyInApps);
  auto bridge = bridge_;
  Start start = [bridge, accountId, password](BioBridge::Done done) { bridge->save(accountId, password, std::move(done)); };
  auto reply = co_await ask(start);
  start = nullptr;  // its copy of the password goes now
  if (reply.error) throw BioBridgeError(*reply.error);
  store_->set(bioFlagKey(accountId), "1");
}

asio::awaitable<void> QuickUnlock::disable(std::string accountId) {
  store_->remove(bioFlagKey(accountId));
  if (!bridge_) co_return;
  auto bridge = bridge_;
  Start start = [bridge, accountId](BioBridge::Done done) { bridge->remove(accountId, std::move(done)); };
  co_await ask(start);  // a failed removal is ignored: the flag is already gone
}

asio::awaitable<void> QuickUnlock::refresh(std::string accountId, SecretString password) {
  if (!enabled(accountId)) co_return;
  bool stored = false;
  try {
    co_await enable(accountId, std::move(password));
    stored = true;
  } catch (const std::exception&) {
  }
  // Never leave the old password stored behind the flag.
  if (!stored) co_await disable(accountId);
}

asio::awaitable<std::optional<SecretString>> QuickUnlock::loadSecret(std::string accountId, std::string kind) {
  if (!bridge_) co_return std::nullopt;
  auto bridge = bridge_;
  Start start = [bridge, accountId](BioBridge::Done done) { bridge->load(accountId, "unlock", std::move(done)); };
  auto reply = co_await ask(start);
  if (!reply.error) co_return std::move(reply.value);
  auto code = bioErrorCode(*reply.error);
  if (code == "cancelled") co_return std::nullopt;
  if (code == "not_found") {
    co_await disable(accountId);
    throw std::runtime_error(turnedOffMessage(kind));
  }
  throw std::runtime_error(didntWorkMessage(kind));
}

asio::awaitable<bool> QuickUnlock::unlock(std::string accountId, std::string kind, Unlocker unlockWith) {
  auto secret = co_await loadSecret(accountId, kind);
  if (!secret) co_return false;
  bool refused = false;
  try {
    co_await unlockWith(std::move(*secret));
  } catch (const api::ApiError& e) {
    if (e.code != "bad_credentials") throw;
    refused = true;
  }
  if (refused) {
    co_await disable(accountId);
    throw std::runtime_error(changedElsewhereMessage(kind));
  }
  co_return true;
}

}  // namespace zqr::client
