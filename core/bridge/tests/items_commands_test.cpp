/*
 * Runs the generator, strength, one-time-code and item commands by name through a core that nobody
 * has signed in to, with JSON going in and coming out. The two fixture helpers check the outcome
 * flag and hand back the value, so a test goes on to read either the result or the error code.
 * Tool policies are set by a free function rather than through the fixture's core, so the test
 * that applies them also has to clear them.
 */
#include <gtest/gtest.h>

#include <regex>

#include "bridge/dispatcher.hpp"
#include "client/policies.hpp"

using namespace zqr::bridge;
using nlohmann::json;

namespace {
class ItemCommands : public ::testing::Test {
 protected:
  Core core{CoreConfig{}};
  // The expectation is not fatal: after a failure the error value is still returned and the later
  // assertions run on it.
  json ok(const std::string& command, json args) {
    auto out = core.invokeAndWait(command, std::move(args));
    EXPECT_TRUE(out.ok) << command << ": " << out.value.dump();
    return out.value;
  }
  json fail(const std::string& command, json args) {
    auto out = core.invokeAndWait(command, std::move(args));
    EXPECT_FALSE(out.ok) << command;
    return out.value;
  }
};
}  // namespace

TEST_F(ItemCommands, GeneratorTakesPartialOptionsAndEchoesTheFullSet) {
  auto pin = ok("generatePassword", {{"options", {{"mode", "pin"}, {"pin", 8}}}});
  EXPECT_TRUE(std::regex_match(pin["password"].get<std::string>(), std::regex("[0-9]{8}"))) << pin.dump();
  EXPECT_EQ(pin["options"]["mode"], "pin");
  EXPECT_TRUE(pin["options"].contains("length"));
  auto defaults = ok("generatePassword", json::object());
  EXPECT_EQ(defaults["password"].get<std::string>().size(), defaults["options"]["length"].get<std::size_t>());
  // Empty braces make a JSON null here, not an empty object, so this command has to accept null
  // arguments.
  EXPECT_EQ(ok("generatorDefaults", {}), defaults["options"]);
  EXPECT_EQ(fail("generatePassword", {{"options", "pin"}})["code"], "bad_arguments");
}

TEST_F(ItemCommands, TheOrganisationsLengthReachesEveryGenerateWithoutOptions) {
  zqr::client::applyToolPolicies({{"team", {{"policies", {{"genLength", 40}}}}}});
  EXPECT_EQ(ok("generatorDefaults", {})["length"], 40);
  EXPECT_EQ(ok("generatePassword", json::object())["password"].get<std::string>().size(), 40u);
  // The page's own choice still wins.
  EXPECT_EQ(ok("generatePassword", {{"options", {{"length", 12}}}})["password"].get<std::string>().size(), 12u);
  // Null drops the policy and brings back the built-in 20; without this the 40 could reach later
  // tests.
  zqr::client::applyToolPolicies(nullptr);
  EXPECT_EQ(ok("generatorDefaults", {})["length"], 20);
}

TEST_F(ItemCommands, StrengthAndOneTimeCodesAnswerInTheUisShape) {
  auto empty = ok("estimateStrength", {{"password", ""}});
  EXPECT_EQ(empty["lvl"], 0);
  for (auto key : {"bits", "lvl", "label", "pct", "color"}) EXPECT_TRUE(empty.contains(key)) << key;
  // An empty password is a valid question with level 0, while a missing one is an error.
  EXPECT_EQ(fail("estimateStrength", json::object())["code"], "bad_arguments");

  // The published TOTP test key ("12345678901234567890") at 59 s.
  auto code = ok("totpCode", {{"stored", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"}, {"timeMs", 59000}});
  // With a 30 s period, 59 s falls in time step 1, which ends at 60 s and so leaves 1 s.
  EXPECT_EQ(code["code"], "287082");
  EXPECT_EQ(code["remain"], 1);
  EXPECT_EQ(code["period"], 30);
  // An unusable key is a successful call with a null result, not a bad_arguments failure.
  EXPECT_EQ(ok("totpCode", {{"stored", "ABC"}}), nullptr);  // too short a key
  EXPECT_EQ(ok("isValidOtp", {{"stored", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"}}), true);
}

TEST_F(ItemCommands, ItemsComeOutNormalisedWithFreshIds) {
  auto a = ok("blankItem", {{"type", "login"}});
  auto b = ok("blankItem", {{"type", "login"}});
  EXPECT_EQ(a["type"], "login");
  EXPECT_NE(a["id"], b["id"]);
  // The fixed 7 opening the third group is the UUID version digit.
  EXPECT_TRUE(std::regex_match(a["id"].get<std::string>(), std::regex("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}")));
  EXPECT_EQ(ok("normalizeItem", {{"item", {{"type", "no-such-type"}}}})["type"], "note");
  // Three identical sides are the merge's base case: nothing conflicts and the id survives.
  auto merged = ok("mergeItemVersions", {{"base", a}, {"mine", a}, {"theirs", a}});
  EXPECT_TRUE(merged["conflicts"].empty());
  EXPECT_EQ(merged["merged"]["id"], a["id"]);
  EXPECT_TRUE(ok("itemsCatalogue", {}).is_object());
}
