/*
 * Runs one operation over a list of item ids, one after another, and counts how each ended.
 * `bulkApply` turns a request into functions bound to the client, and `runBulk` drives them: load
 * the item, check the right, write it, and on a passing failure wait and write again.
 * `bulkFailureOf` reduces the exception of a failed write to a status, code and message, from
 * which `isRetryable` decides about another attempt.
 */
#include "client/bulk_run.hpp"

#include "api/api_error.hpp"
#include "crypto/ids.hpp"
#include "items/item.hpp"

namespace zqr::client {

namespace {
// `kNames` and `kNeeds` are both indexed by the value of `BulkOp`, so the three lists must keep
// the same order: Fav is 3, named by kNames[3], "fav", and needing kNeeds[3], "edit".
constexpr std::string_view kNames[] = {"tag", "move", "trash", "fav", "archive", "unarchive", "restore", "purge"};
constexpr std::string_view kNeeds[] = {"edit", "share", "delete", "edit", "delete", "delete", "delete", "delete"};
constexpr const char* kSomethingWentWrong = "Something went wrong.";

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}
}  // namespace

std::optional<BulkOp> bulkOpFromName(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kNames); ++i)
    if (kNames[i] == name) return static_cast<BulkOp>(i);
  return std::nullopt;
}

std::string_view bulkOpNeeds(BulkOp op) { return kNeeds[static_cast<std::size_t>(op)]; }

// `error` must hold an exception, since rethrowing a null pointer is undefined. An exception
// without a status leaves status and code unset, so `isRetryable` is false for it and the write is
// not repeated.
BulkFailure bulkFailureOf(const std::exception_ptr& error) {
  BulkFailure f;
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiError& e) {
    f.status = e.status;
    f.code = e.code;
    f.message = e.what();
  } catch (const ConflictError& e) {
    f.status = 409;
    f.code = "conflict";
    f.message = e.what();
  } catch (const std::exception& e) {
    f.message = e.what();
  } catch (...) {
  }
  if (f.message.empty()) f.message = kSomethingWentWrong;
  return f;
}

bool isConnectionFailure(const BulkFailure& f) { return f.status && (*f.status == 0 || *f.status >= 500); }

bool isRetryable(const BulkFailure& f) { return isConnectionFailure(f) || f.code == "in_progress"; }

Task<BulkOutcome> runBulk(BulkRunDeps deps) {
  BulkOutcome out;
  out.total = static_cast<int>(deps.ids.size());
  auto progress = [&] { deps.progress(static_cast<const BulkProgress&>(out)); };
  for (const auto& id : deps.ids) {
    if (deps.stopped()) break;
    ++out.processed;
    auto target = deps.load(id);
    if (!target || !deps.can(target->vaultId, bulkOpNeeds(deps.op)) ||
        (deps.op == BulkOp::Move && target->vaultId == deps.targetVaultId)) {
      ++out.skipped;
    } else {
      const auto keys = deps.newKeys();
      // A stop during a wait still lets that attempt run; a failure once stopped is final.
      for (std::size_t attempt = 0;; ++attempt) {
        // co_await is not allowed inside a catch handler, so the exception is kept and the wait
        // happens after the handler has ended.
        std::exception_ptr error;
        try {
          co_await deps.write(id, *target, keys);
        } catch (...) {
          error = std::current_exception();
        }
        if (!error) {
          ++out.done;
          break;
        }
        auto failure = bulkFailureOf(error);
        // `attempt` counts from 0: failures of attempts 0, 1 and 2 wait 2, 5 and 10 seconds, and a
        // failure of attempt 3 is final. The bound also keeps the index inside `kBulkRetryWaits`.
        if (isRetryable(failure) && attempt < std::size(kBulkRetryWaits) && !deps.stopped()) {
          co_await deps.wait(kBulkRetryWaits[attempt]);
          continue;
        }
        ++out.failed;
        out.lastError = failure.message;
        if (isConnectionFailure(failure)) out.stopped = true;
        break;
      }
      if (out.stopped) break;
    }
    if (out.processed % 3 == 0) progress();
  }
  progress();
  // Replaces the flag that broke the loop. With 5 ids and a connection failure on the third, 2 + 0
  // + 1 < 5 gives true; the same failure on the fifth gives false, as no item was left over.
  out.stopped = out.done + out.skipped + out.failed < out.total;
  co_return out;
}

Json bulkChangedItem(BulkOp op, Json item, const std::string& tag, std::int64_t nowMs) {
  switch (op) {
    case BulkOp::Tag: {
      Json tags = Json::array();
      bool has = false;
      // The list is rebuilt from its string entries: ["a", 5] with tag "b" becomes ["a", "b"]. A
      // missing or non-array member gives a list of just the new tag.
      if (item.contains("tags") && item["tags"].is_array())
        for (const auto& t : item["tags"])
          if (t.is_string()) {
            has = has || t == tag;
            tags.push_back(t);
          }
      if (!has) tags.push_back(tag);
      item["tags"] = std::move(tags);
      break;
    }
    case BulkOp::Trash: item["trashed"] = nowMs; break;
    case BulkOp::Fav: item["fav"] = true; break;
    case BulkOp::Archive: item["archived"] = true; break;
    case BulkOp::Unarchive: item["archived"] = false; break;
    case BulkOp::Restore: item["trashed"] = nullptr; break;
    case BulkOp::Move:
    case BulkOp::Purge: break;
  }
  return item;
}

Task<BulkOutcome> bulkApply(std::shared_ptr<VaultClient> c, BulkRequest request, BulkControl control) {
  BulkRunDeps deps;
  deps.ids = std::move(request.ids);
  deps.op = request.op;
  deps.targetVaultId = request.targetVaultId;
  deps.load = [c](const std::string& id) -> std::optional<BulkTarget> {
    auto it = c->items().find(id);
    if (it == c->items().end()) return std::nullopt;
    return BulkTarget{it->second.vaultId, it->second.item, it->second.revision};
  };
  deps.can = [c](const std::string& vaultId, std::string_view right) { return c->can(vaultId, right); };
  deps.newKeys = [] { return BulkKeys{crypto::newIdempotencyKey(), crypto::newId()}; };
  const auto op = request.op;
  // This lambda is a coroutine, so its captures live in the closure and not in the coroutine
  // frame. `runBulk` holds the closure, and the id, target and keys passed by reference, until
  // each write has ended.
  deps.write = [c, op, tag = trimmed(request.tag), target = request.targetVaultId](
                   const std::string& id, const BulkTarget& held, const BulkKeys& keys) -> Task<void> {
    // Arguments are named first: GCC 12 destroys temporaries of a co_await in a branch twice.
    if (op == BulkOp::Move) {
      MoveOptions options;
      options.idem = keys.idem;
      options.newId = keys.newId;
      co_await c->moveItem(id, target, false, std::move(options));
      co_return;
    }
    SaveOptions options;
    options.idem = keys.idem;
    if (op == BulkOp::Purge) {
      co_await c->deleteItem(id, std::move(options));
      co_return;
    }
    Json changed = bulkChangedItem(op, held.item, tag, items::nowMs());
    co_await c->saveItem(held.vaultId, std::move(changed), held.revision, std::move(options));
  };
  deps.stopped = std::move(control.stopped);
  deps.wait = std::move(control.wait);
  deps.progress = std::move(control.progress);
  co_return co_await runBulk(std::move(deps));
}

}  // namespace zqr::client
