#pragma once
// One change applied to many items, one write at a time: which items are skipped (not held, no
// right for the change, or a move into the vault they are in), how a write is retried while the
// service is slow or failing (after 2, 5 and 10 seconds, with the same idempotency key and new
// id), and when the run ends early (Stop, or a connection failure that outlasts the retries).
// `runBulk` takes its reads, writes and clock as functions, so tests can drive the whole run;
// `bulkApply` wires it to a VaultClient.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/vault_client.hpp"

namespace zqr::client {

enum class BulkOp { Tag, Move, Trash, Fav, Archive, Unarchive, Restore, Purge };

// "tag", "move", … as the UI names them; nullopt for any other text.
std::optional<BulkOp> bulkOpFromName(std::string_view name);
// The vault right an operation needs: "edit", "share" or "delete".
std::string_view bulkOpNeeds(BulkOp op);

// Waits before the second, third and fourth attempt, in seconds.
inline constexpr int kBulkRetryWaits[] = {2, 5, 10};

struct BulkFailure {
  std::optional<int> status;  // HTTP status; 0 when no answer arrived
  std::string code;
  std::string message;
};
// What the run needs to know of a failed write.
BulkFailure bulkFailureOf(const std::exception_ptr& error);
// No connection, a time-out or a server failure: the write may still go through later.
bool isConnectionFailure(const BulkFailure& f);
bool isRetryable(const BulkFailure& f);

struct BulkProgress {
  int processed = 0;
  int done = 0;
  int skipped = 0;
  int failed = 0;
  int total = 0;
};

struct BulkOutcome : BulkProgress {
  bool stopped = false;  // ended before every item was done, skipped or failed
  std::optional<std::string> lastError;
};

struct BulkKeys {
  std::string idem;
  std::string newId;
};

struct BulkTarget {
  std::string vaultId;  // where the held item is
  Json item;
  std::int64_t revision = 0;
};

struct BulkRunDeps {
  std::vector<std::string> ids;
  BulkOp op = BulkOp::Tag;
  std::string targetVaultId;  // Move
  std::function<std::optional<BulkTarget>(const std::string& id)> load;
  std::function<bool(const std::string& vaultId, std::string_view right)> can;
  // One write of one item; `keys` stay the same on every attempt.
  std::function<Task<void>(const std::string& id, const BulkTarget&, const BulkKeys&)> write;
  std::function<BulkKeys()> newKeys;
  std::function<bool()> stopped;
  // Waits `seconds` before the next attempt; answers early once the run is stopped.
  std::function<Task<void>(int seconds)> wait;
  // After every third item and at the end.
  std::function<void(const BulkProgress&)> progress;
};

Task<BulkOutcome> runBulk(BulkRunDeps deps);

// What a save-based operation changes in the item; moves and purges are writes of their own.
Json bulkChangedItem(BulkOp op, Json item, const std::string& tag, std::int64_t nowMs);

struct BulkRequest {
  BulkOp op = BulkOp::Tag;
  std::vector<std::string> ids;
  std::string tag;            // Tag: added once, trimmed
  std::string targetVaultId;  // Move
};

struct BulkControl {
  std::function<bool()> stopped;
  std::function<Task<void>(int seconds)> wait;
  std::function<void(const BulkProgress&)> progress;
};

// The run against the client's held items and the service.
Task<BulkOutcome> bulkApply(std::shared_ptr<VaultClient> client, BulkRequest request, BulkControl control);

}  // namespace zqr::client
