// The browser extension's messages as the local channel relays them, against the real service:
// pairing (asked, answered, required on every message, removed), matches and fills that follow
// the page's site, save and update after a sign-in, a locked vault, and the organisation's switch.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "bridge/dispatcher.hpp"
#include "bridge/tests/service_core.hpp"
#include "crypto/ids.hpp"

using namespace zqr::bridge;
using nlohmann::json;

namespace {

// Runs a signed-up core against the real service and plays the browser extension's side. One
// pairing id and key are fixed here, so a test changes only the operation, the page or the key and
// sees which of them the answer depends on.
class BrowserFillCommands : public zqr::bridge_testing::ServiceCoreTest {
 protected:
  // startCore may skip the test, and a skip raised inside a helper returns only from that helper,
  // so IsSkipped has to be checked before core is used. The subscription comes before the sign-up
  // so that no pairing request can be missed.
  void start(json signUp = json::object()) {
    startCore("zqr-bridge-fill");
    if (IsSkipped()) return;
    events = core->events().subscribe([this](const std::string& name, const json& payload) {
      std::lock_guard lock(mutex);
      if (name == "browserPairingRequest") requests.push_back(payload);
    });
    signUpAnn(signUp);
  }
  void SetUp() override { start(); }
  // core may be null after a skipped start. The handler captures this and writes to members of
  // this class, which are destroyed before the base class, so it has to be unsubscribed first.
  void TearDown() override {
    if (core) core->events().unsubscribe(events);
    ServiceCoreTest::TearDown();
  }

  // One message from the extension with this browser's pairing.
  json message(json m, const std::string& key = "browser-profile-key-0123456789abcdef-xyz") {
    m["pairingId"] = "0123456789abcdef0123456789abcdef";
    m["key"] = key;
    return ok("extensionMessage", {{"message", m}});
  }
  // Pairing takes two steps: the extension's request leaves a prompt waiting, then the app's side
  // allows it by the same pairing id. The answer must come second, because it is refused when
  // nothing waits.
  void pair() {
    ASSERT_EQ(message({{"op", "pair"}, {"browser", "Chromium"}})["code"], "pairing");
    ok("answerBrowserPairing", {{"pairingId", "0123456789abcdef0123456789abcdef"}, {"allow", true}});
  }
  std::string add(json item) {
    item["id"] = zqr::crypto::newId();
    item["type"] = "login";
    return ok("saveItem", {{"vaultId", primary}, {"item", item}})["id"];
  }
  std::string serviceOrigin() const {
    const std::string api = service->apiBase();
    return api.substr(0, api.rfind("/api"));
  }
  // Keeps the order of the answer, which the comparisons rely on. An answer without "logins" gives
  // an empty list instead of throwing.
  static std::vector<std::string> titles(const json& answer) {
    std::vector<std::string> out;
    for (const auto& l : answer.value("logins", json::array())) out.push_back(l["title"]);
    return out;
  }

  std::uint64_t events = 0;
  // Guards requests, which the event handler fills and the test body reads.
  std::mutex mutex;
  std::vector<json> requests;
};

TEST_F(BrowserFillCommands, PairingIsAskedOnceApprovedAndRequiredOnEveryMessage) {
  const json matches = {{"op", "matches"}, {"url", "https://shop.example/login"}};
  EXPECT_EQ(message(matches)["code"], "unpaired");

  // Asking twice raises one prompt; both sides' codes agree.
  auto asked = message({{"op", "pair"}, {"browser", "Chromium"}});
  EXPECT_EQ(message({{"op", "pair"}, {"browser", "Chromium"}})["pairCode"], asked["pairCode"]);
  EXPECT_EQ(asked["code"], "pairing");
  EXPECT_EQ(message(matches)["code"], "unpaired");  // not before the person answers
  {
    std::lock_guard lock(mutex);
    // There is no wait here, so the event must have been delivered by the time the second request
    // was answered.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["code"], asked["pairCode"]);
    EXPECT_EQ(requests[0]["browser"], "Chromium");
  }
  EXPECT_EQ(ok("browserPairings")["waiting"].size(), 1u);

  // Denied: still refused, and nothing waits any more.
  ok("answerBrowserPairing", {{"pairingId", "0123456789abcdef0123456789abcdef"}, {"allow", false}});
  EXPECT_EQ(message(matches)["code"], "unpaired");
  EXPECT_TRUE(ok("browserPairings")["waiting"].empty());
  // The denial used up the request, so a late approval cannot turn it into a pairing.
  EXPECT_FALSE(call("answerBrowserPairing", {{"pairingId", "0123456789abcdef0123456789abcdef"}, {"allow", true}}).ok);

  pair();
  EXPECT_EQ(message(matches)["ok"], true);
  // The pairing id alone is not enough: the same id with a different key is refused.
  EXPECT_EQ(message(matches, "another-key-of-the-same-length-0123456789ab")["code"], "unpaired");
  auto paired = ok("browserPairings")["paired"];
  ASSERT_EQ(paired.size(), 1u);
  EXPECT_EQ(paired[0]["browser"], "Chromium");
  // The list is for display, so not even the hash of the key is handed out.
  EXPECT_FALSE(paired[0].contains("keyHash"));

  ok("removeBrowserPairing", {{"id", paired[0]["id"]}});
  EXPECT_EQ(message(matches)["code"], "unpaired");
}

TEST_F(BrowserFillCommands, MatchesAndFillsFollowThePageSite) {
  pair();
  const auto shop = add({{"title", "Shop"}, {"fields", {{"username", "ann"}, {"password", "pw-1"}, {"url", "https://shop.example"}}}});
  // exactHost limits this login to admin.shop.example, while "Shop" covers the whole site. On
  // login.shop.example only "Shop" is offered, and on admin.shop.example both are.
  add({{"title", "Shop admin"},
       {"exactHost", true},
       {"fields", {{"username", "root"}, {"password", "pw-2"}, {"url", "https://admin.shop.example"}}}});
  // This login has its address in the "urls" list and none in its fields, so the match on
  // a.other.example shows that the list is searched too.
  const auto other = add({{"title", "Other"}, {"fields", {{"username", "o"}, {"password", "pw-3"}}}, {"urls", {"https://other.example"}}});

  EXPECT_EQ(titles(message({{"op", "matches"}, {"url", "https://login.shop.example/"}})), std::vector<std::string>{"Shop"});
  EXPECT_EQ(titles(message({{"op", "matches"}, {"url", "https://admin.shop.example/"}})),
            (std::vector<std::string>{"Shop", "Shop admin"}));
  // The host is right but the scheme is not: a login saved for https is not offered on an http
  // page.
  EXPECT_EQ(titles(message({{"op", "matches"}, {"url", "http://shop.example/"}})), std::vector<std::string>{});
  EXPECT_EQ(titles(message({{"op", "matches"}, {"url", "https://a.other.example/"}})), std::vector<std::string>{"Other"});

  auto filled = message({{"op", "fill"}, {"url", "https://shop.example/"}, {"itemId", shop}});
  EXPECT_EQ(filled["username"], "ann");
  EXPECT_EQ(filled["password"], "pw-1");
  // An id the page's site does not match is not filled, whatever the extension asks.
  EXPECT_EQ(message({{"op", "fill"}, {"url", "https://shop.example/"}, {"itemId", other}})["code"], "not_found");
}

TEST_F(BrowserFillCommands, SaveAfterSignInCreatesOrUpdatesWithHistory) {
  pair();
  const json signIn = {{"op", "saveOffer"}, {"url", "https://shop.example/login"}, {"username", "ann"}, {"password", "pw-1"}};
  auto offer = message(signIn);
  EXPECT_EQ(offer["offer"], "save");
  EXPECT_EQ(offer["title"], "shop.example");
  auto saved = message({{"op", "save"}, {"url", "https://shop.example/login"}, {"username", "ann"}, {"password", "pw-1"}});
  ASSERT_EQ(saved["action"], "saved") << saved.dump();
  auto item = ok("item", {{"itemId", saved["itemId"]}})["item"];
  // Only the origin is stored: the "/login" path of the page is dropped, so the login is not tied
  // to one page.
  EXPECT_EQ(item["fields"]["url"], "https://shop.example");
  EXPECT_EQ(item["fields"]["username"], "ann");

  EXPECT_EQ(message(signIn)["offer"], "none");  // the same values again: nothing to offer
  json changed = signIn;
  changed["password"] = "pw-2";
  // Same site and username with a new password: the offer becomes an update and names the existing
  // login. The save below sends that id back, so "pw-2" replaces "pw-1" in the same item and
  // "pw-1" moves to its history.
  offer = message(changed);
  ASSERT_EQ(offer["offer"], "update");
  EXPECT_EQ(offer["itemId"], saved["itemId"]);
  changed["op"] = "save";
  changed["itemId"] = offer["itemId"];
  EXPECT_EQ(message(changed)["action"], "updated");
  item = ok("item", {{"itemId", saved["itemId"]}})["item"];
  EXPECT_EQ(item["fields"]["password"], "pw-2");
  ASSERT_EQ(item["pwHistory"].size(), 1u);
  EXPECT_EQ(item["pwHistory"][0]["v"], "pw-1");
}

TEST_F(BrowserFillCommands, ALockedVaultAnswersNothing) {
  pair();
  add({{"title", "Shop"}, {"fields", {{"username", "ann"}, {"password", "pw-1"}, {"url", "https://shop.example"}}}});
  ok("lock");
  for (const auto* op : {"matches", "fill", "saveOffer", "save", "generate"}) {
    // One message carries the arguments of several operations. "x" is no real item, so "locked"
    // instead of "not_found" shows that the lock is checked before the item is looked up.
    auto answer = message({{"op", op}, {"url", "https://shop.example/"}, {"itemId", "x"}, {"password", "p"}});
    EXPECT_EQ(answer["code"], "locked") << op;
    EXPECT_FALSE(answer.contains("logins")) << op;
  }
  // Status still answers while locked, so the extension can tell a locked vault from a missing
  // pairing.
  EXPECT_EQ(message({{"op", "status"}})["unlocked"], false);
  // The way to the app stays open, for paired browsers only.
  EXPECT_EQ(message({{"op", "showApp"}})["ok"], true);
  EXPECT_EQ(message({{"op", "showApp"}}, "another-key-of-the-same-length-0123456789ab")["code"], "unpaired");
}

// Asked without a pairing, so an unpaired extension keeps its menus off the vault's own screens.
TEST_F(BrowserFillCommands, VaultPagesAreTheWebVaultAndTheAppsOwnAddresses) {
  const std::string service = serviceOrigin();
  const std::pair<std::string, bool> cases[] = {
      {service + "/app/", true},
      {service + "/app/#/items", true},
      {service + "/s/abc", false},  // the service's share pages are not the vault
      {service + "/", false},
      {"http://127.0.0.1:9/ui", true},  // named by the relay
      {"http://evil.localhost/app/", false},
  };
  for (const auto& [url, vault] : cases) {
    // Built by hand because message() has no place for pageOrigins, which travels beside the
    // extension's message and not inside it. A page therefore cannot be declared the app's own by
    // the extension.
    json m = {{"op", "vaultPage"}, {"url", url}, {"pairingId", "0123456789abcdef0123456789abcdef"},
              {"key", "browser-profile-key-0123456789abcdef-xyz"}};
    auto answer = ok("extensionMessage", {{"message", m}, {"pageOrigins", {"http://127.0.0.1:9"}}});
    EXPECT_EQ(answer["vault"], vault) << url;
  }
}

// Signs up with a business plan and a team, so there is an organisation whose policies can be
// changed.
class BrowserFillPolicy : public BrowserFillCommands {
 protected:
  // Replaces the base SetUp without calling it, since that would start a second core and sign up
  // twice.
  void SetUp() override { start({{"plan", "business"}, {"teamName", "Acme"}}); }
};

TEST_F(BrowserFillPolicy, AnOrganisationCanTurnFillingOff) {
  pair();
  EXPECT_EQ(message({{"op", "matches"}, {"url", "https://shop.example/"}})["ok"], true);
  // The policy changes after pairing and a successful match, so the refusal below comes from the
  // policy: the code is "not_allowed", not "unpaired".
  ok("savePolicies", {{"policies", {{"allowBrowserFill", false}}}});
  auto answer = message({{"op", "matches"}, {"url", "https://shop.example/"}});
  EXPECT_EQ(answer["code"], "not_allowed") << answer.dump();
  EXPECT_EQ(message({{"op", "status"}})["fillAllowed"], false);
}

}  // namespace
