/*
 * Builds the security report in two passes over the entries after a first loop that groups them.
 * That loop skips items that are not live and indexes the rest by password and, for logins, by
 * title, username and host. The first pass judges items with a password, the second all live
 * items, and both report through IssueList, which keeps the issues and the counts in step. The
 * issues are then sorted by severity, and the counts, weighted by the penalties in kKinds, become
 * the score.
 */
#include "items/health_report.hpp"

#include <algorithm>

#include "items/expiry.hpp"
#include "items/item_types.hpp"
#include "items/links.hpp"
#include "items/site_lists.hpp"
#include "items/strength.hpp"
#include "items/text_util.hpp"

namespace zqr::items {
namespace {

struct KindInfo {
  std::string_view name;
  int sev;
  std::string_view tone;
  int penalty;
};

// Indexed by the value of HealthKind, so the rows must keep the order of the enum.
constexpr std::array<KindInfo, kHealthKindCount> kKinds = {{
    {"Breached", 4, "red", 15},
    {"Weak", 3, "amber", 8},
    {"Reused", 3, "amber", 6},
    {"Expired", 3, "red", 4},
    {"Unsecured website", 2, "amber", 4},
    {"Two-factor available", 2, "blue", 3},
    {"Old", 1, "blue", 2},
    {"Expiring", 1, "amber", 1},
    {"Duplicate", 1, "gray", 1},
    {"Passkey available", 0, "green", 0},
}};

// 365 days in milliseconds.
constexpr int64_t kYearMs = 31'536'000'000;

const KindInfo& info(HealthKind kind) { return kKinds[static_cast<size_t>(kind)]; }

// The count with thousands separators, as the interface's English locale writes it.
std::string groupedDigits(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left, this one included, are a multiple of
    // three: 1234567 gets one with 6 left and one with 3 left, giving 1,234,567.
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

// Returns 0 when the member is absent or not a number, which buildHealthReport takes as unknown. A
// fractional value loses its fraction.
int64_t timeMember(const Item& item, std::string_view key) {
  auto it = item.find(key);
  if (it == item.end() || !it->is_number()) return 0;
  return it->is_number_float() ? static_cast<int64_t>(it->get<double>()) : it->get<int64_t>();
}

bool startsWithHttp(std::string_view s) {
  if (s.size() < 7) return false;
  return text::toLower(s.substr(0, 7)) == "http://";
}

bool hasUnsecuredWebsite(const Item& item) {
  if (startsWithHttp(fieldValue(item, "url"))) return true;
  if (auto urls = item.find("urls"); urls != item.end() && urls->is_array()) {
    for (const auto& u : *urls)
      if (u.is_string() && startsWithHttp(u.get_ref<const std::string&>())) return true;
  }
  return false;
}

class IssueList {
 public:
  explicit IssueList(HealthReport& report) : report_(report) {}
  void raise(HealthKind kind, const HealthEntry& entry, std::string detail) {
    const KindInfo& k = info(kind);
    report_.issues.push_back({k.sev, kind, k.tone, entry.item, entry.vaultId, std::move(detail)});
    ++report_.counts[static_cast<size_t>(kind)];
  }

 private:
  HealthReport& report_;
};

}  // namespace

std::string_view healthKindName(HealthKind kind) { return info(kind).name; }
int healthSeverity(HealthKind kind) { return info(kind).sev; }
std::string_view healthTone(HealthKind kind) { return info(kind).tone; }
int healthPenalty(HealthKind kind) { return info(kind).penalty; }

std::string_view healthLabel(int score) {
  if (score >= 85) return "Excellent";
  if (score >= 70) return "Good";
  if (score >= 50) return "Fair";
  return "Needs work";
}

int healthScore(int64_t penalty, int64_t passwords) {
  // Without passwords the score is 100, whatever the other issues would cost.
  if (passwords == 0) return 100;
  // The floor of 40 softens the score of small collections. One password with a penalty of 15
  // gives d = 40 and 5040 / 80 = 63; ten passwords with the same penalty give d = 120 and 21120 /
  // 240 = 88.
  const int64_t d = std::max<int64_t>(12 * passwords, 40);
  // 100 − 100P/d rounded half up, in integers: floor((200d − 200P + d) / 2d).
  const int64_t numerator = 200 * d - 200 * penalty + d;
  // Integer division rounds toward zero, not down, so a negative numerator is settled before
  // dividing.
  if (numerator < 0) return 0;
  return static_cast<int>(std::min<int64_t>(numerator / (2 * d), 100));
}

HealthReport buildHealthReport(std::span<const HealthEntry> entries, const BreachCounts& breaches, int64_t now) {
  HealthReport report;
  IssueList issues(report);

  std::vector<size_t> live;
  std::vector<size_t> withPassword;
  // The keys are views of the passwords, not copies, so the items must not change while the map is
  // in use.
  std::unordered_map<std::string_view, std::vector<size_t>> reuse;
  std::unordered_map<std::string, std::vector<size_t>> duplicates;
  std::vector<std::string> duplicateKey(entries.size());
  std::vector<std::string> loginHost(entries.size());  // parsing a website is the costly part; once per login
  for (size_t i = 0; i < entries.size(); ++i) {
    const Item& item = *entries[i].item;
    if (!isLive(item)) continue;
    live.push_back(i);
    if (auto pw = primaryPassword(item); !pw.empty()) {
      withPassword.push_back(i);
      reuse[pw].push_back(i);
    }
    if (textMember(item, "type") == "login") {
      // Case and outer spaces do not tell logins apart: title " Mail " with username "Ann" starts
      // the key "mail|ann|", and the host completes it. Only the host of the website counts, not
      // its path.
      std::string key = text::toLower(text::trim(textMember(item, "title")));
      key += '|';
      key += text::toLower(fieldValue(item, "username"));
      key += '|';
      loginHost[i] = hostOf(fieldValue(item, "url"));
      key += loginHost[i];
      duplicates[key].push_back(i);
      duplicateKey[i] = std::move(key);
    }
  }
  report.checked = static_cast<int>(withPassword.size());

  for (size_t i : withPassword) {
    const HealthEntry& entry = entries[i];
    const Item& item = *entry.item;
    const std::string_view pw = primaryPassword(item);
    if (auto hit = breaches.find(std::string(textMember(item, "id"))); hit != breaches.end() && hit->second > 0)
      issues.raise(HealthKind::breached, entry,
                   "This password appears " + groupedDigits(hit->second) + (hit->second == 1 ? " time" : " times") +
                       " in known data breaches. Change it now.");
    if (const Strength s = estimateStrength(pw); s.lvl <= 1)
      issues.raise(HealthKind::weak, entry, "About " + std::to_string(s.bits) + " bits. Easy to guess.");
    // The group includes this item, so a size of 2 means one other. Each member gets its own
    // issue, and the text names at most three of the others.
    if (const auto& group = reuse[pw]; group.size() > 1) {
      std::string detail = "Same password as ";
      int named = 0;
      for (size_t other : group) {
        if (other == i) continue;
        if (named) detail += ", ";
        detail += textMember(*entries[other].item, "title");
        if (++named == 3) break;
      }
      issues.raise(HealthKind::reused, entry, detail + ".");
    }
    // An item with neither time counts as changed now, so an unknown age never makes it old.
    int64_t changed = timeMember(item, "pwChanged");
    if (changed == 0) changed = timeMember(item, "created");
    if (changed == 0) changed = now;
    if (now - changed > kYearMs) issues.raise(HealthKind::old, entry, "Not changed in over a year.");
  }

  for (size_t i : live) {
    const HealthEntry& entry = entries[i];
    const Item& item = *entry.item;
    const std::string_view type = textMember(item, "type");
    const bool login = type == "login";
    const std::string& host = loginHost[i];
    if (login && !host.empty() && hostOnList(host, twoFactorSites()) && otpSecrets(item).empty())
      issues.raise(HealthKind::twoFactor, entry, host + " supports two-factor sign-in. Add its one-time code here.");
    if (hasUnsecuredWebsite(item))
      issues.raise(HealthKind::unsecuredWebsite, entry,
                   "Uses http://, so the password can be read in transit. Use https:// if the site supports it.");
    // Each expiry field is judged by itself, so an item with two can raise two issues. Text that
    // yields no day count is passed over.
    for (const FieldDef& def : typeFields(type)) {
      if (!def.expiry) continue;
      const std::string_view value = fieldValue(item, def.k);
      if (value.empty()) continue;
      const auto days = daysUntilExpiry(value, now);
      if (!days) continue;
      const std::string_view label = itemType(type).label;
      // -1 is expired, 0 to 59 is expiring, and 60 or more raises nothing.
      if (*days < 0)
        issues.raise(HealthKind::expired, entry, std::string(label) + " has expired.");
      else if (*days < 60)
        issues.raise(HealthKind::expiring, entry,
                     std::string(label) + " expires in " + std::to_string(*days) + (*days == 1 ? " day." : " days."));
    }
    if (login) {
      const auto& group = duplicates[duplicateKey[i]];
      // Only the first login of a group raises the issue, so three copies cost one penalty; reused
      // passwords, by contrast, cost one per item.
      if (group.size() > 1 && group.front() == i)
        issues.raise(HealthKind::duplicate, entry,
                     std::to_string(group.size()) + " items share this title, username and website.");
      if (!host.empty() && hostOnList(host, passkeySites()))
        issues.raise(HealthKind::passkey, entry, host + " lets you sign in with a passkey instead of a password.");
    }
  }

  // The stable sort keeps equal severities in the order they were raised.
  std::stable_sort(report.issues.begin(), report.issues.end(),
                   [](const HealthIssue& a, const HealthIssue& b) { return a.sev > b.sev; });
  int64_t penalty = 0;
  // Two items sharing a password, with no other issue, cost 2 × 6 = 12; over d = 40 that scores
  // 70, "Good".
  for (size_t k = 0; k < kHealthKindCount; ++k) penalty += int64_t{kKinds[k].penalty} * report.counts[k];
  report.score = healthScore(penalty, static_cast<int64_t>(withPassword.size()));
  report.label = healthLabel(report.score);
  return report;
}

}  // namespace zqr::items
