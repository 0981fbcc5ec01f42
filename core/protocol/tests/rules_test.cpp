// The shared rules table: its shape, the overlay of saved policies, and the UI's generated copy.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "protocol/rules.hpp"
#include "runtime/tests/build_paths.hpp"

using namespace zqr::protocol;
using nlohmann::json;

// Walks the whole table, so a new row is checked without touching this test: a repeated key makes
// `insert` report false, and a number's default must lie inside its own inclusive range.
TEST(Rules, EveryPolicyIsWellFormed) {
  std::set<std::string_view> keys;
  for (const auto& rule : policyRules()) {
    EXPECT_TRUE(keys.insert(rule.key).second) << rule.key << " twice";
    EXPECT_FALSE(rule.label.empty()) << rule.key;
    if (rule.kind == PolicyKind::Number) {
      EXPECT_LE(rule.min, rule.fallback) << rule.key;
      EXPECT_LE(rule.fallback, rule.max) << rule.key;
    } else {
      EXPECT_TRUE(rule.fallback == 0 || rule.fallback == 1) << rule.key;
    }
  }
  for (const char* key : {"allowOffline", "allowBrowserFill", "allowSshAgent"}) {
    ASSERT_NE(findPolicy(key), nullptr) << key;
    // JSON `true` does not equal the number 1, so this also proves that a flag's stored 1 comes
    // out as a boolean.
    EXPECT_EQ(policyDefaults()[key], true) << key;
  }
  // Lookup matches the whole key; a prefix of `autoLockMin` finds nothing.
  EXPECT_EQ(findPolicy("autoLock"), nullptr);
}

TEST(Rules, PresetsArePermissionSetsThatIncludeView) {
  int all = 0;
  for (const auto& p : permissionRules()) all |= p.bit;
  EXPECT_EQ(all, kAllPermissions);
  for (const auto& preset : accessPresetRules()) {
    // No preset may set a bit outside the eight known ones; "edit", for instance, is 1+2+4+8+16+32
    // = 63, without export and manage.
    EXPECT_EQ(preset.perms & ~kAllPermissions, 0) << preset.name;
    EXPECT_TRUE(preset.perms & kView) << preset.name;
  }
  // The offered order and the `assignable` flags are separate tables, so a role listed in one must
  // carry the flag in the other.
  for (auto role : assignableRoleOrder()) {
    bool found = false;
    for (const auto& r : roleRules()) found |= r.role == role && r.assignable;
    EXPECT_TRUE(found) << role;
  }
  EXPECT_EQ(planRules().front().plan, "individual");
}

// A saved value counts only under a known key and in the default's kind; the rest keeps the default.
TEST(Rules, SavedPoliciesOverlayOnlyKnownKeysOfTheirKind) {
  struct Case {
    json saved;
    const char* key;
    json expected;
  } cases[] = {
      {{{"autoLockMin", 5}}, "autoLockMin", 5},
      {{{"autoLockMin", "5"}}, "autoLockMin", 10},
      {{{"autoLockMin", nullptr}}, "autoLockMin", 10},
      {{{"allowExport", false}}, "allowExport", false},
      {{{"allowExport", 0}}, "allowExport", true},
      {{{"allowExport", "no"}}, "allowExport", true},
      {{{"genLength", 32.5}}, "genLength", 32.5},
      {json::array(), "genLength", 20},
      {nullptr, "shareMaxDays", 30},
  };
  // The overlay checks kind, not range or wholeness: 32.5 is kept for `genLength`, while the
  // string "5" and the number 0 for a flag fall back to the defaults.
  for (const auto& c : cases) EXPECT_EQ(overlayPolicies(c.saved)[c.key], c.expected) << c.saved.dump();
  EXPECT_FALSE(overlayPolicies({{"retired", true}}).contains("retired"));
  EXPECT_EQ(overlayPolicies(json::object()), policyDefaults());
}

TEST(Rules, TheUisCopyMatchesTheTable) {
  // A file that cannot be opened reads as empty text and fails the comparison; binary mode makes
  // line endings count too.
  std::ifstream in(zqr::build_paths::rulesTypeScript, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), renderRulesTypeScript())
      << "regenerate with: cmake --build <build> --target zqr_core_api_docs";
}
