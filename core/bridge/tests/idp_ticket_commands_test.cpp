// The identity provider's sign-in ticket travels with sign-up, sign-in and unlock to the real
// reference service: a ticket it never made is refused there, on each of the three paths.
#include <gtest/gtest.h>

#include <filesystem>

#include "bridge/dispatcher.hpp"
#include "bridge/tests/service_core.hpp"
#include "crypto/ids.hpp"

using namespace zqr::bridge;
using nlohmann::json;

namespace {
class IdpTicketCommands : public zqr::bridge_testing::ServiceCoreTest {
 protected:
  void SetUp() override { startCore("zqr-bridge-idp"); }

  const std::string unknownTicket = std::string(43, 'T');
  const std::string password = "correct horse battery staple";
};
}  // namespace

TEST_F(IdpTicketCommands, SignUpSignInAndUnlockCarryTheTicket) {
  // The tail of a fresh id makes the address differ from run to run.
  const std::string email = "ann-" + zqr::crypto::newId().substr(24) + "@example.com";
  json up = {{"name", "Ann"}, {"email", email}, {"password", password}};
  // A copy, so that up stays without a ticket for the sign-up that must succeed.
  json withTicket = up;
  withTicket["idpTicket"] = unknownTicket;
  auto refused = call("signUp", withTicket);
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.value["code"], "ticket_expired") << refused.value.dump();

  // Uses the same address again, so the refused attempt must not have created an account.
  auto created = call("signUp", up);
  ASSERT_TRUE(created.ok) << created.value.dump();
  std::string accountKey = created.value["accountKey"];
  // Read while the new account is still unlocked, because the unlock calls below need the id.
  std::string accountId = call("state", json::object()).value["accountId"];
  ASSERT_TRUE(call("lock", json::object()).ok);

  // The password is right, so the ticket is the one thing that can cause the refusal.
  auto unlock = call("unlock", {{"accountId", accountId}, {"password", password}, {"idpTicket", unknownTicket}});
  ASSERT_FALSE(unlock.ok);
  EXPECT_EQ(unlock.value["code"], "ticket_expired") << unlock.value.dump();

  auto signIn = call("signIn", {{"email", email}, {"password", password}, {"accountKey", accountKey},
                                {"idpTicket", unknownTicket}});
  ASSERT_FALSE(signIn.ok);
  EXPECT_EQ(signIn.value["code"], "ticket_expired") << signIn.value.dump();

  // The same unlock without the ticket works, which shows that the refused attempts left the
  // remembered account usable.
  EXPECT_TRUE(call("unlock", {{"accountId", accountId}, {"password", password}}).ok);
  // This service has no provider: the sign-in screens show no provider button.
  auto provider = call("identityProvider", json::object());
  ASSERT_TRUE(provider.ok) << provider.value.dump();
  EXPECT_EQ(provider.value, json({{"configured", false}, {"startUrl", ""}}));
}
