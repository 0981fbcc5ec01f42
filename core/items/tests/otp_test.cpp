/*
 * Tests one-time passwords in the steps a code passes through: reading a link or bare secret,
 * decoding the secret to key bytes, computing the code for a moment, and formatting it for
 * display. Reference codes from the RFC cover the computation for three hash algorithms. The other
 * tests fix how lenient each step is and where it gives up. Times passed to totpCode are in
 * milliseconds, while periods and remaining time are in seconds.
 */
#include <gtest/gtest.h>

#include <string>

#include "items/otp.hpp"

namespace zqr::items {
namespace {

// Base32 seeds, one per hash algorithm because the reference table uses a different one for each;
// a trailing = is padding.
constexpr const char* kSeed1 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
constexpr const char* kSeed256 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA====";
constexpr const char* kSeed512 =
    "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNA=";

// The seconds need 64 bits, since the last time in the table, 20000000000, does not fit in 32.
struct Rfc6238Case {
  const char* seed;
  const char* algorithm;
  int64_t seconds;
  const char* code;
};

// The reference values of RFC 6238, appendix B.
const Rfc6238Case kRfc6238[] = {
    {kSeed1, "SHA1", 59, "94287082"},           {kSeed256, "SHA256", 59, "46119246"},
    {kSeed512, "SHA512", 59, "90693936"},       {kSeed1, "SHA1", 1111111109, "07081804"},
    {kSeed256, "SHA256", 1111111109, "68084774"}, {kSeed512, "SHA512", 1111111109, "25091201"},
    {kSeed1, "SHA1", 1111111111, "14050471"},   {kSeed256, "SHA256", 1111111111, "67062674"},
    {kSeed512, "SHA512", 1111111111, "99943326"}, {kSeed1, "SHA1", 1234567890, "89005924"},
    {kSeed256, "SHA256", 1234567890, "91819424"}, {kSeed512, "SHA512", 1234567890, "93441116"},
    {kSeed1, "SHA1", 2000000000, "69279037"},   {kSeed256, "SHA256", 2000000000, "90698825"},
    {kSeed512, "SHA512", 2000000000, "38618901"}, {kSeed1, "SHA1", 20000000000, "65353130"},
    {kSeed256, "SHA256", 20000000000, "77737706"}, {kSeed512, "SHA512", 20000000000, "47863826"},
};

TEST(TotpCode, ReproducesRfc6238ReferenceValues) {
  for (const auto& c : kRfc6238) {
    const std::string link = std::string("otpauth://totp/RFC:test?secret=") + c.seed + "&algorithm=" + c.algorithm +
                             "&digits=8&period=30";
    // The table gives seconds, hence the factor 1000. With a period of 30, times 1111111109 and
    // 1111111111 fall into steps 37037036 and 37037037, so the table also covers a step boundary.
    const auto code = totpCode(link, c.seconds * 1000);
    // Stops before an empty result is dereferenced in the next line.
    ASSERT_TRUE(code) << c.algorithm << " " << c.seconds;
    EXPECT_EQ(code->code, c.code) << c.algorithm << " " << c.seconds;
  }
}

TEST(TotpCode, AlgorithmNameIsCaseInsensitive) {
  const std::string lower = std::string("otpauth://totp/x?secret=") + kSeed256 + "&algorithm=sha256&digits=8";
  EXPECT_EQ(parseOtp(lower).algo, OtpAlgo::sha256);
  EXPECT_EQ(totpCode(lower, 59'000)->code, "46119246");
}

// A value outside the accepted range goes back to its default and is not moved to the nearest
// limit: digits=10 gives 6 and period=5 gives 30, while a period of 300 is kept. An unknown
// algorithm reads as SHA1. Of two secrets the first counts, and both %20 and + become spaces,
// which stay in the parsed secret. A link that cannot be parsed yields an empty secret and no
// exception.
TEST(ParseOtp, ReadsLinksAndRepairsOutOfRangeValues) {
  struct Case {
    const char* text;
    std::string secret;
    int digits;
    int period;
    OtpAlgo algo;
  };
  const Case cases[] = {
      {"  JBFHX9CSUMMI2IFV  ", "JBFHX9CSUMMI2IFV", 6, 30, OtpAlgo::sha1},
      {"otpauth://totp/Acme:me?secret=ABC&digits=7&period=60&algorithm=SHA512", "ABC", 7, 60, OtpAlgo::sha512},
      {"OTPAUTH://totp/x?secret=ABC", "ABC", 6, 30, OtpAlgo::sha1},
      {"otpauth://totp/x?secret=ABC&digits=10&period=5", "ABC", 6, 30, OtpAlgo::sha1},
      {"otpauth://totp/x?secret=ABC&digits=eight&period=thirty", "ABC", 6, 30, OtpAlgo::sha1},
      {"otpauth://totp/x?secret=ABC&period=300&algorithm=MD5", "ABC", 6, 300, OtpAlgo::sha1},
      {"otpauth://totp/x?issuer=Acme", "", 6, 30, OtpAlgo::sha1},
      {"otpauth://totp/x?secret=AB%20CD+EF&secret=ZZ", "AB CD EF", 6, 30, OtpAlgo::sha1},
      {"otpauth://to tp/x?secret=ABC", "", 6, 30, OtpAlgo::sha1},  // a host with a space: unparsable
      {"otpauth://totp:99999/x?secret=ABC", "", 6, 30, OtpAlgo::sha1},
  };
  for (const auto& c : cases) {
    const OtpParams p = parseOtp(c.text);
    EXPECT_EQ(p.secret, c.secret) << c.text;
    EXPECT_EQ(p.digits, c.digits) << c.text;
    EXPECT_EQ(p.period, c.period) << c.text;
    EXPECT_EQ(p.algo, c.algo) << c.text;
  }
}

// Sixteen characters of five bits make 80 bits, or ten bytes. Case, spaces, hyphens and padding do
// not matter, and the digits 0, 1, 8 and 9, which Base32 lacks, are skipped.
TEST(DecodeOtpSecret, IsLenient) {
  const OtpKey strict = decodeOtpSecret("JBFHX9CSUMMI2IFV");
  EXPECT_EQ(std::string(strict.begin(), strict.end()), "Hello!\xDE\xAD\xBE\xEF");
  for (const char* variant : {"jbswy3dpehpk3pxp", "JBSW Y3DP EHPK 3PXP", "jbsw-y3dp-ehpk-3pxp====", "JBSW1Y3DP0EHPK83PXP9"}) {
    EXPECT_EQ(decodeOtpSecret(variant), strict) << variant;
  }
  EXPECT_TRUE(decodeOtpSecret("").empty());
  EXPECT_EQ(decodeOtpSecret("MZXW6").size(), 3u);  // 25 bits: the last bit is dropped
}

TEST(TotpCode, LowerCaseSpacedSecretGivesTheSameCode) {
  const int64_t t = 1'700'000'000'000;
  EXPECT_EQ(totpCode("gezd gnbv gy3t qojq", t)->code, totpCode("GEZDGNBVGY3TQOJQ", t)->code);
}

// The limit applies to the decoded key, not to the text length, so a long text made of skipped
// characters is invalid too.
TEST(TotpCode, NeedsAtLeastFiveKeyBytes) {
  EXPECT_FALSE(totpCode("ABCDEFG", 0));  // 35 bits: 4 bytes
  EXPECT_TRUE(totpCode("ABCDEFGH", 0));  // 40 bits: 5 bytes
  EXPECT_FALSE(isValidOtp("ABCDEFG"));
  EXPECT_TRUE(isValidOtp("ABCDEFGH"));
  EXPECT_FALSE(isValidOtp(""));
  EXPECT_FALSE(isValidOtp("otpauth://totp/x?issuer=NoSecret"));
  EXPECT_FALSE(isValidOtp("0189 0189 0189"));  // only characters outside the alphabet
}

// The remainder runs from the full period down to 1 and does not show 0. At 59.999 s, 29 whole
// seconds of the step have passed, leaving 1; at 60 s a new step starts with 30, and its code
// holds until 89.999 s.
TEST(TotpCode, RemainingSecondsCountDownWithinThePeriod) {
  const auto last = totpCode("JBFHX9CSUMMI2IFV", 59'999);
  const auto first = totpCode("JBFHX9CSUMMI2IFV", 60'000);
  EXPECT_EQ(last->remain, 1);
  EXPECT_EQ(first->remain, 30);
  EXPECT_NE(last->code, first->code);
  EXPECT_EQ(first->code, totpCode("JBFHX9CSUMMI2IFV", 89'999)->code);
  const auto custom = totpCode("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=60", 0);
  EXPECT_EQ(custom->remain, 60);
  EXPECT_EQ(custom->period, 60);
}

TEST(TotpCode, PadsWithLeadingZeros) {
  // RFC 6238 at 1111111109 s gives 07081804 with 8 digits; the 6-digit code is its tail.
  const auto code = totpCode(kSeed1, 1111111109'000);
  ASSERT_TRUE(code);
  // The number behind this code is 81804, so without padding it would be one digit short.
  EXPECT_EQ(code->code, "081804");
  EXPECT_EQ(formatOtpCode(code->code), "081 804");
}

// Codes of seven and eight digits pass through unchanged.
TEST(FormatOtpCode, GroupsOnlySixDigits) {
  EXPECT_EQ(formatOtpCode("123456"), "123 456");
  EXPECT_EQ(formatOtpCode("1234567"), "1234567");
  EXPECT_EQ(formatOtpCode("12345678"), "12345678");
}

}  // namespace
}  // namespace zqr::items
