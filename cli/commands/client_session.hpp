#pragma once
// What the account and item commands share: the core loop, the device's store, reading
// secrets from the terminal or stdin, and unlocking the remembered account.
#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include <memory>
#include <optional>
#include <string>

#include "client/vault_client.hpp"
#include "command_registry.hpp"

namespace zqr::cli {

// Secrets typed by the user: a no-echo prompt on the terminal, or lines of stdin when
// --password-stdin is given (the password first, then a device code if one is asked for).
class SecretInput {
 public:
  explicit SecretInput(bool fromStdin) : fromStdin_(fromStdin) {}
  SecretString password(const std::string& prompt = "Master password: ");
  std::string line(const std::string& prompt);  // echoed prompt, or the next stdin line
  bool fromStdin() const { return fromStdin_; }

 private:
  bool fromStdin_;
};

// The token of an invitation, typed or pasted: the token itself or the whole link.
std::string invitationToken(SecretString typed);

// Everything after the password on stdin (item JSON).
std::string readRestOfStdin();

class ClientSession {
 public:
  explicit ClientSession(const GlobalOptions& global);
  ~ClientSession();

  client::VaultClient& client() { return *client_; }
  asio::io_context& io() { return io_; }

  template <class T>
  T run(asio::awaitable<T> work);

  // Signs in to the remembered account (the one for `email`, else the most recent) and loads
  // its vaults. Throws UserError when no account is remembered.
  void unlock(SecretInput& input, const std::string& email = {});
  // The same with a password already read (commands that need it again afterwards).
  void unlockWith(SecretString password, SecretInput& input, const std::string& email = {});
  // Answers a device-code demand: reads the code and finishes the sign-in (three tries on a
  // terminal, one from stdin).
  void finishWithCode(client::NeedsDeviceCode& pending, SecretInput& input);
  // Ends the session on the service and wipes the keys.
  void lock();

 private:
  asio::io_context io_;
  std::shared_ptr<client::VaultClient> client_;
};

void addPasswordStdinFlag(CLI::App* cmd, bool& flag);

// The line telling that the vaults came from the device's replica, with the time of the last sync.
std::string offlineNotice(std::int64_t lastSyncMs);

}  // namespace zqr::cli

#include "runtime/core_loop.hpp"

template <class T>
T zqr::cli::ClientSession::run(asio::awaitable<T> work) {
  return runtime::blockOn(io_, std::move(work));
}
