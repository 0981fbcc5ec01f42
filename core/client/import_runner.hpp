#pragma once
// The import assistant's runner: a file read once on this device, planned into the user's vaults
// (new shared vaults for 1Password vaults when an organiser keeps them apart), and saved one item
// at a time with progress. An import that stops part-way (a failure, a lost answer, a cancel) is
// continued by running the same job again: every entry keeps its item id and idempotency key for
// the job's lifetime, so no item is ever saved twice.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/vault_client.hpp"
#include "items/import_plan.hpp"

namespace zqr::client {

struct ImportChoices {
  std::string selectedVault;  // the vault chosen in "Import into"; empty when none
  items::OnePuxChoice choice = items::OnePuxChoice::match;
  bool skipDuplicates = true;
};

struct ImportTally {
  std::size_t saved = 0;
  std::size_t attachments = 0;
  std::size_t duplicates = 0;
  std::vector<std::string> problems;  // attachments that could not be uploaded
};

struct ImportOutcome {
  ImportTally tally;                    // over every run of the job so far
  bool finished = false;                // every entry is saved or skipped
  bool cancelled = false;
  std::optional<std::string> stopped;   // "Stopped after …" when a save failed
};

// Where a plan's entries go: {target, count}, targets in order of first appearance.
struct ImportDestination {
  std::string target;  // a vault id or "new:" and a name
  std::string name;    // the vault's name, or the new vault's
  bool fresh = false;  // a shared vault still to be created
  std::size_t count = 0;
};

class ImportJob {
 public:
  using Progress = std::function<void(std::size_t done, std::size_t total)>;

  // Reads the file; throws items::ImportError with the sentence to show.
  ImportJob(const VaultClient& client, std::string fileName, std::string_view bytes);
  ~ImportJob();
  ImportJob(const ImportJob&) = delete;
  ImportJob& operator=(const ImportJob&) = delete;

  const items::ImportRead& read() const { return read_; }
  std::size_t size() const { return states_.size(); }
  bool severalVaults() const;
  // An administrator of a family or team: 1Password vaults may become shared vaults.
  static bool organiser(const VaultClient& client);
  // The vaults items may be imported into (the `create` right), in vault-list order, and the
  // one preselected: the primary vault when allowed, else the first.
  static std::vector<const Vault*> importableVaults(const VaultClient& client);
  static std::string preselectedVault(const VaultClient& client);

  std::vector<items::ImportPlanEntry> plan(const VaultClient& client, const ImportChoices& choices) const;
  std::vector<ImportDestination> destinations(const VaultClient& client, const ImportChoices& choices) const;

  // Saves the entries not yet saved or skipped, one after another. Resolves with the outcome
  // (also when stopped by a failure or a cancel); a job runs at most once at a time.
  Task<ImportOutcome> run(std::shared_ptr<VaultClient> client, ImportChoices choices, Progress progress);
  void cancel() { cancelRequested_ = true; }
  bool running() const { return running_; }

 private:
  enum class EntryState { pending, saved, duplicate };
  // The snapshot of what the user already had when the first run started, grouped by vault,
  // type and folded title so each entry is compared with a handful of items only.
  using SnapshotKey = std::string;
  static SnapshotKey snapshotKey(std::string_view vaultId, const items::Item& item);
  void takeSnapshot(const VaultClient& client);
  bool alreadyHad(const VaultClient& client, const std::string& vaultId, const items::Item& item) const;
  Task<std::string> resolveTarget(std::shared_ptr<VaultClient> client, const std::string& target);

  items::ImportRead read_;
  std::string runId_;                        // prefix of every entry's idempotency key
  std::vector<EntryState> states_;
  std::map<std::string, std::string> createdVaults_;  // new shared vault name → id
  std::optional<std::multimap<SnapshotKey, std::string>> snapshot_;  // key → item id
  ImportTally tally_;
  bool running_ = false;
  bool cancelRequested_ = false;
};

// Quick import: a CSV or Bitwarden JSON file saved item by item into one vault, without the
// duplicate test. Answers how many items were saved; a failure stops it and the items saved
// before stay.
Task<std::size_t> quickImport(std::shared_ptr<VaultClient> client, std::string vaultId, std::string fileName,
                              std::string text);

}  // namespace zqr::client
