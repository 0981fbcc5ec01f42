// The import assistant's runner and the settings screen's quick import (see import_runner.hpp).
#include "client/import_runner.hpp"

#include <algorithm>

#include "client/org_labels.hpp"
#include "crypto/ids.hpp"
#include "items/flat_import.hpp"
#include "items/text_util.hpp"
#include "protocol/errors.hpp"

namespace zqr::client {
namespace {

// Marks a target that is a vault still to be created: "new:Family" asks for one named "Family". A
// target without the prefix is taken as a vault id.
constexpr std::string_view kNewPrefix = "new:";

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + (n == 1 ? one : many);
}

// With 3 and "No connection." this gives "Stopped after 3 items: No connection. Items already
// imported…": the reason's own full stop is dropped so that it isn't doubled.
std::string stoppedSentence(std::size_t saved, std::string reason) {
  if (reason.ends_with('.')) reason.pop_back();  // the sentence goes on after it
  return "Stopped after " + plural(saved, " item", " items") + ": " + reason +
         ". Items already imported are kept; run it again with “Skip items I already have” on to continue.";
}

void wipeEntries(std::vector<items::ImportPlanEntry>& entries) {
  for (auto& e : entries) wipeJson(e.item);
}

// Sizes `states_`, which `run` indexes by position in the plan. The plan must therefore give one
// entry per item counted here, in the same order on every run.
std::size_t entryCount(const items::ImportRead& read) {
  if (!read.onePux) return read.items.size();
  std::size_t n = 0;
  for (const auto& v : read.onePux->vaults) n += v.items.size();
  return n;
}

}  // namespace

// `states_` is sized from `read_`, so `read_` has to be declared first in the class: members are
// initialised in declaration order. `runId_` stays the same for the life of the job, which keeps
// save keys equal across runs.
ImportJob::ImportJob(const VaultClient& client, std::string fileName, std::string_view bytes)
    : read_(items::readImportFile(fileName, bytes, client.accountId())),
      runId_(crypto::newIdempotencyKey()),
      states_(entryCount(read_), EntryState::pending) {}

ImportJob::~ImportJob() {
  // The decoded items hold every password of the file.
  for (auto& item : read_.items) wipeJson(item);
  if (read_.onePux)
    for (auto& v : read_.onePux->vaults)
      for (auto& e : v.items) wipeJson(e.item);
}

bool ImportJob::severalVaults() const { return read_.onePux && items::hasSeveralVaults(*read_.onePux); }

bool ImportJob::organiser(const VaultClient& client) {
  const Json& me = client.me();
  if (!me.is_object() || !me.contains("team") || !me["team"].is_object()) return false;
  const auto plan = planKind(me["team"].value("plan", Json()));
  return planHasMembers(plan) && client.isAdmin();
}

std::vector<const Vault*> ImportJob::importableVaults(const VaultClient& client) {
  std::vector<const Vault*> out;
  for (const auto* v : client.vaultList())
    if (client.can(v->id, "create")) out.push_back(v);
  return out;
}

// Falls back from the primary vault to the first one that allows creating items, then to an empty
// string when there is none.
std::string ImportJob::preselectedVault(const VaultClient& client) {
  const auto* primary = client.primaryVault();
  if (primary && client.can(primary->id, "create")) return primary->id;
  const auto vaults = importableVaults(client);
  return vaults.empty() ? std::string() : vaults.front()->id;
}

// Built anew on each call from the client's present vaults and rights, while `read_` stays
// untouched. That lets `destinations` preview the same plan that `run` later carries out.
std::vector<items::ImportPlanEntry> ImportJob::plan(const VaultClient& client, const ImportChoices& choices) const {
  items::ImportPlanOptions options;
  options.selectedVault = choices.selectedVault;
  options.choice = choices.choice;
  options.organiser = organiser(client);
  if (const auto* primary = client.primaryVault(); primary && client.can(primary->id, "create"))
    options.primaryVault = primary->id;
  for (const auto* v : importableVaults(client))
    if (v->kind == "shared") options.sharedVaults.emplace_back(v->id, v->name);
  return items::buildImportPlan(read_, options);
}

// Groups the plan by target, in order of first appearance. Targets A, new:X, A give A with a count
// of 2, then a fresh "X" with a count of 1. A vault id the client doesn't hold leaves the name
// empty.
std::vector<ImportDestination> ImportJob::destinations(const VaultClient& client, const ImportChoices& choices) const {
  std::vector<ImportDestination> out;
  for (const auto& entry : plan(client, choices)) {
    auto it = std::find_if(out.begin(), out.end(), [&](const ImportDestination& d) { return d.target == entry.target; });
    if (it == out.end()) {
      ImportDestination d{entry.target, {}, false, 0};
      if (entry.target.starts_with(kNewPrefix)) {
        d.name = entry.target.substr(kNewPrefix.size());
        d.fresh = true;
      } else if (auto v = client.vaults().find(entry.target); v != client.vaults().end()) {
        d.name = v->second.name;
      }
      out.push_back(std::move(d));
      it = std::prev(out.end());
    }
    ++it->count;
  }
  return out;
}

// A coarse key that narrows the search before `isSameItem` decides. The title is trimmed and
// lowercased, so " Bank " and "bank" meet under one key; the separator keeps neighbouring parts
// from running together.
ImportJob::SnapshotKey ImportJob::snapshotKey(std::string_view vaultId, const items::Item& item) {
  std::string key(vaultId);
  key += '\x1f';
  key += items::textMember(item, "type");
  key += '\x1f';
  key += items::text::toLower(items::text::trim(items::textMember(item, "title")));
  return key;
}

void ImportJob::takeSnapshot(const VaultClient& client) {
  snapshot_.emplace();
  for (const auto& [id, e] : client.items())
    if (!e.trashed && !items::isTrashed(e.item)) snapshot_->emplace(snapshotKey(e.vaultId, e.item), id);
}

// Needs `takeSnapshot` first. The snapshot only gives candidate ids; each is looked up again,
// because the item may have been removed, moved or trashed since.
bool ImportJob::alreadyHad(const VaultClient& client, const std::string& vaultId, const items::Item& item) const {
  auto [first, last] = snapshot_->equal_range(snapshotKey(vaultId, item));
  for (auto it = first; it != last; ++it) {
    auto held = client.items().find(it->second);
    if (held == client.items().end() || held->second.vaultId != vaultId || items::isTrashed(held->second.item)) continue;
    if (items::isSameItem(held->second.item, item)) return true;
  }
  return false;
}

// `createdVaults_` remembers vaults by name, so entries that share a new name land in one vault
// and a later run reuses it. If the client no longer holds that vault, another is created.
Task<std::string> ImportJob::resolveTarget(std::shared_ptr<VaultClient> client, const std::string& target) {
  if (!target.starts_with(kNewPrefix)) co_return target;
  const std::string name = target.substr(kNewPrefix.size());
  if (auto made = createdVaults_.find(name); made != createdVaults_.end() && client->vaults().count(made->second))
    co_return made->second;
  // A named local: GCC 12 mishandles braced temporaries inside co_await expressions.
  Json grants = Json::array();
  std::string id = co_await client->createSharedVault(name, "Moved from 1Password", std::move(grants));
  createdVaults_[name] = id;
  co_return id;
}

// Can be called again after a stop or a cancel: `states_` holds which entries are finished and
// `tally_` adds up over all runs of the job. `running_` refuses a second call while this one is
// suspended in a co_await.
Task<ImportOutcome> ImportJob::run(std::shared_ptr<VaultClient> client, ImportChoices choices, Progress progress) {
  if (running_) throw std::runtime_error("This import is already running.");
  running_ = true;
  cancelRequested_ = false;
  ImportOutcome outcome;
  std::vector<items::ImportPlanEntry> entries;
  try {
    entries = plan(*client, choices);
    for (const auto& e : entries)
      if (e.target.empty()) throw std::runtime_error("Choose a vault to import into.");
    // Taken once, before the first save, and kept for later runs. Items this job saves are thus
    // not counted as already had, and two equal entries in the file are both imported.
    if (!snapshot_) takeSnapshot(*client);

    const std::size_t total = entries.size();
    std::size_t done = 0;
    // Entries finished by earlier runs count from the start: with 4 of 10 finished, the first
    // report is 4 of 10.
    for (auto s : states_)
      if (s != EntryState::pending) ++done;
    if (progress) progress(done, total);

    // New shared vaults first, in order of first appearance.
    std::vector<std::string> targets(total);
    for (std::size_t i = 0; i < total; ++i)
      if (states_[i] == EntryState::pending) targets[i] = co_await resolveTarget(client, entries[i].target);

    for (std::size_t i = 0; i < total; ++i) {
      if (states_[i] != EntryState::pending) continue;
      // Looked at between entries only, so an entry already begun is completed before the run
      // ends.
      if (cancelRequested_) {
        outcome.cancelled = true;
        break;
      }
      auto& entry = entries[i];
      const std::string& vaultId = targets[i];
      const std::string itemId(items::textMember(entry.item, "id"));
      if (auto held = client->items().find(itemId); held != client->items().end() && held->second.vaultId == vaultId) {
        // Saved by an earlier run whose answer was lost; a sync has brought it in since.
        states_[i] = EntryState::saved;
        ++tally_.saved;
      } else if (choices.skipDuplicates && alreadyHad(*client, vaultId, entry.item)) {
        states_[i] = EntryState::duplicate;
        ++tally_.duplicates;
      } else {
        // From here the content is in `item`; `entry.item` has been moved from, which is why the
        // id was copied earlier and the title below is read from `item`.
        items::Item item = std::move(entry.item);
        for (const auto& file : entry.files) {
          try {
            FileUpload upload{file.name, "", *file.bytes};
            // Files go up before the item is saved, since the item lists what each upload
            // returned. A failed upload is noted as a problem and the item is still saved without
            // that file.
            item["files"].push_back(co_await client->uploadAttachment(vaultId, itemId, std::move(upload)));
            ++tally_.attachments;
          } catch (const std::exception& e) {
            tally_.problems.push_back("“" + std::string(items::textMember(item, "title")) + "”: " + file.name +
                                      " wasn’t attached (" + e.what() + ")");
          }
        }
        // The same key on every try of this entry: a save whose answer was lost is answered
        // again by the service instead of being made twice.
        SaveOptions options;
        options.idem = runId_ + "-" + std::to_string(i);
        bool saved = false;
        try {
          co_await client->saveItem(vaultId, std::move(item), std::nullopt, std::move(options));
          saved = true;
        } catch (const ConflictError& e) {
          // "This item already exists": an earlier try did save it.
          if (e.current.vaultId != vaultId) throw;
          saved = true;
        }
        if (saved) {
          states_[i] = EntryState::saved;
          ++tally_.saved;
        }
      }
      ++done;
      if (progress) progress(done, total);
    }
  } catch (const std::exception& e) {
    outcome.stopped = stoppedSentence(tally_.saved, e.what());
  }
  // Reached after a normal end, a cancel or a caught failure, so plan entries that were never
  // processed are wiped too.
  wipeEntries(entries);
  running_ = false;
  outcome.tally = tally_;
  outcome.finished = std::all_of(states_.begin(), states_.end(), [](EntryState s) { return s != EntryState::pending; });
  co_return outcome;
}

// Unlike `ImportJob`, this keeps no state to resume from: the first failure is thrown to the
// caller, and the items saved before it stay in the vault.
Task<std::size_t> quickImport(std::shared_ptr<VaultClient> client, std::string vaultId, std::string fileName,
                              std::string text) {
  auto vault = client->vaults().find(vaultId);
  if (vault == client->vaults().end()) throw zqr::protocol::NotFoundError("Vault not found");
  if (!client->can(vaultId, "create"))
    throw std::runtime_error("You don’t have permission to add items to “" + vault->second.name + "”.");
  auto items = items::importFlatFile(fileName, text, client->accountId());
  crypto::wipeMemory(text.data(), text.size());
  std::size_t saved = 0;
  try {
    for (auto& item : items) {
      co_await client->saveItem(vaultId, std::move(item));
      ++saved;
    }
  } catch (...) {
    // Clears the items not yet handed to `saveItem`; those before them were moved out of the list.
    for (auto& item : items) wipeJson(item);
    throw;
  }
  co_return saved;
}

}  // namespace zqr::client
