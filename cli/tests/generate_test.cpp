/*
 * Runs the built program's `generate` command in a child process through `runZqr` and judges it by
 * exit status, stdout and stderr alone. Passwords are random, so the checks look at length,
 * permitted characters and separators rather than exact values. Usable options must exit with 0,
 * an empty character pool with 1 and bad usage with 2.
 */
#include <gtest/gtest.h>

#include "items_cli_support.hpp"

namespace {

using zqr::cli::testing::runZqr;

// Without a line break, `find` returns npos and the whole string comes back.
std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

TEST(CliGenerate, DefaultIsATwentyCharacterRandomPassword) {
  const auto r = runZqr({"generate"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.size(), 21u);  // 20 characters and a line break
  // The default alphabet leaves out characters that are easily mistaken for one another.
  EXPECT_EQ(firstLine(r.out).find_first_of("lIO01"), std::string::npos);
}

TEST(CliGenerate, OptionsShapeTheResult) {
  struct Case {
    std::initializer_list<std::string> args;
    std::function<void(const std::string&)> check;
  };
  const Case cases[] = {
      {{"generate", "--length", "40", "--no-symbols", "--no-numbers"},
       [](const std::string& pw) {
         EXPECT_EQ(pw.size(), 40u);
         EXPECT_EQ(pw.find_first_not_of("abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ"), std::string::npos) << pw;
       }},
      {{"generate", "--length", "64", "--exclude", "aeiou!@#"},
       [](const std::string& pw) { EXPECT_EQ(pw.find_first_of("aeiou!@#"), std::string::npos) << pw; }},
      {{"generate", "--mode", "pin", "--digits", "8"},
       [](const std::string& pw) {
         EXPECT_EQ(pw.size(), 8u);
         EXPECT_EQ(pw.find_first_not_of("0123456789"), std::string::npos) << pw;
       }},
      {{"generate", "--mode", "memorable", "--words", "3", "--separator", "_", "--no-numbers", "--no-capitalize"},
       [](const std::string& pw) {
         EXPECT_EQ(pw.find_first_not_of("abcdefghijklmnopqrstuvwxyz-_"), std::string::npos) << pw;
         // Three words need two separators between them.
         EXPECT_GE(std::count(pw.begin(), pw.end(), '_'), 2);
       }},
  };
  for (const auto& c : cases) {
    const auto r = runZqr(c.args);
    // A failed ASSERT leaves the test, so the remaining cases do not run.
    ASSERT_EQ(r.status, 0) << r.err;
    c.check(firstLine(r.out));
  }
}

TEST(CliGenerate, StrengthIsPrintedOnRequest) {
  const auto r = runZqr({"generate", "--length", "20", "--strength"});
  ASSERT_EQ(r.status, 0) << r.err;
  // With no line break, npos + 1 wraps to 0 and the whole output is checked instead.
  const std::string second = r.out.substr(r.out.find('\n') + 1);
  // A random password of 20 characters from all four sets is always "Strong".
  EXPECT_TRUE(second.starts_with("Strong \u00B7 ~")) << r.out;
  EXPECT_TRUE(second.ends_with(" bits\n")) << r.out;
}

TEST(CliGenerate, ExitCodes) {
  // Nothing left to draw from: a message the user can act on.
  const auto empty = runZqr({"generate", "--no-symbols", "--no-numbers", "--exclude",
                             "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ"});
  // The excluded letters are the complete letter set without look-alikes, and symbols and numbers
  // are off, so the pool is empty.
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "Pick at least one character set.\n");
  EXPECT_EQ(empty.out, "");
  // Bad usage.
  for (auto args : {std::initializer_list<std::string>{"generate", "--mode", "emoji"},
                    std::initializer_list<std::string>{"generate", "--length", "0"},
                    std::initializer_list<std::string>{"generate", "--length", "many"},
                    std::initializer_list<std::string>{"generate", "--bogus"}}) {
    const auto r = runZqr(args);
    // Prints the option after `generate` to tell which case failed.
    EXPECT_EQ(r.status, 2) << *(args.begin() + 1);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
