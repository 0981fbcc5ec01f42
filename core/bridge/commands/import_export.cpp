// The import assistant, the settings screen's quick import and the vault export. The chosen file
// is read and planned here; the UI receives only counts, names and progress, never the decoded
// items, and keeps nothing of the file between its screens.
#include <chrono>

#include "bridge/client_holder.hpp"
#include "bridge/file_argument.hpp"
#include "client/import_runner.hpp"
#include "client/import_sources.hpp"
#include "client/vault_export.hpp"
#include "items/item_types.hpp"

namespace {
using nlohmann::json;
using zqr::bridge::AsyncCommand;
using zqr::bridge::Call;
using zqr::bridge::CoreSession;
using zqr::bridge::SyncCommand;
using zqr::bridge::TypeRegistration;
namespace client = zqr::client;

// The one file the assistant has read, for the client that read it.
struct ImportState {
  // Held weakly, so this state does not keep a client alive. Once that client is gone, lock()
  // gives null, which matches no live client, and current() refuses the old job.
  std::weak_ptr<client::VaultClient> owner;
  // Shared rather than owned alone: runImport copies this pointer into its completion, so clearing
  // it here does not destroy a job that is still running.
  std::shared_ptr<client::ImportJob> job;

  // Gives the job only to the client that read the file; no file and another client's file both
  // end in the same sentence. The reference stays good only while `job` is held, so code that
  // waits has to copy the shared pointer, as runImport does.
  client::ImportJob& current(const std::shared_ptr<client::VaultClient>& c) {
    if (!job || owner.lock() != c) throw std::runtime_error("Choose the export file again.");
    return *job;
  }
};

// The member names here are plain text that C++ does not check against the JSON built in
// importSources, so a key renamed in one place has to be renamed in the other.
TypeRegistration sourceType({.name = "ImportSource",
                             .ts = "{ id: string; name: string; group: string; kind: 'csv' | '1pux' | 'bitwarden' | "
                                   "'any'; file: string; steps: string[] }"});
// Describes what reviewOf builds, and both importRead and importReview answer with it.
TypeRegistration reviewType(
    {.name = "ImportReview",
     .ts = "{ fileName: string; count: number; account: string; onePux: boolean; types: { type: string; label: "
           "string; count: number }[]; vaultNames: string[]; severalVaults: boolean; organiser: boolean; "
           "warnings: string[]; vaults: { id: string; name: string }[]; selected: string; "
           "destinations: { target: string; name: string; fresh: boolean; count: number }[]; showVaultPicker: "
           "boolean; ready: boolean }"});
// Describes what outcomeJson builds. `stopped` is null unless the run ended with a reason to
// report.
TypeRegistration outcomeType({.name = "ImportOutcome",
                              .ts = "{ saved: number; attachments: number; duplicates: number; problems: string[]; "
                                    "finished: boolean; cancelled: boolean; stopped: string | null; fileName: string }"});
// Every member is optional; choicesFrom fills in what is left out.
TypeRegistration choicesType(
    {.name = "ImportChoices", .ts = "{ vaultId?: string; choice?: 'match' | 'one'; skipDuplicates?: boolean }"});

// The name has to equal the string passed to session.emit in runImport, and the rate in the
// summary comes from the 100 ms test there.
zqr::bridge::EventRegistration progressEvent({
    .name = "importProgress",
    .summary = "An import's progress: entries done (saved or skipped) of the total; at most ten a second, and "
               "always the last.",
    .payload = "{ done: number; total: number }",
});

// Turns the UI's optional arguments into a full set of choices. An empty object is valid and
// yields the defaults, which is how importRead makes its first review.
client::ImportChoices choicesFrom(const json& args, const client::VaultClient& c) {
  client::ImportChoices out;
  // value_or evaluates its argument first, so the preselected vault is worked out even when the UI
  // names one.
  out.selectedVault = zqr::bridge::optionalString(args, "vaultId").value_or(client::ImportJob::preselectedVault(c));
  const auto choice = zqr::bridge::optionalString(args, "choice").value_or("match");
  // Tested before the mapping below, which would otherwise turn any unknown word into `match`
  // without a sign.
  if (choice != "match" && choice != "one") throw zqr::bridge::badArguments("choice must be match or one");
  out.choice = choice == "one" ? zqr::items::OnePuxChoice::one : zqr::items::OnePuxChoice::match;
  // Anything but a true/false value leaves the default of ImportChoices in place, unlike `choice`,
  // where a wrong value is an error.
  if (auto skip = args.find("skipDuplicates"); skip != args.end() && skip->is_boolean()) out.skipDuplicates = *skip;
  return out;
}

// The export file's bytes as text for the importers; the decoded copy is wiped.
std::string takeFile(json& args) {
  // Decoding yields a byte buffer while the importers take a string, so for a moment two decoded
  // copies exist. This function wipes the buffer; the caller has to wipe the returned string, as
  // importRead does.
  auto bytes = zqr::bridge::takeBase64File(args, "base64");
  std::string out(bytes.begin(), bytes.end());
  zqr::crypto::wipeMemory(bytes.data(), bytes.size());
  return out;
}

// Builds the whole review from the job and the client's present vaults. It changes neither, so it
// can be called again for every change of choice without reading the file again.
json reviewOf(const client::ImportJob& job, const client::VaultClient& c, const client::ImportChoices& choices) {
  const auto& read = job.read();
  const bool organiser = client::ImportJob::organiser(c);
  // Counts by type, largest first (first met first among equals).
  std::vector<std::pair<std::string, std::size_t>> types;
  // A linear search over a vector instead of a map keeps the order in which types were first met,
  // which the stable sort below relies on. Items typed login, note, login give login 2, note 1.
  auto count = [&types](const zqr::items::Item& item) {
    const std::string type(zqr::items::textMember(item, "type"));
    auto it = std::find_if(types.begin(), types.end(), [&](const auto& t) { return t.first == type; });
    if (it == types.end()) types.emplace_back(type, 1);
    else ++it->second;
  };
  json vaultNames = json::array();
  // A 1PUX file keeps its items inside vaults, the other formats in one flat list; both feed the
  // same counter, so the type counts mean the same for either.
  if (read.onePux) {
    for (const auto& v : read.onePux->vaults) {
      // A vault without items has nothing to save, so its name is not shown.
      if (!v.items.empty()) vaultNames.push_back(v.name);
      for (const auto& e : v.items) count(e.item);
    }
  } else {
    for (const auto& item : read.items) count(item);
  }
  // Has to be the stable sort: counts a 2, b 5, c 2 become b, a, c, whereas std::sort could put c
  // before a.
  std::stable_sort(types.begin(), types.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  json typeList = json::array();
  for (const auto& [type, n] : types)
    typeList.push_back({{"type", type}, {"label", zqr::items::itemType(type).label}, {"count", n}});

  json vaults = json::array();
  for (const auto* v : client::ImportJob::importableVaults(c)) vaults.push_back({{"id", v->id}, {"name", v->name}});
  json destinations = json::array();
  // Starts false for a file without entries, and nothing below can set it back to true.
  bool ready = job.size() > 0;
  for (const auto& d : job.destinations(c, choices)) {
    // An empty target means these entries have nowhere to go yet. One such destination is enough
    // to hold back the whole import, even when the others are settled.
    if (d.target.empty()) ready = false;
    destinations.push_back({{"target", d.target}, {"name", d.name}, {"fresh", d.fresh}, {"count", d.count}});
  }
  // Decides both whether the vault names are sent and whether the vault picker can be hidden.
  const bool several = job.severalVaults();
  // Each inner pair starts with a string, so the JSON library builds an object here, not an array.
  // The picker is hidden only when three things hold together: several vaults, the choice `match`,
  // and an organiser. For an organiser with a three-vault file, `match` hides it and `one` shows
  // it again.
  return {{"fileName", read.fileName},
          {"count", job.size()},
          {"account", read.onePux ? read.onePux->account : std::string()},
          {"onePux", read.onePux.has_value()},
          {"types", std::move(typeList)},
          {"vaultNames", several ? vaultNames : json::array()},
          {"severalVaults", several},
          {"organiser", organiser},
          {"warnings", read.onePux ? json(zqr::items::onePuxWarnings(*read.onePux)) : json::array()},
          {"vaults", std::move(vaults)},
          {"selected", choices.selectedVault},
          {"destinations", std::move(destinations)},
          {"showVaultPicker", !(several && choices.choice == zqr::items::OnePuxChoice::match && organiser)},
          {"ready", ready}};
}

// The file name is passed in separately because it comes from the job's read data, not from the
// outcome. An unset `stopped` is sent as null instead of being left out.
json outcomeJson(const client::ImportOutcome& o, const std::string& fileName) {
  return {{"saved", o.tally.saved},
          {"attachments", o.tally.attachments},
          {"duplicates", o.tally.duplicates},
          {"problems", o.tally.problems},
          {"finished", o.finished},
          {"cancelled", o.cancelled},
          {"stopped", o.stopped ? json(*o.stopped) : json(nullptr)},
          {"fileName", fileName}};
}

SyncCommand sources({.name = "importSources",
                     .summary = "The apps the import assistant moves data from, in display order, with their export "
                                "steps, and the sections they are grouped in.",
                     .result = "{ groups: { id: string; label: string; color: string }[]; sources: ImportSource[] }"},
                    [](const json&, CoreSession&) -> json {
                      // Made as arrays from the start, so an empty list reaches the UI as [] and
                      // not as null.
                      json groups = json::array(), list = json::array();
                      for (const auto& g : client::importSourceGroups())
                        groups.push_back({{"id", g.id}, {"label", g.label}, {"color", g.color}});
                      for (const auto& s : client::importSources())
                        list.push_back({{"id", s.id}, {"name", s.name}, {"group", s.group}, {"kind", s.kind},
                                        {"file", s.file}, {"steps", s.steps}});
                      return {{"groups", std::move(groups)}, {"sources", std::move(list)}};
                    });

SyncCommand readFile(
    {.name = "importRead",
     .summary = "Reads a chosen export file on this device (a 1PUX or ZIP of CSV files, a CSV or Bitwarden JSON "
                "file) and keeps it for the assistant's review and run, replacing the file read before; answers the "
                "review with the default choices.",
     .args = "{ fileName: string; base64: string }",
     .result = "ImportReview",
     .errors = {"the importers' sentences", "An import is running.", "locked", "bad_arguments"}},
    [](const json& a, CoreSession& s) -> json {
      auto& args = const_cast<json&>(a);
      auto c = zqr::bridge::unlockedClient(s);
      auto& state = s.service<ImportState>();
      // Has to come before the reset: dropping a running job here would leave cancelImport with
      // nothing to reach it by.
      if (state.job && state.job->running()) throw std::runtime_error("An import is running.");
      // The old file is forgotten before the new one is checked. If the new one cannot be read, no
      // job is left and the review asks for the file again instead of showing the earlier one.
      state.job.reset();
      const auto fileName = zqr::bridge::requireString(args, "fileName");
      std::string bytes = takeFile(args);
      std::shared_ptr<client::ImportJob> job;
      try {
        job = std::make_shared<client::ImportJob>(*c, fileName, bytes);
      } catch (...) {
        // The raw text is wiped on the failure path too, and the exception goes on unchanged so
        // that the importer's own sentence reaches the UI.
        zqr::crypto::wipeMemory(bytes.data(), bytes.size());
        throw;
      }
      zqr::crypto::wipeMemory(bytes.data(), bytes.size());
      // Owner and job are set together and only after the job was built, so current() cannot pair
      // a new job with an earlier client.
      state.owner = c;
      state.job = job;
      // An empty argument object stands for the default choices; later changes go through
      // importReview.
      return reviewOf(*job, *c, choicesFrom(json::object(), *c));
    });

SyncCommand review({.name = "importReview",
                    .summary = "The review of the file read last under the given choices (where each entry goes).",
                    .args = "ImportChoices",
                    .result = "ImportReview",
                    .errors = {"Choose the export file again.", "locked", "bad_arguments"}},
                   [](const json& args, CoreSession& s) -> json {
                     // The client comes first because current() compares it with the owner, and
                     // because a locked session should be reported as such and not as a missing
                     // file.
                     auto c = zqr::bridge::unlockedClient(s);
                     auto& job = s.service<ImportState>().current(c);
                     return reviewOf(job, *c, choicesFrom(args, *c));
                   });

AsyncCommand runImport(
    {.name = "runImport",
     .summary = "Saves the file read last: new shared vaults first, then each entry in order (attachments uploaded "
                "before the item), skipping items the user already had when asked. Running it again after a stop or "
                "a cancel continues where it ended; no item is saved twice. Sends `importProgress`.",
     .args = "ImportChoices",
     .result = "ImportOutcome",
     .errors = {"Choose the export file again.", "This import is already running.", "locked"}},
    [](std::shared_ptr<Call> call) {
      auto& session = call->session();
      auto c = zqr::bridge::unlockedClient(session);
      auto& state = session.service<ImportState>();
      // Called only for its check: it throws when there is no file or when another client read it.
      state.current(c);
      // A reference of the run's own. closeImport may clear the state while entries are still
      // being saved, and the completion below holds this copy until the end.
      auto job = state.job;
      const auto choices = choicesFrom(call->args(), *c);
      // Shared so that every copy of the progress callback sees the same time of the last event; a
      // plain captured value would be counted separately in each copy.
      auto last = std::make_shared<std::chrono::steady_clock::time_point>();
      // Captures the session by reference, so the session has to outlive the run.
      auto progress = [&session, last](std::size_t done, std::size_t total) {
        const auto now = std::chrono::steady_clock::now();
        // The first call (0 done) and the last (done equals total) always pass; those between need
        // 100 ms since the last event sent. With 500 entries at 30 ms each, 0 is sent, 1 to 3 (30,
        // 60 and 90 ms) are dropped, and 4 (120 ms) is sent. The steady clock keeps this right
        // when the system time is changed.
        if (done < total && done != 0 && now - *last < std::chrono::milliseconds(100)) return;
        *last = now;
        session.emit("importProgress", {{"done", done}, {"total", total}});
      };
      const std::string fileName = job->read().fileName;
      zqr::bridge::settle(call, job->run(c, choices, progress),
                          [job, fileName](client::ImportOutcome o) { return outcomeJson(o, fileName); });
    });

SyncCommand cancelImport({.name = "cancelImport",
                          .summary = "Asks the running import to stop after the entry it is saving.",
                          .result = "null"},
                         [](const json&, CoreSession& s) -> json {
                           // No job means nothing to do, not an error. The job itself stays, so
                           // runImport can continue it later.
                           if (auto& job = s.service<ImportState>().job) job->cancel();
                           return nullptr;
                         });

SyncCommand closeImport({.name = "closeImport",
                         .summary = "Forgets the file read last (its decoded items are wiped); a running import is "
                                    "asked to stop first.",
                         .result = "null"},
                        [](const json&, CoreSession& s) -> json {
                          auto& state = s.service<ImportState>();
                          // Cancel has to come before the reset, since afterwards the state no
                          // longer has a way to reach the job.
                          if (state.job) state.job->cancel();
                          state.job.reset();  // a running import keeps its own reference until it ends
                          return nullptr;
                        });

AsyncCommand quickImport(
    {.name = "quickImport",
     .summary = "Quick import: a CSV or Bitwarden JSON file's items saved one after another into one vault, without "
                "the duplicate test; items saved before a failure stay.",
     .args = "{ vaultId: string; fileName: string; text: string }",
     .result = "{ saved: number; vaultName: string }",
     .errors = {"the importers' sentences", "Vault not found", "ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      // Cast so that the file's text can be wiped inside the call's own arguments below; this
      // command does not touch ImportState.
      auto& args = const_cast<json&>(call->args());
      auto c = zqr::bridge::unlockedClient(call->session());
      const auto vaultId = zqr::bridge::requireString(args, "vaultId");
      const auto fileName = zqr::bridge::requireString(args, "fileName");
      auto text = zqr::bridge::requireString(args, "text");
      // A reference to the string stored in the arguments, not a copy, so the wipe hits the
      // original. `text` has to be taken before this, because the original's content is gone
      // afterwards.
      auto& original = args["text"].get_ref<std::string&>();
      zqr::crypto::wipeMemory(original.data(), original.size());
      // The name is looked up before the import starts, because the completion receives only the
      // number saved. An unknown id gives an empty name here and does not stop the call; the id
      // still goes to client::quickImport.
      const auto vault = c->vaults().find(vaultId);
      const std::string vaultName = vault == c->vaults().end() ? std::string() : vault->second.name;
      zqr::bridge::settle(call, client::quickImport(c, vaultId, fileName, std::move(text)),
                          [vaultName](std::size_t saved) { return json{{"saved", saved}, {"vaultName", vaultName}}; });
    });

SyncCommand exportVault(
    {.name = "exportVault",
     .summary = "A vault's items (not those in Recently deleted) as plain CSV text with its file name, when the "
                "organisation allows exports and the vault grants `export`.",
     .args = "{ vaultId: string }",
     .result = "{ fileName: string; text: string; count: number }",
     .errors = {"Your administrator has turned off exports.", "You don’t have export permission in “{vault}”.",
                "Vault not found", "locked"}},
    [](const json& args, CoreSession& s) -> json {
      auto c = zqr::bridge::unlockedClient(s);
      // No permission is tested at this level; a refusal comes out of client::exportVault as an
      // exception.
      auto out = client::exportVault(*c, zqr::bridge::requireString(args, "vaultId"));
      return {{"fileName", out.fileName}, {"text", std::move(out.text)}, {"count", out.count}};
    });

}  // namespace
