/*
 * Queues each named command on the core thread, wraps its arguments and the session in a Call, and
 * answers through a callback with a value or an error object. Unknown names, a failed start and
 * arguments that are no object are answered before any handler runs. Core creates the session
 * before the dispatcher that refers to it.
 */
#include "bridge/dispatcher.hpp"

#include <future>

#include "bridge/command_registry.hpp"
#include "crypto/sodium_init.hpp"

namespace zqr::bridge {

void Dispatcher::invoke(std::string name, nlohmann::json args, Done done) {
  thread_.post([this, name = std::move(name), args = std::move(args), done = std::move(done)]() mutable {
    invokeHere(name, std::move(args), std::move(done));
  });
}

void Dispatcher::invokeHere(const std::string& name, nlohmann::json args, Done done) {
  auto finish = [done = std::move(done)](bool ok, nlohmann::json value) { done(Outcome{ok, std::move(value)}); };
  const Command* command = findCommand(name);
  if (!command) {
    ErrorObject e;
    e.code = "unknown_command";
    e.message = "This version of Zentrovale Vault has no command “" + name + "”.";
    finish(false, e.toJson());
    return;
  }
  if (const auto& failure = session_.startFailure()) {
    ErrorObject e;
    e.code = "core_not_started";
    e.message = *failure;
    finish(false, e.toJson());
    return;
  }
  if (args.is_null()) args = nlohmann::json::object();
  if (!args.is_object()) {
    finish(false, badArguments("The command's arguments must be an object.").error().toJson());
    return;
  }
  auto call = std::make_shared<Call>(std::move(args), session_, std::move(finish));
  try {
    command->run(call);
  } catch (...) {
    // Answers for a handler that throws while it is still running. CoreThread::post swallows
    // exceptions, so without this the caller would hear nothing and invokeAndWait would block
    // forever.
    call->reject(std::current_exception());
  }
}

Core::Core(CoreConfig config) {
  thread_.runAndWait([&] {
    session_ = std::make_unique<CoreSession>(thread_, events_, std::move(config));
    try {
      crypto::initSodium();
    } catch (const std::exception& e) {
      // The failure is stored and not rethrown, so construction goes on and known commands answer
      // core_not_started.
      session_->setStartFailure(e.what());
    }
  });
  dispatcher_ = std::make_unique<Dispatcher>(thread_, *session_);
}

Core::~Core() {
  // Area state (keys included) is torn down where it lives.
  try {
    thread_.runAndWait([&] { session_.reset(); });
  } catch (...) {
  }
}

// Called on the core thread this would deadlock, as get() would block the thread that has to run
// the queued command.
Outcome Core::invokeAndWait(const std::string& name, nlohmann::json args) {
  std::promise<Outcome> promise;
  auto future = promise.get_future();
  dispatcher_->invoke(name, std::move(args), [&promise](Outcome o) { promise.set_value(std::move(o)); });
  return future.get();
}

}  // namespace zqr::bridge
