/*
 * Checks the formats of generated identifiers and tokens and of the associated-data text. Random
 * parts are tested by shape, length and difference, the time part and the tags by exact value.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "crypto/encoding.hpp"
#include "crypto/ids.hpp"

using namespace zqr::crypto;

TEST(NewId, IsAVersion7UuidText) {
  // The 7 is the version digit; 8, 9, a or b carries the variant bits 10.
  const std::regex shape("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = newId();
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(NewId, CarriesTheTimeAndSortsByIt) {
  const std::int64_t ms = 0x0123456789ab;
  // The first 12 hex digits are the 48-bit millisecond time, 13 characters with the dash.
  EXPECT_EQ(newId(ms).substr(0, 13), "01234567-89ab");
  EXPECT_LT(newId(ms), newId(ms + 1));
  // Fixed-width hex makes text order follow time, whereas decimal "999" would sort after "1000".
  EXPECT_LT(newId(999), newId(1000));
  EXPECT_EQ(newId(0).substr(0, 13), "00000000-0000");
}

TEST(Tokens, LengthsAndAlphabets) {
  const std::string token = randomToken();
  // 43 unpadded Base64 characters hold 32 bytes.
  EXPECT_EQ(token.size(), 43u);
  EXPECT_EQ(token.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_EQ(fromBase64(randomToken(16)).size(), 16u);
  EXPECT_NE(randomToken(), randomToken());

  const std::string key = newIdempotencyKey();
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(DomainTag, BuildsTheAssociatedDataText) {
  const std::string accountId = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  EXPECT_EQ(decodeText(domainTag("account:" + accountId, 1)), "zqr|account:" + accountId + "|1");
  EXPECT_EQ(decodeText(domainTag("vault:v1", 3)), "zqr|vault:v1|3");
  EXPECT_EQ(decodeText(domainTag("item:x:details", 12)), "zqr|item:x:details|12");
}
