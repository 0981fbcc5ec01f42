// zqr report [--check-breaches] [--json]: the security report over every item the
// account can see, optionally with the breach check (only digest prefixes are sent).
#include <algorithm>
#include <iostream>
#include <map>

#include "client_session.hpp"
#include "items/breach_check.hpp"
#include "items/health_report.hpp"
#include "items/text_util.hpp"

namespace zqr::cli {
namespace {

using client::Json;
using items::HealthIssue;
using items::HealthKind;

// Filled by the parser and then only read by runReport.
struct ReportArgs {
  bool checkBreaches = false;
  bool json = false;
  bool passwordStdin = false;
  std::string email;
};

// The words carry their own leading space: plural(1, " item", " items") gives "1 item", and 0
// gives "0 items".
std::string plural(int64_t n, const char* one, const char* many) { return std::to_string(n) + (n == 1 ? one : many); }

// One row per item with issues: worst severity first, then most issues, then title.
struct Row {
  // A row owns nothing: it points at an item held by the client and at issues inside the report,
  // so both must outlive it.
  const Json* item = nullptr;
  std::vector<const HealthIssue*> issues;
  // Relies on `issues` being non-empty and sorted worst first. rowsOf ensures both, as it adds an
  // issue to each row it creates and keeps the report's order.
  int worst() const { return issues.front()->sev; }
};

std::vector<Row> rowsOf(const items::HealthReport& report) {
  std::vector<Row> rows;
  // Maps an item's address to its position in `rows`. Positions are stored instead of pointers
  // because push_back may move the rows. Issues for items A, B, A give A position 0 and B position
  // 1; the third finds A again, leaving A with two issues and B with one.
  std::map<const Json*, size_t> index;
  for (const auto& issue : report.issues) {  // already worst first, so each row is too
    auto [it, fresh] = index.try_emplace(issue.item, rows.size());
    // A new key was given rows.size() as its position, so the row has to be appended right away or
    // the index would point past the end.
    if (fresh) rows.push_back({issue.item, {}});
    rows[it->second].issues.push_back(&issue);
  }
  // Severity and issue count sort downwards, titles upwards without regard to case. The sort is
  // stable, so rows equal in all three keep the order in which the report first named them.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.worst() != b.worst()) return a.worst() > b.worst();
    if (a.issues.size() != b.issues.size()) return a.issues.size() > b.issues.size();
    return items::text::toLower(items::textMember(*a.item, "title")) <
           items::text::toLower(items::textMember(*b.item, "title"));
  });
  return rows;
}

// Issues of other tones are still listed, but don't make their item count as one to fix.
bool needsFixing(const Row& row) {
  return std::any_of(row.issues.begin(), row.issues.end(),
                     [](const HealthIssue* i) { return i->tone == "red" || i->tone == "amber"; });
}

void printText(const items::HealthReport& report, bool breachesChecked) {
  const auto rows = rowsOf(report);
  // Counts items, not issues: an item with three red issues adds one. At zero the phrase is left
  // out of the score line.
  const auto toFix = std::count_if(rows.begin(), rows.end(), needsFixing);
  std::cout << "Security report\n";
  std::cout << "Score " << report.score << " of 100 · " << report.label;
  if (toFix) std::cout << " · " << plural(toFix, " item", " items") << " to fix";
  std::cout << "\n";
  // Without the breach check a dash is printed, because a 0 would read as "none found" when
  // nothing was looked up.
  std::cout << (breachesChecked ? std::to_string(report.count(HealthKind::breached)) : std::string("—"))
            << " breached · " << report.count(HealthKind::weak) << " weak · " << report.count(HealthKind::reused)
            << " reused · " << plural(report.checked, " password checked", " passwords checked") << "\n\n";
  // No rows can mean two things: passwords were checked and had no issues, or there were none to
  // check. The number checked decides which message appears.
  if (rows.empty()) {
    std::cout << (report.checked ? "Nothing to fix. Nice work." : "Add some logins to see how strong your passwords are.")
              << "\n";
    return;
  }
  for (const auto& row : rows) {
    std::cout << items::textMember(*row.item, "title") << "\n";
    for (const auto* issue : row.issues)
      std::cout << "  [" << items::healthKindName(issue->kind) << "] " << issue->detail << "\n";
  }
}

// Unlike the text form, this keeps a flat list of issues in the report's order, each with its item
// and vault id. `breachesChecked` lets a reader tell a breached count of 0 from a check that was
// not made.
Json reportJson(const items::HealthReport& report, bool breachesChecked) {
  Json counts = Json::object();
  // Walks the kinds by number, so HealthKind must run from 0 without gaps up to kHealthKindCount.
  // Kinds with no issues are written too, with a count of 0.
  for (size_t k = 0; k < items::kHealthKindCount; ++k) {
    const auto kind = static_cast<HealthKind>(k);
    counts[std::string(items::healthKindName(kind))] = report.count(kind);
  }
  Json issues = Json::array();
  for (const auto& i : report.issues)
    issues.push_back({{"kind", items::healthKindName(i.kind)},
                      {"sev", i.sev},
                      {"tone", i.tone},
                      {"itemId", items::textMember(*i.item, "id")},
                      {"title", items::textMember(*i.item, "title")},
                      {"vaultId", i.vaultId},
                      {"detail", i.detail}});
  return {{"score", report.score},     {"label", report.label},   {"checked", report.checked},
          {"breachesChecked", breachesChecked}, {"counts", std::move(counts)}, {"issues", std::move(issues)}};
}

// Collects the entries, looks up breaches if asked, builds one report from both and then prints it
// in one of the two forms.
void runReport(ClientSession& session, const ReportArgs& args) {
  auto& c = session.client();
  std::vector<items::HealthEntry> entries;
  // The entries point at the client's own items and do not copy them. The report's issues carry
  // such pointers on, so the client's items must stay as they are until printing is done.
  for (const auto* e : c.allItems()) entries.push_back({&e->item, e->vaultId});

  // Stays empty without --check-breaches, and the report is built from it either way.
  items::BreachCounts breaches;
  if (args.checkBreaches) {
    // Archived items are checked too; deleted ones are not.
    std::vector<items::HealthEntry> checked;
    // This filter narrows only the breach lookup; the health report below still gets the full list
    // of entries.
    for (const auto& e : entries)
      if (!items::isTrashed(*e.item)) checked.push_back(e);
    breaches = session.run(items::checkBreaches(c.api(), checked));
  }
  const auto report = items::buildHealthReport(entries, breaches, items::nowMs());

  if (args.json) {
    std::cout << reportJson(report, args.checkBreaches).dump(2) << "\n";
    return;
  }
  printText(report, args.checkBreaches);
  if (args.checkBreaches) {
    // Counts the lookup results with a number above zero, so this line speaks of passwords found
    // and not of items or issues.
    const auto found = std::count_if(breaches.begin(), breaches.end(), [](const auto& b) { return b.second > 0; });
    std::cout << "\n"
              << (found ? plural(found, " password", " passwords") + " found in known breaches"
                        : std::string("None of your passwords are in known breaches"))
              << "\n";
  }
}

CommandRegistration reg([](CLI::App& app, GlobalOptions& global) {
  auto args = std::make_shared<ReportArgs>();
  auto* cmd = app.add_subcommand("report", "Security report: breached, weak, reused and old passwords, and more");
  cmd->add_flag("--check-breaches", args->checkBreaches,
                "Also look each password up in known breaches (only the first 5 characters of its SHA-1 are sent)");
  cmd->add_flag("--json", args->json, "Print JSON");
  cmd->add_option("--email", args->email, "Which remembered account (default: the most recent)");
  addPasswordStdinFlag(cmd, args->passwordStdin);
  // The session must be unlocked before runReport, which reads the client's items straight away.
  cmd->callback([args, &global] {
    ClientSession session(global);
    SecretInput input(args->passwordStdin);
    session.unlock(input, args->email);
    runReport(session, *args);
  });
});

}  // namespace
}  // namespace zqr::cli
