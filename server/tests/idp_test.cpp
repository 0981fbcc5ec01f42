// Sign-in through an identity provider against the real service: the start route and its
// allowed return addresses, the callback's ticket or error code, and the ticket's use at
// sign-up and sign-in (single use, expiry, the address it was made for, links to one account).
#include "test_provider.hpp"
#include "test_server.hpp"

#include "auth/tokens.hpp"
#include "runtime/http.hpp"
#include "crypto/encoding.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zqr::server::testing {
namespace {

// Plays the browser between a test identity provider and the service, following the redirects by
// hand. roundTrip asks the start route for the provider's address, lets the provider answer and
// passes that answer to callback, which returns the address the browser is sent to. The result, a
// ticket or an error code, is read from the fragment of that address. Tests then spend the ticket
// through registerWith or signInWith, and change the tables directly where they need an expired
// ticket or a late link.
class IdpTest : public ::testing::Test {
protected:
  IdpTest() : server(serverArgs()) {}
  // Called while server is being constructed, so the client secret is in the environment before
  // the service starts. The other settings go in as arguments.
  std::vector<std::string> serverArgs() {
    ::setenv("ZENTROVALE_IDP_CLIENT_SECRET", provider.clientSecret.c_str(), 1);
    return {"--origin", "http://vault.example.test", "--idp-issuer", provider.issuer(), "--idp-client-id",
            provider.clientId, "--idp-app", "http://vault.example.test/app/", "--idp-app",
            "http://127.0.0.1:4321/"};
  }

  // The whole browser round: start, the provider, the callback. Answers where the browser is
  // sent back to.
  std::string roundTrip(const std::string &subject, const std::string &email, bool verified = true,
                        const std::string &returnTo = "http://vault.example.test/app/") {
    // The provider keeps this function and calls it later with the nonce of the running sign-in.
    // The arguments are therefore captured by value: references to them would dangle once
    // roundTrip has returned.
    provider.claims = [&, subject, email, verified](const std::string &nonce) {
      return provider.standardClaims(nonce, subject, email, verified);
    };
    Reply start = server.request("GET", "/api/v1/idp/start?return=" + runtime::urlEncode(returnTo));
    EXPECT_EQ(start.status, 302) << start.body;
    return callback(provider.authorize(start.headers["Location"]));
  }
  std::string callback(const std::string &providerAnswer) {
    // Drops scheme and host, because the public origin is a made-up name and the request must go
    // to the test server. A bare path passes unchanged; an answer without "/api/" makes substr
    // throw.
    auto path = providerAnswer.substr(providerAnswer.find("/api/"));
    Reply back = server.request("GET", path);
    // Provider failures come back as redirects too. A refused state does not, so the test for it
    // sends its own request.
    EXPECT_EQ(back.status, 302) << back.body;
    EXPECT_EQ(back.headers["Cache-Control"], "no-store");
    return back.headers["Location"];
  }
  std::string ticketFor(const std::string &subject, const std::string &email) {
    auto hash = hashOf(roundTrip(subject, email));
    // An ASSERT cannot be used in a function that returns a value, so after a failure here the
    // caller carries on with an empty ticket.
    EXPECT_TRUE(hash.count("idp")) << "no ticket";
    return hash["idp"];
  }
  Reply registerWith(Person &p, const std::string &email, const std::string &ticket) {
    // signUpBody also fills in p, which is why a test can sign in afterwards with the same srpX
    // and device.
    Json body = signUpBody(p, email, "individual");
    body["idpTicket"] = ticket;
    return server.request("POST", "/api/v1/auth/register", body);
  }

  // Must be declared before server: members are constructed in this order, and serverArgs reads
  // the provider's issuer, client id and secret.
  TestProvider provider;
  ServerProcess server;
};

TEST_F(IdpTest, TheServiceSaysWhetherAProviderIsConfigured) {
  EXPECT_EQ(server.request("GET", "/api/v1/idp").json()["configured"], true);
  // Started without provider arguments, so it shows the unconfigured answers: configured is false
  // and the start route is not found.
  ServerProcess plain;
  EXPECT_EQ(plain.request("GET", "/api/v1/idp").json()["configured"], false);
  EXPECT_EQ(plain.request("GET", "/api/v1/idp/start").status, 404);
}

TEST_F(IdpTest, StartSendsTheBrowserToTheProviderWithPkceOnlyForAllowedReturns) {
  // An allowed address may carry a query of its own.
  Reply start = server.request("GET", "/api/v1/idp/start?return=" + runtime::urlEncode("http://vault.example.test/app/?x=1"));
  ASSERT_EQ(start.status, 302) << start.body;
  auto q = queryOf(start.headers["Location"]);
  EXPECT_EQ(q["code_challenge_method"], "S256");
  // A SHA-256 digest has 32 bytes, which is 43 characters of base64url without padding.
  EXPECT_EQ(q["code_challenge"].size(), 43u);
  EXPECT_EQ(q["redirect_uri"], "http://vault.example.test/api/v1/idp/callback");
  EXPECT_FALSE(q["nonce"].empty());
  EXPECT_NE(q["scope"].find("openid"), std::string::npos);
  EXPECT_EQ(server.request("GET", "/api/v1/idp/start?return=" + runtime::urlEncode("http://127.0.0.1:4321/")).status, 302);

  // Near misses for a plain prefix comparison: "/application" begins with "/app", port 43210
  // begins with 4321, and "/app/../admin" leaves the allowed folder once it is resolved. The
  // address with "#y" already has a fragment, the place where the ticket is put.
  for (const char *bad : {"http://evil.example.test/app/", "http://vault.example.test/admin",
                          "http://vault.example.test/app/../admin", "http://vault.example.test/application",
                          "http://vault.example.test/app/%23x#y", "http://127.0.0.1:43210/",
                          "javascript:alert(1)"}) {
    Reply r = server.request("GET", "/api/v1/idp/start?return=" + runtime::urlEncode(bad));
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.json()["code"], "bad_return") << bad;
  }
}

TEST_F(IdpTest, TheCallbackSendsATicketBackWithWhetherAnAccountExists) {
  std::string back = roundTrip("sub-ann", "Ann@Example.test");
  // rfind with position 0 matches at the start only, so this is a "starts with" check. The ticket
  // follows the "#", a part that browsers do not send to the web server.
  EXPECT_EQ(back.rfind("http://vault.example.test/app/#", 0), 0u) << back;
  auto hash = hashOf(back);
  EXPECT_EQ(hash["idp"].size(), 43u);
  EXPECT_EQ(hash["email"], "ann@example.test");
  EXPECT_EQ(hash["name"], "Test Person");
  EXPECT_EQ(hash["account"], "0");

  signUp(server, "bob@example.test");
  // Bob signed up without a ticket, so no link exists yet and the account is found by its address.
  EXPECT_EQ(hashOf(roundTrip("sub-bob", "bob@example.test"))["account"], "1");
  // Only the ticket's hash is kept.
  EXPECT_EQ(server.log().find(hash["idp"]), std::string::npos);
}

TEST_F(IdpTest, EachFailureComesBackAsItsCode) {
  EXPECT_EQ(hashOf(roundTrip("sub-u", "u@example.test", false))["idp_error"], "unverified");

  Reply start = server.request("GET", "/api/v1/idp/start");
  // This one state serves the three callbacks below. A failed callback does not use it up: they
  // all end in a redirect with a code, not in "bad_state".
  auto state = queryOf(start.headers["Location"])["state"];
  EXPECT_EQ(hashOf(callback("/api/v1/idp/callback?error=access_denied&state=" + state))["idp_error"], "cancelled");
  EXPECT_EQ(hashOf(callback("/api/v1/idp/callback?error=server_error&state=" + state))["idp_error"], "failed");
  // A code the provider never gave out.
  EXPECT_EQ(hashOf(callback("/api/v1/idp/callback?code=made-up&state=" + state))["idp_error"], "failed");

  // A token signed with a key the provider does not publish.
  provider.forger = std::make_unique<TestSigner>(TestSigner::rsa("k1"));
  EXPECT_EQ(hashOf(roundTrip("sub-f", "f@example.test"))["idp_error"], "failed");
  // Back to the provider's own key, so that later tokens would verify again.
  provider.forger.reset();

  // A state this service did not sign.
  std::string forged = state;
  forged.back() = forged.back() == 'A' ? 'B' : 'A';
  Reply r = server.request("GET", "/api/v1/idp/callback?code=x&state=" + forged);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["code"], "bad_state");
}

// The token answer and the key set decide who signs in: a provider may name them over plain
// http only on this machine.
TEST_F(IdpTest, APlainHttpEndpointAwayFromThisMachineIsRefused) {
  for (const char *field : {"token_endpoint", "jwks_uri", "authorization_endpoint"}) {
    provider.editDiscovery = [field](Json &doc) { doc[field] = "http://idp.example.test/x"; };
    ServerProcess fresh(serverArgs()); // discovery is read once per service
    Reply start = fresh.request("GET", "/api/v1/idp/start");
    ASSERT_EQ(start.status, 302) << field;
    EXPECT_EQ(hashOf(start.headers["Location"])["idp_error"], "failed") << field;
    EXPECT_NE(fresh.log().find("must be an https address"), std::string::npos) << field << ": " << fresh.log();
  }
  provider.editDiscovery = nullptr;
  EXPECT_EQ(hashOf(roundTrip("sub-h", "h@example.test")).count("idp"), 1u); // loopback http stays fine
}

// Anyone can call the callback, so the provider's error text is the caller's: it reaches the
// log escaped, on one line of its own.
TEST_F(IdpTest, TheProvidersErrorTextIsEscapedInTheLog) {
  Reply start = server.request("GET", "/api/v1/idp/start");
  auto state = queryOf(start.headers["Location"])["state"];
  callback("/api/v1/idp/callback?error=oops%0Aforged%20line%1B%5B2J&state=" + state);
  const std::string log = server.log();
  EXPECT_EQ(log.find("\nforged line"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
  EXPECT_NE(log.find("oops\\x0aforged line\\x1b[2J"), std::string::npos) << log;
}

TEST_F(IdpTest, ASignUpWithATicketLinksTheAccountAndTheTicketWorksOnce) {
  std::string ticket = ticketFor("sub-cy", "cy@example.test");
  Person cy;
  Reply first = registerWith(cy, "cy@example.test", ticket);
  ASSERT_EQ(first.status, 200) << first.body;

  Person again;
  // The address differs from the ticket's as well, yet the answer is "ticket_expired" and not
  // "ticket_email": a spent ticket is no longer looked at further. Spent and late tickets share
  // one code.
  Reply reused = registerWith(again, "cy2@example.test", ticket);
  EXPECT_EQ(reused.status, 400);
  EXPECT_EQ(reused.json()["code"], "ticket_expired");
  EXPECT_EQ(reused.json()["detail"], "That sign-in took too long. Try again.");

  // The link holds: the same subject now reports the existing account, and signing in with a
  // new ticket for it works.
  auto hash = hashOf(roundTrip("sub-cy", "cy@example.test"));
  EXPECT_EQ(hash["account"], "1");
  auto in = signInWith(server, "cy@example.test", cy.srpX, cy.device, {{"idpTicket", hash["idp"]}});
  EXPECT_EQ(in.reply.status, 200) << in.reply.body;
}

TEST_F(IdpTest, TicketsAreRefusedWhenExpiredForAnotherAddressOrMalformed) {
  Person dee = signUp(server, "dee@example.test");
  std::string late = ticketFor("sub-dee", "dee@example.test");
  // Expires all tickets made so far, so the ones needed later in this test have to be made after
  // this line.
  sql(server, "UPDATE idp_tickets SET expires_at = 1");
  // Password and device are right, which leaves the ticket as the reason for the refusal.
  auto expired = signInWith(server, dee.email, dee.srpX, dee.device, {{"idpTicket", late}});
  EXPECT_EQ(expired.reply.status, 400);
  EXPECT_EQ(expired.reply.json()["code"], "ticket_expired");

  std::string forOther = ticketFor("sub-eve", "eve@example.test");
  auto other = signInWith(server, dee.email, dee.srpX, dee.device, {{"idpTicket", forOther}});
  EXPECT_EQ(other.reply.status, 400);
  EXPECT_EQ(other.reply.json()["code"], "ticket_email");

  // Two have a wrong length, and the middle one has the right length of 43 but characters outside
  // the ticket alphabet. Malformed tickets get the same code as expired ones.
  for (std::string bad : {std::string(39, 'a'), std::string(43, '*'), std::string(65, 'a')}) {
    Person p;
    EXPECT_EQ(registerWith(p, "fay@example.test", bad).json()["code"], "ticket_expired");
  }
  // A wrong password learns nothing about a ticket and does not spend it.
  std::string kept = ticketFor("sub-dee", "dee@example.test");
  // The password has to be checked before the ticket is taken. In the other order this try would
  // use the ticket up and the correct sign-in below would fail.
  auto wrong = signInWith(server, dee.email, crypto::Bytes(32, 7), dee.device, {{"idpTicket", kept}});
  EXPECT_EQ(wrong.reply.status, 401);
  EXPECT_EQ(signInWith(server, dee.email, dee.srpX, dee.device, {{"idpTicket", kept}}).reply.status, 200);
}

TEST_F(IdpTest, ASubjectOpensOneAccountAndAnAccountHasOneSubject) {
  std::string ticket = ticketFor("sub-gus", "gus@example.test");
  Person gus;
  ASSERT_EQ(registerWith(gus, "gus@example.test", ticket).status, 200);

  // Another subject of the provider with the same address: refused at the callback...
  auto hash = hashOf(roundTrip("sub-impostor", "gus@example.test"));
  EXPECT_EQ(hash["idp_error"], "other_account");
  EXPECT_EQ(hash["email"], "gus@example.test");

  // ...and at sign-in, when the link appeared after the ticket was made.
  Person hal = signUp(server, "hal@example.test");
  std::string halTicket = ticketFor("sub-hal", "hal@example.test");
  // Written straight to the table to set up an order of events that the routes would refuse: the
  // ticket was made while the account had no link, and now the account belongs to another subject.
  // The link must therefore be checked again when the ticket is used.
  sql(server, "INSERT INTO idp_links (issuer, subject, account_id, created_at) VALUES ('" + provider.issuer() +
                  "', 'sub-other', '" + hal.accountId + "', 1)");
  auto refused = signInWith(server, hal.email, hal.srpX, hal.device, {{"idpTicket", halTicket}});
  EXPECT_EQ(refused.reply.status, 409);
  EXPECT_EQ(refused.reply.json()["code"], "other_account");
  EXPECT_EQ(refused.reply.json()["detail"],
            "The Vault account for this email is linked to a different Zentrovale account.");
}

TEST_F(IdpTest, ANewDeviceLinksOnceItsCodeConfirmsIt) {
  Person ivy = signUp(server, "ivy@example.test");
  std::string ticket = ticketFor("sub-ivy", "ivy@example.test");
  Device laptop = newDevice();
  // The ticket is handed over here only. An unknown device gets 202 and a pending sign-in, and the
  // service has to remember the ticket until the code arrives.
  auto pending = signInWith(server, ivy.email, ivy.srpX, laptop, {{"idpTicket", ticket}});
  ASSERT_EQ(pending.reply.status, 202) << pending.reply.body;
  // Not linked before the code: another subject of the address is not refused yet.
  EXPECT_EQ(hashOf(roundTrip("sub-stranger", "ivy@example.test"))["account"], "1");

  // Carries no ticket: the pending id is what ties the code to the sign-in above.
  Json verify = {{"pendingId", pending.reply.json()["deviceVerification"]["pendingId"]},
                 {"code", codeIn(*latestMail(server.outbox(), ivy.email))},
                 {"device", laptop.json()}};
  ASSERT_EQ(server.request("POST", "/api/v1/auth/device/verify", verify).status, 200);
  // The same stranger was let through before the code, so the link was made by the verify step.
  EXPECT_EQ(hashOf(roundTrip("sub-stranger", "ivy@example.test"))["idp_error"], "other_account");
}

} // namespace
} // namespace zqr::server::testing
