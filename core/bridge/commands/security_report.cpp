// The security report page and the organisation's health cards: the report over the held items
// (scores, counts, one row per item with issues) and the breach check, whose counts are kept
// here for the unlocked client until the next check or a lock.
#include <algorithm>

#include "bridge/client_holder.hpp"
#include "client/collation.hpp"
#include "items/item.hpp"

namespace {
using nlohmann::json;
using zqr::bridge::AsyncCommand;
using zqr::bridge::Call;
using zqr::bridge::CoreSession;
using zqr::bridge::holder;
using zqr::bridge::SyncCommand;
using zqr::bridge::TypeRegistration;
using zqr::items::HealthIssue;
using zqr::items::HealthKind;
namespace client = zqr::client;

// The last check's counts, for the client that ran it (a lock makes a new client).
struct BreachState {
  // Weak, so that kept counts do not hold a locked client in memory. Once that client is gone,
  // lock() gives null, which differs from any live client.
  std::weak_ptr<client::VaultClient> owner;
  // Keyed by item id. An item that was looked up and not found stays in with 0, so the size is the
  // number of items checked.
  zqr::items::BreachCounts counts;
  // Kept apart from the counts because a check over no items leaves them empty and has still been
  // done.
  bool checked = false;
  // Belongs to the session, not to one client, and countsFor leaves it alone: a check started
  // before a lock still holds off a second one until it ends.
  bool running = false;

  // Gives the counts for this client, first dropping those of another one. Call it before reading
  // `checked`, which it may reset. The pointer is not null and points into this object.
  zqr::items::BreachCounts* countsFor(const std::shared_ptr<client::VaultClient>& c) {
    if (owner.lock() != c) {
      owner = c;
      counts.clear();
      checked = false;
    }
    return &counts;
  }
};

TypeRegistration issueType({.name = "HealthIssueView",
                            .ts = "{ kind: string; sev: number; tone: 'red' | 'amber' | 'blue' | 'gray' | 'green'; "
                                  "detail: string }"});
TypeRegistration rowType({.name = "HealthRow",
                          .ts = "{ itemId: string; vaultId: string; title: string; row: ItemRow | null; "
                                "issues: HealthIssueView[]; fix: boolean }"});
TypeRegistration reportType(
    {.name = "HealthReportView",
     .ts = "{ version: number; score: number; label: string; checked: number; breachChecked: boolean; "
           "counts: Record<string, number>; kinds: { kind: string; count: number }[]; total: number; toFix: number; "
           "rows: HealthRow[] }"});

// The other tones only inform. Both the report's toFix and a row's fix go through here, so they
// follow the same rule.
bool needsFixing(std::string_view tone) { return tone == "red" || tone == "amber"; }

// Borrows from the report: the issue pointers point into its list, so a Row must not outlive the
// report it was made from.
struct Row {
  const zqr::items::Item* item;
  std::string vaultId;
  std::vector<const HealthIssue*> issues;  // worst first, as the report lists them
};

// Worst severity first, then the most issues, then the title in locale order.
std::vector<Row> rowsOf(const zqr::items::HealthReport& report, std::optional<HealthKind> kind) {
  std::vector<Row> rows;
  // Holds positions, not pointers, because push_back may move the rows to new memory.
  std::unordered_map<const zqr::items::Item*, std::size_t> index;
  for (const auto& issue : report.issues) {
    if (kind && issue.kind != *kind) continue;
    // rows.size() is the place the new row is about to take. For issues of items A, B, A the first
    // two get 0 and 1; the third finds 0 already there, so A ends up with two issues in one row.
    auto [it, fresh] = index.try_emplace(issue.item, rows.size());
    if (fresh) rows.push_back({issue.item, issue.vaultId, {}});
    rows[it->second].issues.push_back(&issue);
  }
  // front() is valid because a row is made only together with its first issue, and it is the worst
  // one because the report lists issues worst first. Rows that tie on all three tests keep the
  // report's order.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.issues.front()->sev != b.issues.front()->sev) return a.issues.front()->sev > b.issues.front()->sev;
    if (a.issues.size() != b.issues.size()) return a.issues.size() > b.issues.size();
    return client::compareNames(zqr::items::textMember(*a.item, "title"), zqr::items::textMember(*b.item, "title")) < 0;
  });
  return rows;
}

// Compares with the same names reportView sends out, so a kind from the report can be passed back
// as a filter. An unknown name throws; this function does not answer with an empty optional.
std::optional<HealthKind> kindNamed(const std::string& name) {
  for (std::size_t k = 0; k < zqr::items::kHealthKindCount; ++k)
    if (zqr::items::healthKindName(static_cast<HealthKind>(k)) == name) return static_cast<HealthKind>(k);
  throw zqr::bridge::badArguments("Unknown issue kind: " + name);
}

json reportView(zqr::bridge::ClientHolder& h, const zqr::items::HealthReport& report, bool breachChecked,
                std::optional<HealthKind> kind, bool withRows) {
  json counts = json::object(), kinds = json::array();
  for (std::size_t k = 0; k < zqr::items::kHealthKindCount; ++k) {
    const auto each = static_cast<HealthKind>(k);
    const std::string name(zqr::items::healthKindName(each));
    // Every kind gets an entry in `counts`, zeros included, while `kinds` lists only those that
    // have issues, in enum order.
    counts[name] = report.count(each);
    if (report.count(each)) kinds.push_back({{"kind", name}, {"count", report.count(each)}});
  }
  // Built without the filter, so toFix stays the same whichever kind the page shows. It counts
  // items where `total` counts issues: one item with a red, an amber and a gray issue adds 1 to
  // toFix and 3 to total.
  const auto allRows = rowsOf(report, std::nullopt);
  const auto toFix = std::count_if(allRows.begin(), allRows.end(), [](const Row& r) {
    return std::any_of(r.issues.begin(), r.issues.end(), [](const HealthIssue* i) { return needsFixing(i->tone); });
  });
  json rows = json::array();
  if (withRows) {
    auto& index = h.index();
    for (const auto& r : kind ? rowsOf(report, kind) : allRows) {
      json issues = json::array();
      bool fix = false;
      for (const auto* i : r.issues) {
        // Looks at the listed issues alone. Under a filter for a gray kind a row can say false
        // although the item counts in toFix through a red issue of another kind.
        fix = fix || needsFixing(i->tone);
        issues.push_back({{"kind", zqr::items::healthKindName(i->kind)}, {"sev", i->sev}, {"tone", i->tone},
                          {"detail", i->detail}});
      }
      const std::string id(zqr::items::textMember(*r.item, "id"));
      // An item without an index entry is still listed, with its id and title and a null row.
      const auto* prepared = index.find(id);
      rows.push_back({{"itemId", id},
                      {"vaultId", r.vaultId},
                      {"title", zqr::items::textMember(*r.item, "title")},
                      {"row", prepared ? prepared->row : json(nullptr)},
                      {"issues", std::move(issues)},
                      {"fix", fix}});
    }
  }
  return {{"version", h.client().version()},
          {"score", report.score},
          {"label", report.label},
          {"checked", report.checked},
          {"breachChecked", breachChecked},
          {"counts", std::move(counts)},
          {"kinds", std::move(kinds)},
          {"total", report.issues.size()},
          {"toFix", toFix},
          {"rows", std::move(rows)}};
}

SyncCommand healthReport(
    {.name = "healthReport",
     .summary = "The security report over every held item with the last breach check's counts: score, label, "
                "counts per kind, the kinds that have issues, and one row per item with issues (only issues of "
                "`kind` when given). With `vaultIds` (the organisation's shared vaults) only their items count and "
                "no breach counts are used; `rows: false` leaves the rows out.",
     .args = "{ kind?: string; vaultIds?: string[]; rows?: boolean }",
     .result = "HealthReportView",
     .errors = {"locked", "bad_arguments"}},
    [](const json& args, CoreSession& s) -> json {
      auto c = zqr::bridge::unlockedClient(s);
      auto& h = holder(s);
      std::optional<HealthKind> kind;
      if (auto k = zqr::bridge::optionalString(args, "kind")) kind = kindNamed(*k);
      bool withRows = true;
      // Just a real true or false changes this; a missing value, null or the text "false" leaves
      // the rows in.
      if (auto r = args.find("rows"); r != args.end() && r->is_boolean()) withRows = r->get<bool>();
      // Null counts as not given, but an empty list does not: [] still takes this branch.
      if (auto v = args.find("vaultIds"); v != args.end() && !v->is_null()) {
        if (!v->is_array()) throw zqr::bridge::badArguments("vaultIds must be a list");
        std::vector<std::string> vaults;
        for (const auto& id : *v) {
          if (!id.is_string()) throw zqr::bridge::badArguments("vaultIds must be texts");
          vaults.push_back(id.get<std::string>());
        }
        // The empty counts go together with the false passed below, which tells the UI that this
        // report knows nothing of breaches.
        const auto report = c->healthReport({}, &vaults);
        return reportView(h, report, false, kind, withRows);
      }
      auto& state = s.service<BreachState>();
      // Has to run before state.checked is read below: after a lock it clears both the counts and
      // that flag.
      const auto* counts = state.countsFor(c);
      const auto report = c->healthReport(*counts);
      return reportView(h, report, state.checked, kind, withRows);
    });

AsyncCommand checkBreaches(
    {.name = "checkBreaches",
     .summary = "Looks every non-deleted item's password up in known breaches (only the first 5 characters of its "
                "SHA-1 digest are sent, one request at a time) and keeps the counts for `healthReport`; answers how "
                "many items were found and how many were checked. A failure keeps the previous counts.",
     .result = "{ found: number; checked: number }",
     .errors = {"ApiError", "locked", "A breach check is already running.",
                "Breach data isn’t available on this service."}},
    [](std::shared_ptr<Call> call) {
      auto c = zqr::bridge::unlockedClient(call->session());
      auto& state = call->session().service<BreachState>();
      if (state.running) throw std::runtime_error("A breach check is already running.");
      // Set before the work is started, so a second call made while requests are under way is
      // turned down.
      state.running = true;
      asio::co_spawn(call->session().thread().context(), c->checkBreaches(),
                     [call, c, &state](std::exception_ptr error, zqr::items::BreachCounts counts) {
                       // Cleared first, on success and failure alike; otherwise one failed check
                       // would block all later ones in this session.
                       state.running = false;
                       if (error) return call->reject(error);
                       // Counts of a: 0, b: 12 and c: 3 give found 2 and checked 3.
                       std::size_t found = 0;
                       for (const auto& [id, n] : counts)
                         if (n > 0) ++found;
                       // Read before the move on the next line, which leaves the map's contents
                       // unspecified.
                       const std::size_t checked = counts.size();
                       *state.countsFor(c) = std::move(counts);
                       // Must follow countsFor, which sets it to false when the owner changes. If
                       // the vault was locked meanwhile, the counts are filed under the old
                       // client, and the next healthReport with a new client drops them.
                       state.checked = true;
                       c->emit();  // the report page reads again
                       call->resolve({{"found", found}, {"checked", checked}});
                     });
    });

}  // namespace
