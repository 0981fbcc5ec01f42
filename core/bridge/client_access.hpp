#pragma once
// What command files outside the client's lifecycle need to reach the program's one VaultClient
// (kept by client_lifecycle.cpp, replaced at every lock) and to settle an asynchronous call with
// the outcome of one of its operations.
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>

#include <exception>
#include <memory>

#include "bridge/command_registry.hpp"
#include "bridge/core_thread.hpp"
#include "client/vault_client.hpp"

namespace zqr::bridge {

// The current client; valid until the next lock replaces it (hold the shared pointer across waits).
std::shared_ptr<client::VaultClient> currentClient(CoreSession& session);

// Runs a client operation on the core loop and settles the call with its converted result.
template <class T, class ToJson>
void settle(const std::shared_ptr<Call>& call, asio::awaitable<T> task, ToJson toJson) {
  asio::co_spawn(call->session().thread().context(), std::move(task),
                 [call, toJson](std::exception_ptr error, T value) {
                   if (error) call->reject(error);
                   else call->resolve(toJson(std::move(value)));
                 });
}
inline void settle(const std::shared_ptr<Call>& call, asio::awaitable<void> task) {
  asio::co_spawn(call->session().thread().context(), std::move(task), [call](std::exception_ptr error) {
    if (error) call->reject(error);
    else call->resolve(nullptr);
  });
}

}  // namespace zqr::bridge
