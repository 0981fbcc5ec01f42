// The organisation and sharing commands as the UI calls them: labels and defaults without a
// sign-in, arguments checked before anything is sent, and "locked" while nobody is signed in.
#include <gtest/gtest.h>

#include "bridge/dispatcher.hpp"

using namespace zqr::bridge;
using nlohmann::json;

namespace {

// A core with a default configuration in which nobody ever signs in.
class OrgCommands : public ::testing::Test {
 protected:
  Core core{CoreConfig{}};
  Outcome call(const std::string& command, json args = json::object()) {
    return core.invokeAndWait(command, std::move(args));
  }
};

TEST_F(OrgCommands, LabelsAndDefaultsNeedNoSignIn) {
  auto catalogue = call("orgCatalogue").value;
  EXPECT_EQ(catalogue["presets"].size(), 4u);
  EXPECT_EQ(catalogue["permissions"][6]["description"], "Export items");
  EXPECT_EQ(catalogue["roles"][0]["familyLabel"], "Family organizer");
  EXPECT_EQ(catalogue["policyDefaults"]["autoLockMin"], 10);
  // 65 is 64 + 1, and 64 is 1 << 6, matching index 6 where the catalogue lists "Export items". A
  // set that fits no preset is named as custom.
  EXPECT_EQ(call("accessLabel", {{"perms", 65}}).value, "Custom: export");
  EXPECT_EQ(call("accessLabel", {{"perms", 3}}).value, "View & copy");
  // The same role is named by plan: a family's admin is "Organizer", and with no plan given it is
  // "Administrator".
  EXPECT_EQ(call("roleLabel", {{"role", "admin"}, {"plan", "families"}}).value, "Organizer");
  EXPECT_EQ(call("roleLabel", {{"role", "admin"}}).value, "Administrator");
  // With no account there are still answers: the default policies, no admin rights, an active
  // member and no waiting key work, not a "locked" error.
  EXPECT_EQ(call("policies").value, catalogue["policyDefaults"]);
  EXPECT_EQ(call("isAdmin").value, false);
  EXPECT_EQ(call("memberStatus").value, "active");
  EXPECT_EQ(call("keyWorkWaiting").value, false);
}

TEST_F(OrgCommands, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  // Nobody is signed in, so a command that looked at the session first would answer "locked".
  // Getting "bad_arguments" shows that the arguments are checked earlier. A row should hold a
  // single mistake, such as an unknown kind, an empty id or a missing grants list, so that the
  // refusal has one cause.
  struct Case {
    const char* command;
    json args;
  } cases[] = {
      {"setVaultAccess", {{"vaultId", "v"}, {"grants", {{{"kind", "someone"}, {"id", "x"}, {"perms", 1}}}}}},
      {"setVaultAccess", {{"vaultId", "v"}, {"grants", {{{"kind", "member"}, {"id", ""}, {"perms", 1}}}}}},
      {"shareVault", {{"vaultId", "v"}, {"grants", {{{"kind", "group"}, {"id", "g"}, {"perms", 256}}}}}},
      {"createSharedVault", {{"name", "Ops"}}},
      {"updateVault", {{"vaultId", "v"}, {"parentId", 5}}},
      {"savePolicies", {{"policies", {{"autoLockMin", 0}}}}},
      {"savePolicies", {{"policies", {{"noSuchPolicy", true}}}}},
      {"setRole", {{"memberId", "m"}, {"role", "owner"}}},
      {"setTravel", {{"on", "yes"}}},
      {"confirmMember", {{"member", "someone"}}},
      {"accessLabel", {{"perms", "all"}}},
      {"invitation", {{"token", ""}}},
  };
  for (const auto& c : cases) {
    auto out = call(c.command, c.args);
    EXPECT_FALSE(out.ok) << c.command;
    EXPECT_EQ(out.value["code"], "bad_arguments") << c.command << " " << c.args.dump() << ": " << out.value.dump();
  }
}

TEST_F(OrgCommands, OrganisationCommandsNeedAnUnlockedClient) {
  // These arguments are all well formed, so the calls pass the argument check and stop at the
  // session. An empty grants list is valid, unlike the missing one above.
  for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
           {"team", json::object()},
           {"processKeyWork", json::object()},
           {"vaultAccess", {{"vaultId", "v"}}},
           {"removeMember", {{"memberId", "m"}}},
           {"setVaultAccess", {{"vaultId", "v"}, {"grants", json::array()}}}}) {
    auto out = call(command, args);
    EXPECT_FALSE(out.ok) << command;
    EXPECT_EQ(out.value["code"], "locked") << command;
  }
}

}  // namespace
