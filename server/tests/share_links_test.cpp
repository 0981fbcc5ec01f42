// Share links on the service: creating (rights and the organisation's policies), the
// public record with its view count, links locked to a recipient with an e-mailed code,
// expiry, view limits, turning links off, the lists, the limit per caller address, and
// a recipient address that is never stored as it was typed, and links that end with the
// rights they were made with.
#include "test_server.hpp"

#include "crypto/ids.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

namespace zqr::server::testing {
namespace {

namespace fs = std::filesystem;

// An item in the person's own vault, or in `vaultId`.
std::string addItem(const ServerProcess &server, const Person &p, const std::string &vaultId = {}) {
  // The client picks the item's id, so it can be returned without reading the reply.
  std::string itemId = crypto::newId();
  Json body = {{"id", itemId}, {"encOverview", envelope()}, {"encDetails", envelope()}, {"keyVersion", 1}};
  auto r = server.request("POST", "/api/v1/vaults/" + (vaultId.empty() ? p.vaultId : vaultId) + "/items", body,
                          p.token(), crypto::newId());
  // Throws because the function returns a value, where ASSERT can't be used. A broken setup then
  // stops the test instead of showing up later as a puzzling share error.
  if (r.status != 200) throw std::runtime_error("item: " + r.body);
  return itemId;
}

// Returns the reply unchecked, so tests can examine refusals too. The caller supplies the share
// id, which lets one test send the same id twice.
Reply createLink(const ServerProcess &server, const Person &p, const std::string &shareId, const std::string &itemId,
                 Json extra = Json::object()) {
  Json body = {{"id", shareId}, {"itemId", itemId}, {"payload", envelope()}, {"expiresInHours", 24}};
  // Keys in `extra` replace the defaults or are added to them: {"expiresInHours", 721} overwrites
  // the 24. A null would be sent as null and wouldn't remove the key.
  body.update(extra);
  return server.request("POST", "/api/v1/shares", body, p.token(), crypto::newId());
}

// Makes a new item for each link, so links made this way don't depend on one another. Use
// createLink where a refusal is expected, as this one throws.
std::string newLink(const ServerProcess &server, const Person &p, Json extra = Json::object()) {
  std::string id = crypto::newId();
  auto r = createLink(server, p, id, addItem(server, p), std::move(extra));
  if (r.status != 200) throw std::runtime_error("share: " + r.body);
  return id;
}

// Sent without a token, as a visitor would. Each successful call on an unlocked link uses up a
// view, so calling it merely to check a link changes the counts.
Reply open(const ServerProcess &server, const std::string &id) { return server.request("GET", "/api/v1/s/" + id); }

// Returns what this person may see, which for an administrator includes links made by other
// members.
Json listOf(const ServerProcess &server, const Person &p) {
  return server.request("GET", "/api/v1/shares", std::nullopt, p.token()).json()["shares"];
}

TEST(ShareLinks, AnOpenLinkAnswersItsPayloadAndCountsEachViewUntilTheLimit) {
  ServerProcess server;
  Person p = signUp(server, "sharer@example.test");
  std::string itemId = addItem(server, p);
  std::string id = crypto::newId();
  Json payload = envelope();
  // Written out instead of using the helper so that the test holds the payload it sent and can
  // compare it with what the link answers.
  auto created = server.request("POST", "/api/v1/shares",
                                Json{{"id", id}, {"itemId", itemId}, {"payload", payload}, {"expiresInHours", 1},
                                     {"maxViews", 2}},
                                p.token(), crypto::newId());
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_TRUE(created.json()["expiresAt"].is_string());

  // With maxViews 2 the count is taken before answering: the first view reports 1 left, the second
  // reports 0 but still succeeds, and the third gets 404.
  auto first = open(server, id);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.json()["payload"], payload);
  EXPECT_EQ(first.json()["locked"], false);
  EXPECT_EQ(first.json()["viewsLeft"], 1);
  EXPECT_EQ(first.json()["expiresAt"], created.json()["expiresAt"]);
  EXPECT_TRUE(first.json()["sharedBy"].is_string());
  EXPECT_EQ(open(server, id).json()["viewsLeft"], 0);
  auto gone = open(server, id);
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.json().count("payload"), 0u);

  // The refused third try isn't counted, so views stays at 2. The link is inactive although its
  // hour hasn't passed, because the views ran out first.
  Json list = listOf(server, p);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], id);
  EXPECT_EQ(list[0]["itemId"], itemId);
  EXPECT_EQ(list[0]["views"], 2);
  EXPECT_EQ(list[0]["maxViews"], 2);
  EXPECT_EQ(list[0]["active"], false);
  EXPECT_EQ(list[0]["locked"], false);
  EXPECT_TRUE(list[0]["createdBy"]["name"].is_string());

  // Unlimited links answer viewsLeft null and list no maxViews.
  std::string unlimited = newLink(server, p);
  // The two answers show "no limit" differently: the public record has viewsLeft set to null,
  // while the owner's list leaves maxViews out.
  EXPECT_TRUE(open(server, unlimited).json()["viewsLeft"].is_null());
  for (const auto &entry : listOf(server, p))
    if (entry["id"] == unlimited) {
      EXPECT_EQ(entry.count("maxViews"), 0u);
    }
}

TEST(ShareLinks, ExpiredTurnedOffAndUnknownLinksAreGone) {
  ServerProcess server;
  Person p = signUp(server, "sharer@example.test");
  Person q = signUp(server, "other@example.test");
  std::string expired = newLink(server, p);
  // Sets the expiry far into the past, since the shortest lifetime used in these tests is an hour
  // and can't be waited out.
  sql(server, "UPDATE share_links SET expires_at = 1 WHERE id = '" + expired + "'");
  std::string revoked = newLink(server, p);
  // Someone else's link can't be turned off; it reads like no link.
  EXPECT_EQ(server.request("DELETE", "/api/v1/shares/" + revoked, std::nullopt, q.token()).status, 404);
  // Confirms that the refused request from the other account left the link working.
  EXPECT_EQ(open(server, revoked).status, 200);
  EXPECT_EQ(server.request("DELETE", "/api/v1/shares/" + revoked, std::nullopt, p.token()).status, 204);
  // Turning off a link that is already off succeeds again, so a repeated request does no harm.
  EXPECT_EQ(server.request("DELETE", "/api/v1/shares/" + revoked, std::nullopt, p.token()).status, 204);
  // Four different causes have to read the same, down to the detail text. The malformed id gets
  // 404 as well, not a complaint about its format.
  for (const auto &id : {expired, revoked, crypto::newId(), std::string("not-an-id")}) {
    auto r = open(server, id);
    EXPECT_EQ(r.status, 404) << id;
    EXPECT_EQ(r.json()["detail"], "This link no longer works.") << id;
  }
  EXPECT_TRUE(listOf(server, q).empty());
  // Ended links stay in their maker's list, marked inactive, instead of vanishing from it.
  for (const auto &entry : listOf(server, p)) EXPECT_EQ(entry["active"], false) << entry.dump();
}

TEST(ShareLinks, CreatingChecksTheBodyTheItemAndTheOrganisationsPolicies) {
  ServerProcess server;
  Person p = signUp(server, "sharer@example.test");
  Person q = signUp(server, "other@example.test");
  std::string itemId = addItem(server, p);
  // A null `code` means the case checks the status alone.
  struct Case {
    const char *what;
    Json extra;
    int status;
    const char *code;
  };
  // The limits are tried just outside the range: 721 is one hour more than thirty days (30 × 24 =
  // 720), and 0 leaves no lifetime at all.
  for (const auto &c : std::vector<Case>{
           {"no lifetime", {{"expiresInHours", nullptr}}, 400, "bad_field"},
           {"lifetime too long", {{"expiresInHours", 721}}, 400, "bad_field"},
           {"no lifetime left", {{"expiresInHours", 0}}, 400, "bad_field"},
           {"zero views", {{"maxViews", 0}}, 400, "bad_field"},
           {"bad recipient", {{"recipientEmail", "nobody"}}, 400, "bad_email"},
           {"not an envelope", {{"payload", "plain text"}}, 400, nullptr},
       }) {
    Json extra = c.extra;
    // Null in the table is a marker for "leave the field out". createLink would fill in its
    // default or send the null, so the body for this case is built by hand.
    if (extra.contains("expiresInHours") && extra["expiresInHours"].is_null()) {
      Json body = {{"id", crypto::newId()}, {"itemId", itemId}, {"payload", envelope()}};
      auto r = server.request("POST", "/api/v1/shares", body, p.token(), crypto::newId());
      EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
      continue;
    }
    auto r = createLink(server, p, crypto::newId(), itemId, extra);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    if (c.code) {
      EXPECT_EQ(r.json()["code"], c.code) << c.what;
    }
  }
  // Another account's item, and an id already used.
  EXPECT_EQ(createLink(server, q, crypto::newId(), itemId).status, 404);
  // The id is kept so it can be sent twice. The first request succeeds, which shows that the 409
  // comes from the repeated id and not from sharing the same item again.
  std::string id = crypto::newId();
  EXPECT_EQ(createLink(server, p, id, itemId).status, 200);
  EXPECT_EQ(createLink(server, p, id, itemId).status, 409);

  // Replaces the whole policies column, so each call drops the policy set before it and the cases
  // don't add up. The text goes straight between SQL quotes and so must contain no single quote.
  auto policy = [&](const std::string &json) {
    sql(server, "UPDATE teams SET policies = '" + json +
                    "' WHERE id = (SELECT team_id FROM team_members WHERE account_id = '" + p.accountId + "')");
  };
  policy(R"({"shareMaxDays":1})");
  // One day allows exactly 24 hours, so the limit itself is still accepted. 168 hours is seven
  // days and gets 403 from the policy, unlike the 400 for a lifetime no organisation may use.
  EXPECT_EQ(createLink(server, p, crypto::newId(), itemId, {{"expiresInHours", 24}}).status, 200);
  auto tooLong = createLink(server, p, crypto::newId(), itemId, {{"expiresInHours", 168}});
  EXPECT_EQ(tooLong.status, 403);
  EXPECT_EQ(tooLong.json()["code"], "share_too_long");
  policy(R"({"shareRequireEmail":true})");
  // The helper's default body has no recipient, which is what this policy refuses. The next
  // request differs by the recipient alone and succeeds.
  EXPECT_EQ(createLink(server, p, crypto::newId(), itemId).json()["code"], "recipient_required");
  EXPECT_EQ(createLink(server, p, crypto::newId(), itemId, {{"recipientEmail", "r@example.test"}}).status, 200);
  policy(R"({"allowShareLinks":false})");
  EXPECT_EQ(createLink(server, p, crypto::newId(), itemId).json()["code"], "share_links_off");
}

TEST(ShareLinks, ALockedLinkAnswersItsPayloadOnlyAfterTheCodeMailedToTheRecipient) {
  ServerProcess server;
  Person p = signUp(server, "sharer@example.test");
  // Capitals and surrounding blanks are deliberate. The requests below use other spellings of the
  // same address, so they work only if both sides are normalised before comparing.
  std::string id = newLink(server, p, {{"recipientEmail", "  Recipient@Example.TEST "}});
  // Asking for a locked link succeeds but reveals just that it is locked. It doesn't count as a
  // view either, as the total of 1 further down shows.
  auto locked = open(server, id);
  ASSERT_EQ(locked.status, 200);
  EXPECT_EQ(locked.json()["locked"], true);
  EXPECT_EQ(locked.json().count("payload"), 0u);

  // A wrong address gets the same answer and no mail.
  std::size_t mails = mailCount(server.outbox());
  EXPECT_EQ(server.request("POST", "/api/v1/s/" + id + "/code", Json{{"email", "someone@example.test"}}).status, 204);
  EXPECT_EQ(mailCount(server.outbox()), mails);
  // No code has been sent for this link yet, so any code has to fail.
  auto noCode = server.request("POST", "/api/v1/s/" + id + "/verify",
                               Json{{"email", "someone@example.test"}, {"code", "123456"}});
  EXPECT_EQ(noCode.status, 400);

  ASSERT_EQ(server.request("POST", "/api/v1/s/" + id + "/code", Json{{"email", "recipient@example.test"}}).status, 204);
  auto mail = latestMail(server.outbox(), "recipient@example.test");
  ASSERT_TRUE(mail);
  std::string code = codeIn(*mail);
  // The code is bound to the address it went to.
  EXPECT_EQ(server.request("POST", "/api/v1/s/" + id + "/verify", Json{{"email", "someone@example.test"}, {"code", code}})
                .json()["code"],
            "bad_code");
  // Picks a code sure to be wrong: normally 000000, or 111111 in the case where the real code
  // happens to be 000000.
  auto wrong = server.request("POST", "/api/v1/s/" + id + "/verify",
                              Json{{"email", "recipient@example.test"}, {"code", code == "000000" ? "111111" : "000000"}});
  EXPECT_EQ(wrong.json()["code"], "bad_code");
  // The right code still works after the failed tries above, and with the address spelled
  // differently from both the link and the mail.
  auto opened =
      server.request("POST", "/api/v1/s/" + id + "/verify", Json{{"email", " RECIPIENT@example.test"}, {"code", code}});
  ASSERT_EQ(opened.status, 200) << opened.body;
  EXPECT_TRUE(opened.json()["payload"].is_object());
  // "locked" describes the kind of link and not its present state, so it stays true after a
  // successful opening.
  EXPECT_EQ(opened.json()["locked"], true);
  // A code opens once.
  EXPECT_EQ(server.request("POST", "/api/v1/s/" + id + "/verify", Json{{"email", "recipient@example.test"}, {"code", code}})
                .json()["code"],
            "code_expired");
  // One view after several requests: looking at the locked link, asking for codes and failed tries
  // aren't counted, just the one successful opening.
  EXPECT_EQ(listOf(server, p)[0]["views"], 1);
  EXPECT_EQ(listOf(server, p)[0]["locked"], true);

  // An open link has no code to send.
  std::string unlocked = newLink(server, p);
  EXPECT_EQ(server.request("POST", "/api/v1/s/" + unlocked + "/code", Json{{"email", "r@example.test"}}).json()["code"],
            "not_locked");

  // The address is kept only as a keyed hash: no stored file holds it.
  for (const auto &entry : fs::recursive_directory_iterator(server.dataDir())) {
    // The outbox is skipped because the mail written there has to name its recipient. Everything
    // else in the data directory is searched.
    if (!entry.is_regular_file() || entry.path().string().find("outbox") != std::string::npos) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("recipient@example.test"), std::string::npos) << entry.path();
  }
}

TEST(ShareLinks, AdministratorsListAndTurnOffTheirMembersLinks) {
  ServerProcess server;
  Person owner = signUp(server, "owner@example.test", "business");
  Person member = joinTeam(server, owner, "member@example.test");
  Person other = joinTeam(server, owner, "other@example.test");
  std::string memberLink = newLink(server, member);
  std::string ownerLink = newLink(server, owner);
  // The owner sees the member's link and their own, while the member below sees one.
  EXPECT_EQ(listOf(server, owner).size(), 2u);
  ASSERT_EQ(listOf(server, member).size(), 1u);
  EXPECT_EQ(listOf(server, member)[0]["id"], memberLink);
  // A member who is no administrator can't turn off someone else's link.
  EXPECT_EQ(server.request("DELETE", "/api/v1/shares/" + memberLink, std::nullopt, other.token()).status, 404);
  // Refused as 404 and not 403, so a member can't learn from the answer whether such a link
  // exists.
  EXPECT_EQ(server.request("DELETE", "/api/v1/shares/" + ownerLink, std::nullopt, member.token()).status, 404);
  EXPECT_EQ(server.request("DELETE", "/api/v1/shares/" + memberLink, std::nullopt, owner.token()).status, 204);
  EXPECT_EQ(open(server, memberLink).status, 404);
  // Turning off the member's link leaves the owner's own link open.
  EXPECT_EQ(open(server, ownerLink).status, 200);
}

// A link isn't a lasting copy of the permission it was made with: the rights are looked at again
// whenever it is used. Each case takes away one of them and expects both kinds of link to end.
TEST(ShareLinks, ALinkStopsWorkingWithTheRightsItWasMadeWith) {
  ServerProcess server;
  // A member of a team shares an item of a vault everyone may view, edit and share.
  struct Team {
    Person owner, member;
    std::string vaultId, itemId, openLink, lockedLink;
  };
  // Builds a team in which the member, not the owner, makes one open and one locked link to the
  // same item. The owner stays free to remove the member or change their rights.
  auto makeTeam = [&](const std::string &prefix) {
    Team t;
    t.owner = signUp(server, prefix + "owner@example.test", "business");
    t.member = joinTeam(server, t.owner, prefix + "member@example.test");
    // 63 has the six lowest permission bits set. The case that takes sharing away uses 31, which
    // is 63 − 32, so a single bit differs.
    t.vaultId = createSharedVault(server, t.owner, Json::array({{{"kind", "everyone"}, {"id", ""}, {"perms", 63}}}));
    shareWaitingKeys(server, t.owner, t.vaultId);
    t.itemId = addItem(server, t.member, t.vaultId);
    t.openLink = crypto::newId();
    t.lockedLink = crypto::newId();
    if (createLink(server, t.member, t.openLink, t.itemId).status != 200 ||
        createLink(server, t.member, t.lockedLink, t.itemId, {{"recipientEmail", "r@example.test"}}).status != 200)
      throw std::runtime_error("links");
    return t;
  };
  // Accepts any 2xx, since the routes used here answer with different success codes. ASSERT
  // returns from the lambda alone, so a failed change is reported before the link checks go on.
  auto as = [&](const Person &who, const std::string &method, const std::string &path, const Json &body) {
    Reply r = server.request(method, "/api/v1" + path, body, who.token(), crypto::newId());
    ASSERT_TRUE(r.status >= 200 && r.status < 300) << path << ": " << r.body;
  };
  struct Case {
    const char *what;
    std::function<void(Team &)> change;
  };
  const std::vector<Case> cases = {
      {"the item is deleted", [&](Team &t) { as(t.owner, "DELETE", "/items/" + t.itemId, Json::object()); }},
      {"the item is moved to Recently deleted",
       [&](Team &t) {
         Json body = {{"id", t.itemId}, {"encOverview", envelope()}, {"encDetails", envelope()}, {"keyVersion", 1},
                      {"trashed", true}, {"revision", 1}};
         as(t.owner, "PUT", "/items/" + t.itemId, body);
       }},
      {"the sharer is removed", [&](Team &t) { as(t.owner, "DELETE", "/team/members/" + t.member.accountId, Json::object()); }},
      {"the sharer is suspended",
       [&](Team &t) { as(t.owner, "POST", "/team/members/" + t.member.accountId + "/suspend", Json::object()); }},
      {"the sharer may no longer share from the vault",
       [&](Team &t) {
         // Everyone keeps the other five bits, so the link ends because of the missing share right
         // and not because the member lost the vault.
         as(t.owner, "PUT", "/vaults/" + t.vaultId + "/access",
            Json{{"grants", Json::array({{{"kind", "everyone"}, {"id", ""}, {"perms", 31}}})}});
       }},
      {"the organisation turns share links off",
       [&](Team &t) { as(t.owner, "PUT", "/team/policies", Json{{"allowShareLinks", false}}); }},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // A new team for each case, because a removed member or a policy that is switched off would
    // otherwise spoil the cases that follow.
    Team t = makeTeam("case" + std::to_string(++n) + ".");
    // Both links have to work first, or the 404s below could have another cause. These links have
    // no view limit, so the extra opening costs nothing.
    ASSERT_EQ(open(server, t.openLink).status, 200);
    ASSERT_EQ(open(server, t.lockedLink).status, 200);
    c.change(t);
    EXPECT_EQ(open(server, t.openLink).status, 404);
    EXPECT_EQ(open(server, t.lockedLink).status, 404);
    // Here the link itself is gone, so even the right recipient gets 404. On a working link a
    // wrong address gets 204, which must not be confused with this.
    EXPECT_EQ(server.request("POST", "/api/v1/s/" + t.lockedLink + "/code", Json{{"email", "r@example.test"}}).status,
              404);
    // Asked as the owner, because in some cases the member who made the links has been removed or
    // suspended.
    for (const auto &entry : listOf(server, t.owner)) EXPECT_EQ(entry["active"], false) << entry.dump();
  }
}

TEST(ShareLinks, ThePublicRoutesAreLimitedPerCallerAddress) {
  // A limit of 3 lets the test reach it within a few requests.
  ServerProcess server({"--share-requests-per-ip", "3"});
  Person p = signUp(server, "sharer@example.test");
  std::string id = newLink(server, p);
  // Uses up the allowance with ids that don't exist, which shows that failed openings count as
  // well. Creating the link just before was a signed-in request and took nothing from it.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(open(server, crypto::newId()).status, 404);
  // The code and verify routes haven't been called yet and are refused at once, so the three
  // public routes share one count. The link is real and working, so the 429 can't come from the
  // link.
  for (const auto &[method, path] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/api/v1/s/" + id}, {"POST", "/api/v1/s/" + id + "/code"}, {"POST", "/api/v1/s/" + id + "/verify"}}) {
    // One body serves all three requests: it holds the address and the code, so no route is
    // refused for a missing field.
    auto r = server.request(method, path, Json{{"email", "a@example.test"}, {"code", "123456"}});
    EXPECT_EQ(r.status, 429) << path;
    EXPECT_EQ(r.json()["code"], "too_many_requests") << path;
    EXPECT_TRUE(r.headers.count("Retry-After")) << path;
  }
  // Signed-in routes are not counted.
  EXPECT_EQ(server.request("GET", "/api/v1/shares", std::nullopt, p.token()).status, 200);
}

} // namespace
} // namespace zqr::server::testing
