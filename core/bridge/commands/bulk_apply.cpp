// One change to many selected items as one command (client/bulk_run.hpp holds the rules): the run
// sends its progress and the slow-service countdown as events, and Stop is a command of its own.
// The arguments and the answer are typed structs read and written by from_json/to_json.
#include <asio/steady_timer.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>

#include "bridge/client_holder.hpp"
#include "client/bulk_run.hpp"

namespace zqr::client {

// Runs inside `args().get<BulkRequest>()` in bulkApply, before a run is registered, so arguments
// refused here leave no run behind.
void from_json(const nlohmann::json& j, BulkRequest& r) {
  auto op = bulkOpFromName(zqr::bridge::requireString(j, "op"));
  if (!op) throw zqr::bridge::badArguments("op must be one of the bulk operations");
  r.op = *op;
  auto ids = j.find("ids");
  if (ids == j.end() || !ids->is_array()) throw zqr::bridge::badArguments("Missing list argument: ids");
  // Entries that are not strings are passed over without an error: ["a", 5, "b"] gives a and b. An
  // empty list is accepted, and duplicates stay in, in the order given.
  for (const auto& id : *ids)
    if (id.is_string()) r.ids.push_back(id.get<std::string>());
  r.tag = zqr::bridge::optionalString(j, "tag").value_or("");
  r.targetVaultId = zqr::bridge::optionalString(j, "targetVaultId").value_or("");
  // find_first_not_of gives npos for an empty string as well as a blank one, so one test refuses
  // both a missing tag and " \t". The tag itself is not trimmed: " work " keeps its spaces.
  if (r.op == BulkOp::Tag && r.tag.find_first_not_of(" \t\r\n") == std::string::npos)
    throw zqr::bridge::badArguments("Missing argument: tag");
  if (r.op == BulkOp::Move && r.targetVaultId.empty()) throw zqr::bridge::badArguments("Missing argument: targetVaultId");
}

void to_json(nlohmann::json& j, const BulkProgress& p) {
  j = {{"processed", p.processed}, {"done", p.done}, {"skipped", p.skipped}, {"failed", p.failed}, {"total", p.total}};
}

void to_json(nlohmann::json& j, const BulkOutcome& o) {
  // The cast picks the BulkProgress overload; without it this function would call itself without
  // end. It must also come first, because that overload assigns the whole object and would wipe
  // keys set earlier.
  to_json(j, static_cast<const BulkProgress&>(o));
  j["stopped"] = o.stopped;
  j["lastError"] = o.lastError ? nlohmann::json(*o.lastError) : nlohmann::json(nullptr);
}

}  // namespace zqr::client

namespace {
using nlohmann::json;
namespace client = zqr::client;

// The session's running bulk operation, so Stop reaches it.
struct BulkState {
  // Shared by the state, the control callbacks and the completion handler, so it lives as long as
  // any of them. Each bulkApply makes a new one, so a stop request never carries over to the next
  // run.
  struct Run {
    bool stop = false;
    // Not owned: it points into the coroutine frame of countdown, which clears it before that
    // frame ends normally.
    asio::steady_timer* waiting = nullptr;  // the countdown's timer while it runs
  };
  // Set means a bulk operation is running; bulkApply refuses a second one on that basis.
  std::shared_ptr<Run> run;
};

zqr::bridge::TypeRegistration opType({
    .name = "BulkOp",
    .ts = "'tag' | 'move' | 'trash' | 'fav' | 'archive' | 'unarchive' | 'restore' | 'purge'",
});
zqr::bridge::TypeRegistration progressType({
    .name = "BulkProgress",
    .ts = "{ processed: number; done: number; skipped: number; failed: number; total: number }",
});
zqr::bridge::TypeRegistration outcomeType({
    .name = "BulkOutcome",
    .ts = "BulkProgress & { stopped: boolean; lastError: string | null }",
});
zqr::bridge::EventRegistration progressEvent({
    .name = "bulkProgress",
    .summary = "A bulk operation's counts: after every third item and at the end.",
    .payload = "BulkProgress",
});
zqr::bridge::EventRegistration countdownEvent({
    .name = "bulkRetryCountdown",
    .summary = "While a bulk operation waits to try a write again: the seconds left, each second; 0 when the "
               "wait ends.",
    .payload = "{ seconds: number }",
});

// Waits `seconds`, one second at a time so the view can count down; Stop ends the wait at once.
asio::awaitable<void> countdown(zqr::bridge::CoreSession& session, std::shared_ptr<BulkState::Run> run, int seconds) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  run->waiting = &timer;
  // For 2 seconds the view gets 2, 1 and then the closing 0. If stop is already set, the loop is
  // skipped and just the 0 is sent.
  for (int left = seconds; left > 0 && !run->stop; --left) {
    session.emit("bulkRetryCountdown", {{"seconds", left}});
    timer.expires_after(std::chrono::seconds(1));
    std::error_code ignored;
    // Cancelling the timer completes the wait with an error. Redirecting it into `ignored` keeps
    // it from being thrown, so the loop condition can see `stop` and the two closing lines still
    // run.
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  run->waiting = nullptr;
  session.emit("bulkRetryCountdown", {{"seconds", 0}});
}

zqr::bridge::AsyncCommand bulkApply(
    {.name = "bulkApply",
     .summary = "Applies one change to many items, one write at a time: items not held, in a vault without the "
                "right the change needs (`edit` for tag and favourite, `share` for move, `delete` otherwise) and "
                "moves into the vault an item is in are skipped. A write that fails for want of a connection, with "
                "a server failure or as still in progress is tried again after 2, 5 and 10 seconds with the same "
                "idempotency key (and new id for a move); other failures are counted and the run goes on; a "
                "connection failure that outlasts the retries ends the run. Sends `bulkProgress` and "
                "`bulkRetryCountdown`; `stopBulk` ends it after the item being written.",
     .args = "{ op: BulkOp; ids: string[]; tag?: string; targetVaultId?: string }",
     .result = "BulkOutcome",
     .errors = {"This bulk operation is already running.", "locked", "bad_arguments"}},
    [](std::shared_ptr<zqr::bridge::Call> call) {
      auto& session = call->session();
      auto request = call->args().get<client::BulkRequest>();
      auto c = zqr::bridge::unlockedClient(session);
      auto& state = session.service<BulkState>();
      // Checked before `state.run` is set, so a refused call leaves the first run and its stop
      // flag untouched.
      if (state.run) throw std::runtime_error("This bulk operation is already running.");
      auto run = std::make_shared<BulkState::Run>();
      state.run = run;
      client::BulkControl control;
      control.stopped = [run] { return run->stop; };
      control.wait = [&session, run](int seconds) { return countdown(session, run, seconds); };
      control.progress = [&session](const client::BulkProgress& p) { session.emit("bulkProgress", json(p)); };
      // co_spawn returns without waiting for the run, so the handler ends here and the call is
      // answered later by the completion handler.
      asio::co_spawn(session.thread().context(), client::bulkApply(c, std::move(request), std::move(control)),
                     [call, run, &state](std::exception_ptr error, client::BulkOutcome outcome) {
                       // Clears the slot before answering, so a caller that starts the next bulk
                       // operation on receiving the answer is not refused. The comparison makes a
                       // run clear its own entry and no other.
                       if (state.run == run) state.run.reset();
                       // An exception that escapes the run rejects the call; failures the run has
                       // counted arrive as `failed` and `lastError` in a normal answer.
                       if (error) call->reject(error);
                       else call->resolve(json(outcome));
                     });
    });

zqr::bridge::SyncCommand stopBulk({.name = "stopBulk",
                                   .summary = "Asks the running bulk operation to stop: a countdown ends at once "
                                              "and the item being written is its last.",
                                   .result = "null"},
                                  [](const json&, zqr::bridge::CoreSession& s) -> json {
                                    if (auto& run = s.service<BulkState>().run) {
                                      // Cancelling alone would end just the current second and the
                                      // countdown would go on to the next; the flag is what ends
                                      // the loop. With no timer waiting, the run learns of it
                                      // through `control.stopped`.
                                      run->stop = true;
                                      if (run->waiting) run->waiting->cancel();
                                    }
                                    return nullptr;
                                  });

}  // namespace
