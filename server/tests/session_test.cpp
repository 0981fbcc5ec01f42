// Access-token expiry, refresh-token rotation and reuse, sign-out.
#include "test_server.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace zqr::server::testing {
namespace {

// Takes the "session" object found inside a sign-up, sign-in or refresh reply, not the whole
// reply. at() throws when the field is absent, so a malformed session stops the test here.
Reply refresh(const ServerProcess &server, const Json &session) {
  return server.request("POST", "/api/v1/auth/refresh", Json{{"refreshToken", session.at("refreshToken")}});
}

TEST(SessionTest, ExpiredAccessTokenAnswersTokenExpiredAndRefreshRenewsIt) {
  // With a one-second lifetime the token can expire inside the test; the first request has to
  // arrive within that second.
  ServerProcess server({"--access-ttl", "1"});
  Person p = signUp(server, "short@example.test");
  EXPECT_EQ(server.request("GET", "/api/v1/vaults", std::nullopt, p.token()).status, 200);
  // 1100 ms is 100 ms past the one-second lifetime, so the same token is now too old.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Reply expired = server.request("GET", "/api/v1/vaults", std::nullopt, p.token());
  EXPECT_EQ(expired.status, 401);
  // This code is distinct from the "unauthorized" that a retired or unknown token gets, so a
  // client can tell when a refresh will help.
  EXPECT_EQ(expired.json()["code"], "token_expired");

  Reply renewed = refresh(server, p.session);
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  Json session = renewed.json()["session"];
  // The renewed token also lasts just one second, so it is used at once.
  EXPECT_EQ(server.request("GET", "/api/v1/vaults", std::nullopt, session["accessToken"]).status, 200);
}

// GoogleTest builds a new fixture object for each test, so each one starts its own server with no
// accounts from another.
class RotationTest : public ::testing::Test {
protected:
  ServerProcess server;
};

TEST_F(RotationTest, RefreshRotatesBothTokensAndRetiresTheOldAccessToken) {
  Person p = signUp(server, "rot@example.test");
  Reply renewed = refresh(server, p.session);
  ASSERT_EQ(renewed.status, 200);
  Json session = renewed.json()["session"];
  EXPECT_NE(session["accessToken"], p.session["accessToken"]);
  EXPECT_NE(session["refreshToken"], p.session["refreshToken"]);
  EXPECT_EQ(server.request("GET", "/api/v1/me", std::nullopt, session["accessToken"]).status, 200);
  Reply old = server.request("GET", "/api/v1/me", std::nullopt, p.token());
  EXPECT_EQ(old.status, 401);
  // "unauthorized" rather than "token_expired" shows that the rotation ended the token, not its
  // age.
  EXPECT_EQ(old.json()["code"], "unauthorized");
  // The new refresh token renews again.
  EXPECT_EQ(refresh(server, session).status, 200);
}

TEST_F(RotationTest, ReusingASpentRefreshTokenEndsTheSession) {
  Person p = signUp(server, "reuse@example.test");
  // This call spends the refresh token in p.session. p.session itself isn't updated, so the next
  // line sends the same token a second time.
  Json current = refresh(server, p.session).json()["session"];
  Reply reused = refresh(server, p.session); // the spent one, as a thief would
  EXPECT_EQ(reused.status, 401);
  EXPECT_EQ(reused.json()["code"], "unauthorized");

  // The whole session is over, including the tokens the rightful holder got.
  EXPECT_EQ(server.request("GET", "/api/v1/me", std::nullopt, current["accessToken"]).status, 401);
  EXPECT_EQ(refresh(server, current).status, 401);

  // Both token pairs are dead by now, so reading the activity needs a new sign-in.
  auto again = signIn(server, p.email, p.srpX, p.device);
  Json token = again.reply.json()["session"]["accessToken"];
  Json activity = server.request("GET", "/api/v1/me/activity", std::nullopt, token).json()["activity"];
  bool logged = false;
  for (const auto &a : activity) logged = logged || a["action"] == "auth.refresh_reuse";
  EXPECT_TRUE(logged);
}

TEST_F(RotationTest, UnknownRefreshTokenIsRefused) {
  Reply r = server.request("POST", "/api/v1/auth/refresh", Json{{"refreshToken", "not-a-token"}});
  EXPECT_EQ(r.status, 401);
}

TEST_F(RotationTest, LogoutEndsOnlyThatSession) {
  Person p = signUp(server, "out@example.test");
  // A second session of the same account on the same device: if logout worked by account or
  // device, the last check would fail.
  Json other = signIn(server, p.email, p.srpX, p.device).reply.json()["session"];
  EXPECT_EQ(server.request("POST", "/api/v1/auth/logout", std::nullopt, p.token()).status, 204);
  EXPECT_EQ(server.request("GET", "/api/v1/me", std::nullopt, p.token()).status, 401);
  EXPECT_EQ(refresh(server, p.session).status, 401);
  EXPECT_EQ(server.request("GET", "/api/v1/me", std::nullopt, other["accessToken"]).status, 200);
}

TEST_F(RotationTest, RequestsWithoutAValidBearerTokenAreRefused) {
  for (const std::string &token : {std::string(), std::string("garbage")}) {
    Reply r = server.request("GET", "/api/v1/vaults", std::nullopt, token);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.json()["code"], "unauthorized");
  }
}

} // namespace
} // namespace zqr::server::testing
