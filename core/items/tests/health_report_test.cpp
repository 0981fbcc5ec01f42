/*
 * Builds items in memory, runs them through buildHealthReport and compares the kinds, order and
 * wording of the issues and the score. reportOf wraps the items as entries of one vault, and
 * kindsOf turns the issues into names, so comparing a full list also catches unexpected issues.
 * The report points at the items, which is why tests that read an issue's item keep the items in a
 * named vector.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <set>

#include "items/health_report.hpp"
#include "items/site_lists.hpp"
#include "test_support.hpp"

namespace zqr::items {
namespace {

using nlohmann::json;
using testing::kNow;
using testing::login;

// Strong enough to raise no Weak issue. Tests that need distinct passwords append a character,
// since sharing this one counts as reuse.
constexpr const char* kStrong = "aB3$dE5^gH7*jK9-mN2_";  // about 131 bits

// The entries point at the elements of items. When a caller passes a braced list, those items are
// gone after the statement, and only the report's own text and numbers may be read.
HealthReport reportOf(const std::vector<Item>& items, const BreachCounts& breaches = {}, int64_t now = kNow) {
  std::vector<HealthEntry> entries;
  for (const auto& item : items) entries.push_back({&item, "v1"});
  return buildHealthReport(entries, breaches, now);
}

std::vector<std::string> kindsOf(const HealthReport& r) {
  std::vector<std::string> out;
  for (const auto& i : r.issues) out.emplace_back(healthKindName(i.kind));
  return out;
}

// The report points into the items: keep them alive while it is read.
// Local midnight of a calendar day, the way expiry months are counted.
int64_t localMidnight(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  // Lets mktime work out whether daylight saving time applies on that day.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm)) * 1000;
}

TEST(HealthReport, NoPasswordsScoresFullMarks) {
  const auto r = reportOf({});
  EXPECT_EQ(r.score, 100);
  EXPECT_EQ(r.label, "Excellent");
  EXPECT_EQ(r.checked, 0);
}

TEST(HealthReport, OneWeakLoginIsGood) {
  const auto r = reportOf({login("1", "Mail", "password")});
  EXPECT_EQ(kindsOf(r), (std::vector<std::string>{"Weak"}));
  EXPECT_EQ(r.issues[0].detail, "About 2 bits. Easy to guess.");
  EXPECT_EQ(r.issues[0].tone, "amber");
  EXPECT_EQ(r.issues[0].sev, 3);
  EXPECT_EQ(r.score, 80);  // P = 8, N = 1: 100 − 800 / 40
  EXPECT_EQ(r.label, "Good");
}

TEST(HealthReport, TenLoginsSharingAStrongPasswordAreFair) {
  std::vector<Item> items;
  for (int i = 0; i < 10; ++i) items.push_back(login(std::to_string(i), "Site " + std::to_string(i), kStrong));
  const auto r = reportOf(items);
  ASSERT_EQ(r.issues.size(), 10u);
  EXPECT_EQ(r.count(HealthKind::reused), 10);
  // Names three of the others and leaves out the item itself, so Site 4 lists Sites 0 to 2.
  EXPECT_EQ(r.issues[0].detail, "Same password as Site 1, Site 2, Site 3.");
  EXPECT_EQ(r.issues[4].detail, "Same password as Site 0, Site 1, Site 2.");
  EXPECT_EQ(r.score, 50);  // P = 60, N = 10: 100 − 6000 / 120
  EXPECT_EQ(r.label, "Fair");
}

TEST(HealthReport, BreachedOldAndSortedBySeverity) {
  Item old = login("a", "Old", kStrong + std::string("x"));
  // A year counts as 365 × 86,400,000 = 31,536,000,000 ms, so this is one millisecond past it.
  old["pwChanged"] = kNow - 31'536'000'001;
  Item recent = login("b", "Recent", kStrong + std::string("y"));
  recent["pwChanged"] = kNow - 31'536'000'000;  // exactly a year: not yet old
  Item createdLongAgo = login("c", "Created", kStrong + std::string("z"));
  // Without a change time the age is taken from created, here 400 days back.
  createdLongAgo["pwChanged"] = 0;
  createdLongAgo["created"] = kNow - 400LL * 86'400'000;
  const std::vector<Item> items = {old, recent, createdLongAgo};
  // A count of 0 raises no breach issue, so a is only old, while c is both breached and old.
  const auto r = reportOf(items, {{"b", 1234567}, {"a", 0}, {"c", 1}});
  EXPECT_EQ(kindsOf(r), (std::vector<std::string>{"Breached", "Breached", "Old", "Old"}));
  EXPECT_EQ(r.issues[0].detail, "This password appears 1,234,567 times in known data breaches. Change it now.");
  EXPECT_EQ(r.issues[1].detail, "This password appears 1 time in known data breaches. Change it now.");
  EXPECT_EQ(textMember(*r.issues[2].item, "id"), "a");  // equal severities keep their order
  EXPECT_EQ(r.issues[2].detail, "Not changed in over a year.");
  // P = 2 × 15 + 2 × 2 = 34, N = 3: 100 − 3400 / 40 = 15
  EXPECT_EQ(r.score, 15);
  EXPECT_EQ(r.label, "Needs work");
}

TEST(HealthReport, ArchivedAndDeletedItemsRaiseNothing) {
  Item archived = login("1", "A", "password");
  archived["archived"] = true;
  Item deleted = login("2", "D", "password");
  deleted["trashed"] = kNow;
  const auto r = reportOf({archived, deleted});
  EXPECT_TRUE(r.issues.empty());
  EXPECT_EQ(r.checked, 0);
  EXPECT_EQ(r.score, 100);
}

// A listed site matches the host itself or a subdomain after a dot, and the http scheme is
// recognised in upper case too. The strong password raises nothing, so the expected lists hold the
// website issues alone.
TEST(HealthReport, WebsiteHints) {
  struct Case {
    const char* url;
    std::vector<std::string> kinds;
  };
  const Case cases[] = {
      {"https://github.com/login", {"Two-factor available", "Passkey available"}},
      {"https://gist.github.com", {"Two-factor available", "Passkey available"}},  // subdomain
      {"https://notgithub.com", {}},                                               // same letters, no dot
      {"https://slack.com", {"Two-factor available"}},
      {"HTTP://intranet.example", {"Unsecured website"}},
      {"http://www.paypal.com", {"Two-factor available", "Unsecured website", "Passkey available"}},
  };
  for (const auto& c : cases) {
    const auto r = reportOf({login("1", "x", kStrong, c.url)});
    EXPECT_EQ(kindsOf(r), c.kinds) << c.url;
  }
  const auto r = reportOf({login("1", "x", kStrong, "https://www.github.com")});
  EXPECT_EQ(r.issues[0].detail, "github.com supports two-factor sign-in. Add its one-time code here.");
  EXPECT_EQ(r.issues[1].detail, "github.com lets you sign in with a passkey instead of a password.");
  EXPECT_EQ(r.issues[1].tone, "green");
}

TEST(HealthReport, OneTimeCodeInACustomFieldSilencesTheTwoFactorHint) {
  Item item = login("1", "x", kStrong, "https://gitlab.com");
  item["custom"] = json::array({{{"label", "2FA"}, {"type", "otp"}, {"value", "JBSWY3DPEHPK3PXP"}}});
  EXPECT_EQ(reportOf({item}).count(HealthKind::twoFactor), 0);
}

TEST(HealthReport, UnsecuredMoreWebsitesAndOtherTypes) {
  Item item = login("1", "x", kStrong, "https://ok.example");
  // The main address uses https, so the one issue comes from the second address here.
  item["urls"] = {"https://fine.example", "http://plain.example"};
  EXPECT_EQ(kindsOf(reportOf({item})), (std::vector<std::string>{"Unsecured website"}));
  Item server = blankItem("server", "acct", "s", kNow);
  server["fields"] = {{"url", "http://admin.example"}};
  EXPECT_EQ(reportOf({server}).issues[0].detail,
            "Uses http://, so the password can be read in transit. Use https:// if the site supports it.");
}

TEST(HealthReport, ExpiryOfDocumentsAndCards) {
  // On 2026-03-31 (local), March 2026 is the last valid day; February has expired.
  const int64_t now = localMidnight(2026, 3, 31) + 12 * 3'600'000;
  auto doc = [](const char* type, const char* key, const char* value) {
    Item item = blankItem(type, "acct", type, kNow);
    item["fields"] = {{key, value}};
    return item;
  };
  // The month may be written as MM/YYYY, YYYY-MM or MM/YY. A document is valid through the last
  // day of its month: 04/26 lasts to 30 April, 30 days from 31 March. 12/2030 is too far off to
  // report, and soon is no date and raises nothing.
  const std::vector<Item> items = {doc("passport", "expiry", "03/2026"), doc("passport", "expiry", "2026-02"),
                                   doc("card", "expiry", "04/26"), doc("driver", "expiry", "12/2030"),
                                   doc("membership", "expiry", "soon")};
  const auto r = reportOf(items, {}, now);
  // The expired passport is second in the input but first in the report, ahead of the two that are
  // still valid.
  EXPECT_EQ(kindsOf(r), (std::vector<std::string>{"Expired", "Expiring", "Expiring"}));
  EXPECT_EQ(r.issues[0].detail, "Passport has expired.");
  EXPECT_EQ(r.issues[1].detail, "Passport expires in 0 days.");
  EXPECT_EQ(r.issues[2].detail, "Credit card expires in 30 days.");
  EXPECT_EQ(r.checked, 0);
  EXPECT_EQ(r.score, 100);  // no passwords: the score ignores documents
}

TEST(HealthReport, DuplicatesGroupByTitleUsernameAndHost) {
  const std::vector<Item> items = {
      login("1", "Mail", kStrong + std::string("1"), "https://www.mail.example/a", "Ana"),
      login("2", " mail ", kStrong + std::string("2"), "https://mail.example/b", "ana"),
      login("3", "Mail", kStrong + std::string("3"), "https://mail.example", "bob")};
  const auto r = reportOf(items);
  ASSERT_EQ(kindsOf(r), (std::vector<std::string>{"Duplicate"}));
  EXPECT_EQ(r.issues[0].detail, "2 items share this title, username and website.");
  EXPECT_EQ(textMember(*r.issues[0].item, "id"), "1");
  EXPECT_EQ(r.issues[0].vaultId, "v1");
}

// The divisor is 40 for one password and 120 for ten, so 100 − 100 / 40 and 100 − 300 / 120 both
// give 97.5. The labels change at 85, 70 and 50, and both sides of each limit are tested.
TEST(HealthScore, RoundsHalvesUpAndStopsAtZero) {
  EXPECT_EQ(healthScore(0, 5), 100);
  EXPECT_EQ(healthScore(1, 1), 98);    // 97.5 rounds up
  EXPECT_EQ(healthScore(3, 10), 98);   // 97.5
  EXPECT_EQ(healthScore(100, 1), 0);   // −150 stops at 0
  EXPECT_EQ(healthLabel(85), "Excellent");
  EXPECT_EQ(healthLabel(84), "Good");
  EXPECT_EQ(healthLabel(70), "Good");
  EXPECT_EQ(healthLabel(69), "Fair");
  EXPECT_EQ(healthLabel(50), "Fair");
  EXPECT_EQ(healthLabel(49), "Needs work");
}

TEST(SiteLists, SizesAndPasskeySitesOfferTwoFactor) {
  EXPECT_EQ(twoFactorSites().size(), 58u);
  EXPECT_EQ(passkeySites().size(), 13u);
  // A set drops repeats, so an equal size proves that no site is listed twice.
  const std::set<std::string_view> unique(twoFactorSites().begin(), twoFactorSites().end());
  EXPECT_EQ(unique.size(), 58u);
  for (auto site : passkeySites()) EXPECT_TRUE(unique.contains(site)) << site;
}

}  // namespace
}  // namespace zqr::items
