/*
 * Guards a secret store with polkit's owner check and offers the result in two forms. BioCommands
 * does the blocking work: save and load ask for approval first and touch the store only once it is
 * given. run() wraps that for JSON commands on the calling thread, while HostBioBridge starts a
 * detached thread for each operation and delivers the reply through a callback on it. Failures
 * travel as short strings, with an empty error meaning success.
 */
#include "commands/bio_commands.hpp"

#include <gio/gio.h>
#include <sodium.h>

#include <functional>
#include <thread>

namespace zqr::host {
namespace {

constexpr const char* kPolkitErrors = "polkit-error-quark";
constexpr int kPolkitCancelled = 1;     // POLKIT_ERROR_CANCELLED
constexpr int kPolkitNotSupported = 2;  // POLKIT_ERROR_NOT_SUPPORTED

// Separates a missing polkit from one that failed: true becomes "unavailable" for the caller,
// false becomes "failed: polkit error" with the code. Other I/O or D-Bus errors, such as a
// timeout, therefore count as failures.
bool noPolkitThere(const PolkitAnswer& a) {
  // No system bus, or nothing owns polkit's name on it.
  if (a.errorDomain == g_quark_to_string(G_IO_ERROR)) return a.errorCode == G_IO_ERROR_NOT_FOUND;
  if (a.errorDomain != g_quark_to_string(G_DBUS_ERROR)) return false;
  switch (a.errorCode) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_FILE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      return true;
    default:
      return false;
  }
}

// Runs `work` on a thread of its own and answers from there.
void detached(std::function<void()> work) { std::thread(std::move(work)).detach(); }

}  // namespace

std::optional<std::string> ownerCheckFailure(const PolkitAnswer& a) {
  // An error decides the outcome by itself; the authorized, dismissed and challenge flags are read
  // only when there is none.
  if (!a.errorDomain.empty()) {
    if ((a.errorDomain == kPolkitErrors && a.errorCode == kPolkitCancelled) ||
        (a.errorDomain == g_quark_to_string(G_IO_ERROR) && a.errorCode == G_IO_ERROR_CANCELLED))
      return "cancelled";
    if ((a.errorDomain == kPolkitErrors && a.errorCode == kPolkitNotSupported) || noPolkitThere(a)) return "unavailable";
    return "failed: polkit error " + std::to_string(a.errorCode);
  }
  if (a.authorized) return std::nullopt;
  // Tested before challenge, so an answer carrying both flags reports the user's cancellation, not
  // a missing agent.
  if (a.dismissed) return "cancelled";
  if (a.challenge) return "unavailable";  // no authentication agent runs in this session
  return "failed: polkit refused";       // e.g. too many wrong passwords
}

// Asks for no approval, so it can be called without prompting the owner. Without an enrolled
// fingerprint the kind falls back to "password"; that is still an available state.
client::BioStatus BioCommands::status() {
  bool available = platform_.store.reachable() && platform_.polkit.knowsAction(kUnlockAction);
  if (!available) return {false, "none"};
  return {true, platform_.fingerprint.enrolled() ? "fingerprint" : "password"};
}

std::optional<std::string> BioCommands::authenticateOwner(const std::string& reason) {
  return ownerCheckFailure(platform_.polkit.check(kUnlockAction, reason));
}

// A refused or failed check returns before the store is touched, leaving an existing entry as it
// was.
BioCommands::Result BioCommands::save(const std::string& key, std::string_view value) {
  if (auto failure = authenticateOwner(kSaveReason)) return {failure, {}};
  return {platform_.store.save(key, value), {}};
}

BioCommands::Result BioCommands::load(const std::string& key, const std::string& reason) {
  if (auto failure = authenticateOwner(reason)) return {failure, {}};
  auto answer = platform_.store.load(key);
  // A store failure is kept apart from "not_found", which means the store answered but had no
  // entry for the key.
  if (answer.failure) return {answer.failure, {}};
  if (!answer.found) return {"not_found", {}};
  return {std::nullopt, std::move(answer.value)};
}

// Unlike save and load, this goes straight to the store without an owner check.
BioCommands::Result BioCommands::remove(const std::string& key) { return {platform_.store.remove(key), {}}; }

bool BioCommands::isCommand(const std::string& name) const {
  return name == "bio_status" || name == "bio_save" || name == "bio_load" || name == "bio_remove";
}

std::pair<bool, nlohmann::json> BioCommands::run(const std::string& name, nlohmann::json& args) {
  // Gives a pointer into args instead of a copy, so bio_save can wipe the request's own string.
  // Null covers a non-object, a missing member and a non-string value alike.
  auto text = [&](const char* key) -> std::string* {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? &it->get_ref<std::string&>() : nullptr;
  };
  if (name == "bio_status") {
    auto s = status();
    return {true, nlohmann::json{{"available", s.available}, {"kind", s.kind}}};
  }
  auto* key = text("key");
  if (name == "bio_save") {
    auto* value = text("value");
    if (!key || !value) return {false, "bio_save needs {key, value}."};
    auto result = save(*key, *value);
    sodium_memzero(value->data(), value->size());  // a master password: no copy outlives the call
    if (result.error) return {false, *result.error};
    return {true, nullptr};
  }
  if (name == "bio_load") {
    auto* reason = text("reason");
    if (!key || !reason) return {false, "bio_load needs {key, reason}."};
    auto result = load(*key, *reason);
    if (result.error) return {false, *result.error};
    return {true, std::string(result.value.view())};
  }
  // Any name not matched above ends up here and is treated as bio_remove, so callers must check
  // isCommand() first.
  if (!key) return {false, "bio_remove needs {key}."};
  auto result = remove(*key);
  if (result.error) return {false, *result.error};
  return {true, nullptr};
}

namespace {

// Runs one operation on a thread of its own and always answers: an operation that throws gives
// "failed: no answer" (and, for the status, not available).
void answerOnThread(std::function<client::BioBridge::Reply()> work, client::BioBridge::Done done) {
  detached([work = std::move(work), done = std::move(done)] {
    client::BioBridge::Reply reply;
    try {
      reply = work();
    } catch (...) {
      // Starts again from an empty reply so that nothing half-filled reaches the caller.
      reply = client::BioBridge::Reply{};
      reply.error = "failed: no answer";
      reply.status = {false, "none"};
    }
    // Runs on the worker thread and outside the try, so the callback must do its own thread
    // hand-over and must not throw: an exception leaving a thread ends the program.
    done(std::move(reply));
  });
}

}  // namespace

void HostBioBridge::status(Done done) {
  answerOnThread(
      [commands = commands_] {
        // The closure holds its own shared_ptr, so the commands object stays alive if the bridge
        // is destroyed while a prompt is open. The store, polkit and fingerprint objects are only
        // referenced and must outlive the thread.
        Reply reply;
        reply.status = commands->status();
        return reply;
      },
      std::move(done));
}

void HostBioBridge::save(std::string key, SecretString value, Done done) {
  answerOnThread(
      [commands = commands_, key = std::move(key), value = std::move(value)] {
        Reply reply;
        reply.error = commands->save(key, value.view()).error;
        return reply;
      },
      std::move(done));
}

void HostBioBridge::load(std::string key, std::string reason, Done done) {
  answerOnThread(
      [commands = commands_, key = std::move(key), reason = std::move(reason)] {
        auto result = commands->load(key, reason);
        Reply reply;
        // The error is copied and the secret moved; on failure the value is the empty one load()
        // returned.
        reply.error = result.error;
        reply.value = std::move(result.value);
        return reply;
      },
      std::move(done));
}

void HostBioBridge::remove(std::string key, Done done) {
  answerOnThread(
      [commands = commands_, key = std::move(key)] {
        Reply reply;
        reply.error = commands->remove(key).error;
        return reply;
      },
      std::move(done));
}

}  // namespace zqr::host
