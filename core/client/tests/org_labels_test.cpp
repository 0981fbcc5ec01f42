// How organisations read (plans, roles, statuses, access labels) and the policies: defaults,
// the overlay of saved values, the checks before saving, and how the item tools read them.
#include <gtest/gtest.h>

#include "client/org_labels.hpp"
#include "client/policies.hpp"
#include "items/generator.hpp"

namespace zqr::client {
namespace {

// Exact matches of a preset get its name, anything else is spelled out by its bits. 67 is 64 + 2 +
// 1 and reads "copy, export"; the view bit 1 is left unsaid, as in 65, which is just "export". 63
// lacks the bits 64 and 128, so it falls short of "Manage".
TEST(OrgLabels, AccessLabelsOfPermissionValues) {
  struct Case {
    int perms;
    const char* label;
  } cases[] = {
      {0, "No access"},         {1, "View only"},           {3, "View & copy"},
      {63, "View & edit"},      {255, "Manage"},            {65, "Custom: export"},
      {67, "Custom: copy, export"}, {1 | 8 | 128, "Custom: edit, manage"}, {2, "Custom: copy"},
  };
  for (const auto& c : cases) EXPECT_EQ(accessLabel(c.perms), c.label) << c.perms;
}

TEST(OrgLabels, PlansRolesAndStatusesInTheirWording) {
  // A missing plan and an unknown one both count as individual, the kind without members.
  EXPECT_EQ(planKind(Json()), "individual");
  EXPECT_EQ(planKind(Json("enterprise")), "individual");
  EXPECT_EQ(planKind(Json("starter")), "starter");
  EXPECT_EQ(planLabel("starter"), "Teams");
  EXPECT_EQ(planLabel("families"), "Families");
  EXPECT_FALSE(planHasMembers("individual"));
  EXPECT_EQ(orgWord("families"), "family");
  EXPECT_EQ(orgWord("business"), "team");

  EXPECT_EQ(roleLabel("owner", "families"), "Family organizer");
  EXPECT_EQ(roleLabel("admin", "families"), "Organizer");
  EXPECT_EQ(roleLabel("member", "families"), "Family member");
  EXPECT_EQ(roleLabel("admin", "starter"), "Administrator");
  EXPECT_EQ(roleLabel("guest", "business"), "Guest");
  // A role without wording of its own is shown as it came, not hidden or replaced.
  EXPECT_EQ(roleLabel("auditor", "business"), "auditor");
  EXPECT_EQ(assignableRoles(), (std::vector<std::string>{"member", "admin", "guest"}));

  EXPECT_EQ(statusBadge("pending", false).label, "Awaiting confirmation");
  EXPECT_EQ(statusBadge("pending", false).tone, "amber");
  // The second argument says whether the invitation has expired; it changes the label of an
  // invited person.
  EXPECT_EQ(statusBadge("invited", true).label, "Invitation expired");
  EXPECT_EQ(statusBadge("invited", false).tone, "blue");
  EXPECT_EQ(statusBadge("suspended", false).tone, "red");
}

TEST(Policies, SavedKeysOverlayTheDefaults) {
  Json me = {{"team", {{"policies", {{"autoLockMin", 5}}}}}};
  Json effective = effectivePolicies(me);
  Json expected = policyDefaults();
  expected["autoLockMin"] = 5;
  EXPECT_EQ(effective, expected);
  EXPECT_EQ(effectivePolicies(Json()), policyDefaults());
  EXPECT_EQ(policyDefaults()["genLength"], 20);
  EXPECT_EQ(policyDefaults()["clipboardClearSec"], 90);

  EXPECT_TRUE(policyFlag(Json(), "allowExport"));
  EXPECT_FALSE(policyFlag(Json{{"team", {{"policies", {{"allowExport", false}}}}}}, "allowExport"));
  // A value of the wrong type counts as not saved, so the text "no" gives the default true and
  // doesn't switch exporting off.
  EXPECT_TRUE(policyFlag(Json{{"team", {{"policies", {{"allowExport", "no"}}}}}}, "allowExport"));
}

TEST(Policies, OnlyKnownKeysWithinTheirRangesCanBeSaved) {
  EXPECT_FALSE(policyProblem(policyDefaults()));
  // Keys may be saved on their own; those left out are not reported as missing. Zero is within the
  // range of this one.
  EXPECT_FALSE(policyProblem(Json{{"clipboardClearSec", 0}}));
  struct Case {
    Json policies;
    const char* problem;
  } cases[] = {
      {Json::array(), "Policies must be an object"},
      {Json{{"autoLock", 5}}, "Unknown policy: autoLock"},
      {Json{{"autoLockMin", 0}}, "Policy autoLockMin must be a whole number from 1 to 240"},
      {Json{{"genLength", 65}}, "Policy genLength must be a whole number from 8 to 64"},
      {Json{{"shareMaxDays", "30"}}, "Policy shareMaxDays must be a whole number from 1 to 30"},
      {Json{{"minMasterLen", 9.5}}, "Policy minMasterLen must be a whole number from 8 to 64"},
      {Json{{"allowExport", 1}}, "Policy allowExport must be true or false"},
  };
  for (const auto& c : cases) EXPECT_EQ(policyProblem(c.policies).value_or(""), c.problem) << c.policies.dump();
}

// The service refuses such values, but an older service or a hand-edited record may hold them:
// the item tools bring them into the editor's range or fall back to the defaults.
TEST(Policies, ToolSettingsTakeOnlyUsableValues) {
  // Generator lengths outside the range move to the nearest end, 500 to 64 and 3 to 8, while text
  // gives the default 20. The clearing delay differs at the bottom: -5 becomes the default 90, not
  // 0, because 0 is a usable setting of its own. At the top, 1e9 is cut to 86400.
  struct Case {
    Json policies;
    int genLength;
    int clearSec;
  } cases[] = {
      {Json{{"genLength", 32}, {"clipboardClearSec", 0}}, 32, 0},
      {Json{{"genLength", 500}, {"clipboardClearSec", "soon"}}, 64, 90},
      {Json{{"genLength", 3}, {"clipboardClearSec", -5}}, 8, 90},
      {Json{{"genLength", "long"}, {"clipboardClearSec", 1e9}}, 20, 86400},
  };
  for (const auto& c : cases) {
    applyToolPolicies(Json{{"team", {{"policies", c.policies}}}});
    EXPECT_EQ(items::genLength(), c.genLength) << c.policies.dump();
    EXPECT_EQ(items::clipboardClearSec(), c.clearSec) << c.policies.dump();
  }
  // The tool settings are global to the process, so applying an empty account checks the fallback
  // and also keeps the last case's values from reaching later tests.
  applyToolPolicies(Json());
  EXPECT_EQ(items::genLength(), 20);
  EXPECT_EQ(items::clipboardClearSec(), 90);
}

}  // namespace
}  // namespace zqr::client
