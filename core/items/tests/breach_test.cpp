/*
 * Tests the breach check from hashing to the final counts. Passwords become SHA-1 digests, digests
 * are split into a 5-character prefix to query and a 35-character suffix to look up, and range
 * answers are turned back into counts per item.
 */
#include <gtest/gtest.h>

#include "items/breach.hpp"
#include "test_support.hpp"

namespace zqr::items {
namespace {

TEST(Sha1Hex, UpperCaseDigestOfUtf8) {
  EXPECT_EQ(sha1Hex("password"), "5B471832015FA1C0345C6DCA049587F81D97175B");
  EXPECT_EQ(sha1Hex(""), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
  EXPECT_EQ(sha1Hex("\u00E9"), "BF15BE717AC1B080B4F1C456692825891FF5073D");  // the UTF-8 bytes
}

TEST(BreachCount, FirstMatchingLineLeadingDigits) {
  // The repeated suffix shows that the first line wins (3861493, not 5). The later lines cover
  // digits followed by letters, which give 12, and a count without digits or a missing colon,
  // which both give 0.
  const std::string range =
      "0018A45C4D1DEF81644B54AB7F969B88D65:1\r\n"
      "1E4C9B93F3F0682250B6CF8331B7EE68FD8:3861493\r\n"
      "1E4C9B93F3F0682250B6CF8331B7EE68FD8:5\r\n"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA:12abc\n"
      "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB:x\n"
      "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC";
  EXPECT_EQ(breachCount(range, "1E4C9B93F3F0682250B6CF8331B7EE68FD8"), 3861493);
  EXPECT_EQ(breachCount(range, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), 12);
  EXPECT_EQ(breachCount(range, "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"), 0);
  EXPECT_EQ(breachCount(range, "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC"), 0);
  EXPECT_EQ(breachCount(range, "DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD"), 0);
  EXPECT_EQ(breachCount("", "1E4C9"), 0);
}

TEST(BreachQueries, OnlyPrefixesGroupedInFirstSeenOrder) {
  using testing::login;
  Item card = blankItem("card", "acct", "card", testing::kNow);
  card["fields"] = {{"number", "4111"}};  // no generated field: not examined
  std::vector<Item> items = {login("a", "A", "password"), login("b", "B", "hunter2"), login("c", "C", "password"),
                             login("d", "D", ""), card};
  items[1]["archived"] = true;  // archived items are checked too
  std::vector<HealthEntry> entries;
  // Each entry points into items, so that vector must be complete before this loop; growing it
  // later could leave the pointers dangling.
  for (const auto& i : items) entries.push_back({&i, "v"});

  const auto queries = breachQueries(entries);
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_EQ(queries[0].prefix, "5BAA6");
  ASSERT_EQ(queries[0].members.size(), 2u);
  EXPECT_EQ(queries[0].members[1].itemId, "c");
  EXPECT_EQ(queries[0].members[0].suffix, "1E4C9B93F3F0682250B6CF8331B7EE68FD8");
  EXPECT_EQ(queries[1].prefix, sha1Hex("hunter2").substr(0, 5));

  BreachCounts counts;
  // One answer serves both items that share "password". The empty answer still records 0 for "b",
  // whereas "d" with its empty password and the card do not appear at all.
  applyBreachRange(queries[0], "1E4C9B93F3F0682250B6CF8331B7EE68FD8:10\n", counts);
  applyBreachRange(queries[1], "", counts);
  EXPECT_EQ(counts, (BreachCounts{{"a", 10}, {"c", 10}, {"b", 0}}));
}

}  // namespace
}  // namespace zqr::items
