/*
 * Runs the totp command as a child process and compares its output with codes computed in the test
 * by totpCode. Both sides read the real clock, so the test samples the code before and after the
 * run.
 */
#include <gtest/gtest.h>

#include <regex>

#include "items/otp.hpp"
#include "items_cli_support.hpp"

namespace {

using zqr::cli::testing::runZqr;

// Group 1 is the code and group 2 the seconds; nothing else may be printed.
const std::regex kOutput("^([0-9]{6,8})\n([0-9]+)s left\n$");

TEST(CliTotp, PrintsTheCurrentCodeAndSecondsLeft) {
  const std::string secret = "JBFHX9CSUMMI2IFV";
  for (const auto& input : {secret, std::string("otpauth://totp/Acme:ann?secret=") + secret + "&period=60"}) {
    const auto before = zqr::items::totpCode(input);
    const auto r = runZqr({"totp", input});
    const auto after = zqr::items::totpCode(input);
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.out, m, kOutput)) << r.out;
    // The code may roll over between the two samples; it must equal one of them.
    EXPECT_TRUE(m[1] == before->code || m[1] == after->code) << r.out;
    const int remain = std::stoi(m[2]);
    // A period counts down to 1 and never shows 0, and the upper bound follows the input: 60 for
    // the address with period=60.
    EXPECT_GE(remain, 1);
    EXPECT_LE(remain, before->period);
  }
}

TEST(CliTotp, ReadsTheSecretFromStandardInput) {
  // The piped text ends in a line break, which must not spoil the address.
  const auto r = runZqr({"totp", "-"}, "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=8\n");
  ASSERT_EQ(r.status, 0) << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.out, m, kOutput)) << r.out;
  EXPECT_EQ(m[1].length(), 8);
}

TEST(CliTotp, ExitCodes) {
  const auto invalid = runZqr({"totp", "ABCDEFG"});  // 4 key bytes: too short
  EXPECT_EQ(invalid.status, 1);
  EXPECT_EQ(invalid.err, "Not a valid one-time password secret.\n");
  EXPECT_EQ(invalid.out, "");
  EXPECT_EQ(runZqr({"totp"}).status, 2);
  EXPECT_EQ(runZqr({"totp", "A", "B"}).status, 2);
}

}  // namespace
