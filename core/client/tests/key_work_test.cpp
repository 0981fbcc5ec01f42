// Key work against a scripted loopback service: whom a vault key may be sealed to, handing keys to
// people waiting for them, and rotations that meet the service's refusals. The scripted service
// gives the answers the reference service gives only in a race (a rotation refused twice, a
// member whose signature was made over other keys).
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "client/sealing.hpp"
#include "client/tests/test_access.hpp"
#include "client/vault_client.hpp"
#include "crypto/encoding.hpp"
#include "crypto/envelope.hpp"
#include "crypto/ids.hpp"
#include "crypto/sodium_init.hpp"
#include "runtime/core_loop.hpp"
#include "runtime/log.hpp"
#include "runtime/tasks.hpp"
#include "runtime/tests/scripted_server.hpp"

namespace zqr::client {
namespace {

// Runs a VaultClient against a loopback HTTP server whose answers are built from the fixture's
// fields. SetUp registers the routes, unlocks the client with generated keys and loads a private
// primary vault and a shared vault of two items. A test then changes fields such as members,
// pending, work or refuseRotations, runs key work, and checks what the routes recorded. Handlers
// run on the server's threads and the client on the test's, so handlers lock the mutex around
// plain fields, and what they touch outside it is atomic.
constexpr const char* kTeam = "team-1";

// Each instance draws a fresh id and key set when it is constructed, so libsodium has to be
// initialised by then.
struct Person {
  std::string accountId = crypto::newId();
  crypto::KeySet keys = crypto::newKeySet();
  // The form in which member records carry the keys. Both are text, and signedBy puts that text
  // into the signed message as it stands.
  Json publicKeys() const {
    auto p = crypto::publicKeysOf(keys);
    return Json{{"box", p.box}, {"sign", p.sign}};
  }
};

// The signature covers the organisation, the account and both public keys together, so changing
// any one of them afterwards makes verification fail.
std::string signedBy(const crypto::KeySet& admin, const std::string& team, const std::string& account,
                     const Json& publicKeys) {
  auto message = crypto::keySignatureMessage(team, account, publicKeys["box"].get<std::string>(),
                                             publicKeys["sign"].get<std::string>());
  return crypto::signDetached(ByteView(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()),
                              admin.signSk);
}

class KeyWorkTest : public ::testing::Test {
 protected:
  // The order matters: routes before the server starts, the server before the client that needs
  // its address, and unlocking before loadVaults, which needs the account's keys to open the
  // wrapped vault keys.
  void SetUp() override {
    auto& s = server.http();
    s.Get("/api/v1/vaults", [this](const httplib::Request&, httplib::Response& rs) {
      std::lock_guard lock(mutex);
      // Built anew for each request from the current vaultKey and keyVersion, so a listing fetched
      // after a rotation shows the new key and version without further scripting.
      Json v = {{"id", vaultId},
                {"kind", "shared"},
                {"isPrimary", false},
                {"travelSafe", false},
                {"keyVersion", keyVersion},
                {"revision", revision},
                {"perms", 255},
                {"encMeta", sealJson(vaultKey, Json{{"name", "Shared"}, {"description", ""}}, "vault:" + vaultId, keyVersion)},
                {"wrapSigner", me.accountId}};
      v["wrappedKey"] = crypto::sealTo(me.keys.boxPk, vaultKey);
      // Signs the wrapped text itself along with the vault, version and recipient key, so the key
      // has to be sealed first. Sealing it a second time would give different text that this
      // signature doesn't cover.
      v["wrapSig"] = signedByMe(crypto::wrappedKeyMessage(vaultId, keyVersion, crypto::toBase64(me.keys.boxPk),
                                                          v["wrappedKey"].get<std::string>()));
      // The account's own first vault, whose key seals the preferences that hold the trust pin.
      const std::string wrappedPrimary = crypto::sealTo(me.keys.boxPk, primaryKey);
      // The primary vault stays at version 1 in these tests. The signed message, the keyVersion
      // field and the sealed metadata all have to name that same version.
      const auto signedPart = crypto::wrappedKeyMessage(primaryId, 1, crypto::toBase64(me.keys.boxPk), wrappedPrimary);
      Json primary = {{"id", primaryId},
                      {"kind", "private"},
                      {"isPrimary", true},
                      {"keyVersion", 1},
                      {"revision", 0},
                      {"perms", 255},
                      {"encMeta", sealJson(primaryKey, Json{{"name", "Private"}, {"description", ""}}, "vault:" + primaryId, 1)},
                      {"wrappedKey", wrappedPrimary},
                      {"wrapSig", signedByMe(signedPart)},
                      {"wrapSigner", me.accountId}};
      rs.set_content(Json{{"vaults", Json::array({primary, v})}, {"work", workWaiting}}.dump(), "application/json");
    });
    // No preferences are stored yet. The PUT route below accepts what the client saves but drops
    // it, so this answer stays the same throughout a test.
    s.Get("/api/v1/me/prefs", [](const httplib::Request&, httplib::Response& rs) {
      rs.set_content(R"({"encBlob":null})", "application/json");
    });
    s.Put("/api/v1/me/prefs", [](const httplib::Request&, httplib::Response& rs) { rs.status = 204; });
    s.Get(R"(/api/v1/vaults/([^/]+)/items)", [this](const httplib::Request& rq, httplib::Response& rs) {
      std::lock_guard lock(mutex);
      Json list = Json::array();
      // The primary vault is listed as empty; the titles belong to the shared vault.
      if (rq.matches[1] != primaryId)
        for (auto& [id, title] : titles) list.push_back(itemRecord(id, title));
      rs.set_content(Json{{"items", list}, {"revision", revision}}.dump(), "application/json");
    });
    s.Get(R"(/api/v1/vaults/([^/]+)/members)", [this](const httplib::Request&, httplib::Response& rs) {
      std::lock_guard lock(mutex);
      // Normally the same version as in the vault list. Setting membersKeyVersion makes the two
      // disagree, as when another device has rotated the vault in the meantime.
      rs.set_content(Json{{"keyVersion", membersKeyVersion.value_or(keyVersion)},
                          {"teamId", kTeam},
                          {"members", members},
                          {"pending", pending}}
                         .dump(),
                     "application/json");
    });
    s.Post(R"(/api/v1/vaults/([^/]+)/keys)", [this](const httplib::Request& rq, httplib::Response& rs) {
      std::lock_guard lock(mutex);
      handedOut.push_back(Json::parse(rq.body));
      rs.status = 204;
    });
    s.Post(R"(/api/v1/vaults/([^/]+)/rotate)", [this](const httplib::Request& rq, httplib::Response& rs) {
      std::lock_guard lock(mutex);
      Json body = Json::parse(rq.body);
      // Recorded before the refusal check, so refused requests count as attempts too.
      rotations.push_back(body);
      // Counts down with each refusal: at 2, the first and second requests get 409 and the third
      // is applied.
      if (refuseRotations > 0) {
        --refuseRotations;
        rs.status = 409;
        rs.set_content(Json{{"code", "items_changed"}, {"detail", "This vault’s items changed."}}.dump(),
                       "application/json");
        return;
      }
      // Applied as the service would: the new key is the one sealed to the caller.
      for (auto& k : body["members"])
        if (k["accountId"] == me.accountId) vaultKey = crypto::openSealed(k["wrappedKey"].get<std::string>(), me.keys);
      // From here on, vault and item listings are sealed under the key unwrapped above and at this
      // version, for example 2 after a rotation from 1.
      keyVersion = body["fromKeyVersion"].get<std::int64_t>() + 1;
      rs.status = 204;
    });
    s.Post("/api/v1/auth/logout", [this](const httplib::Request&, httplib::Response& rs) {
      {
        // The inner scope releases the mutex before the notification, so the waiting key-work
        // handler can take it as soon as it wakes.
        std::lock_guard lock(mutex);
        loggedOut = true;
      }
      signedOut.notify_all();
      rs.status = 204;
    });
    // The directory: this client owns the organisation (its root) and signed `admin`'s role.
    s.Get("/api/v1/team", [this](const httplib::Request&, httplib::Response& rs) {
      std::lock_guard lock(mutex);
      const auto adminKeys = admin.publicKeys();
      // The signed statement names the role "admin" and version 1, and the directory entry below
      // has to repeat both. The client can then trace admin's authority to the owner's signing
      // key.
      const auto statement = crypto::roleStatementMessage(kTeam, admin.accountId, adminKeys["box"].get<std::string>(),
                                                          adminKeys["sign"].get<std::string>(), "admin", 1);
      Json directory = Json::array(
          {Json{{"accountId", me.accountId}, {"role", "owner"}, {"status", "active"}, {"publicKeys", me.publicKeys()}},
           Json{{"accountId", admin.accountId},
                {"role", "admin"},
                {"status", "active"},
                {"publicKeys", adminKeys},
                {"roleVersion", 1},
                {"roleSig", crypto::signDetached(ByteView(reinterpret_cast<const std::uint8_t*>(statement.data()),
                                                          statement.size()),
                                                 me.keys.signSk)}}});
      rs.set_content(Json{{"members", directory}}.dump(), "application/json");
    });
    s.Get("/api/v1/team/key-work", [this](const httplib::Request&, httplib::Response& rs) {
      if (holdWorkUntilSignOut) {
        // Raised before the mutex is taken, so a test can see that the request has arrived while
        // its answer is still held back.
        ++workInFlight;
        std::unique_lock lock(mutex);
        // Waiting releases the mutex, which lets the logout handler set the flag. The ten-second
        // limit keeps the server thread from hanging if no logout comes.
        signedOut.wait_for(lock, std::chrono::seconds(10), [this] { return loggedOut; });
        --workInFlight;
        rs.set_content(work.dump(), "application/json");
        return;
      }
      int now = ++workInFlight;
      peakWorkInFlight = std::max(peakWorkInFlight.load(), now);
      // Keeps the request in flight for a while without holding the mutex, so that two overlapping
      // runs would show up as a peak of 2.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      std::lock_guard lock(mutex);
      ++workRequests;
      --workInFlight;
      rs.set_content(work.dump(), "application/json");
    });
    ClientOptions opts;
    opts.apiBase = server.start() + "/api";
    client = VaultClient::create(io.get_executor(), std::move(opts));
    // Hands the client its keys and organisation directly, in place of a sign-in.
    VaultClientTestAccess::unlock(*client, me.keys, me.accountId, Json{{"id", kTeam}});
    // The account itself has to be among the members: the rotate route finds the new vault key in
    // the entry sealed to it.
    members = Json::array({Json{{"accountId", me.accountId}, {"publicKeys", me.publicKeys()}}});
    pending = Json::array();
    titles = {{crypto::newId(), "Alpha"}, {crypto::newId(), "Beta"}};
    run(client->loadVaults());
  }
  void TearDown() override {
    // The sink set by captureWarnings refers to this fixture, so it has to be replaced before the
    // fixture goes away.
    if (capturing) runtime::setLogSink(previousSink);
  }

  // Seals the title afresh at each call instead of returning what a rotation sent, so items open
  // under whichever key and version are current.
  Json itemRecord(const std::string& id, const std::string& title) {
    Json item = {{"id", id}, {"type", "login"}, {"title", title}};
    return {{"id", id},       {"vaultId", vaultId},
            {"revision", 1},  {"keyVersion", keyVersion},
            {"encDetails", sealJson(vaultKey, item, "item:" + id + ":details", keyVersion)}};
  }
  template <class T>
  T run(asio::awaitable<T> work) {
    return runtime::blockOn(io, std::move(work));
  }
  std::string signedByMe(const std::string& message) const {
    return crypto::signDetached(ByteView(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()),
                                me.keys.signSk);
  }
  // The signer is free to choose, so a test can have a member signed by the owner, the
  // administrator or a stranger, and for another organisation.
  Json signedMember(const Person& p, const crypto::KeySet& signer, const std::string& team = kTeam) {
    return {{"accountId", p.accountId},
            {"publicKeys", p.publicKeys()},
            {"keySig", signedBy(signer, team, p.accountId, p.publicKeys())},
            {"signerSign", crypto::toBase64(signer.signPk)}};
  }
  void captureWarnings() {
    previousSink = runtime::setLogSink([this](std::string_view m) { warnings.emplace_back(m); });
    capturing = true;
  }

  // Members are initialised in the order they are declared, so this one has to stay ahead of the
  // persons and vault keys below, whose initialisers already use libsodium.
  struct SodiumReady {
    SodiumReady() { crypto::initSodium(); }
  } sodium;
  zqr::testing::ScriptedServer server;
  asio::io_context io;
  Person me, admin;
  std::string vaultId = crypto::newId();
  // The service's idea of the current key. A successful rotation replaces it with the one the
  // client generated, which lets a test compare the two.
  SecretBytes vaultKey = crypto::newSymmetricKey();
  std::string primaryId = crypto::newId();
  SecretBytes primaryKey = crypto::newSymmetricKey();
  std::int64_t keyVersion = 1, revision = 1;
  std::optional<std::int64_t> membersKeyVersion;
  std::vector<std::pair<std::string, std::string>> titles;
  std::shared_ptr<VaultClient> client;
  std::mutex mutex;
  std::condition_variable signedOut;
  bool loggedOut = false;
  std::atomic<bool> holdWorkUntilSignOut{false};
  int workWaiting = 0;  // the "work" count of the vault list
  Json members, pending, work = Json{{"rotate", Json::array()}, {"share", Json::array()}};
  std::vector<Json> handedOut, rotations;
  int refuseRotations = 0, workRequests = 0;
  std::atomic<int> workInFlight{0}, peakWorkInFlight{0};
  std::vector<std::string> warnings;
  runtime::LogSink previousSink;
  bool capturing = false;
};

TEST_F(KeyWorkTest, TheBoxKeyIsChosenOnlyAfterTheSignatureVerifies) {
  captureWarnings();
  Person p, other, stranger;
  Json wrongKeys = signedMember(p, admin.keys);
  wrongKeys["publicKeys"] = other.publicKeys();  // the service swapped the keys after signing
  Json noSigner = signedMember(p, admin.keys);
  noSigner.erase("signerSign");
  Json garbled = signedMember(p, admin.keys);
  garbled["keySig"] = "not base64 at all!";
  Json otherTeam = signedMember(p, admin.keys, "team-2");
  // An empty expected value means that no key may be sealed to this member; otherwise it is the
  // exact box key the client has to choose.
  struct Case {
    const char* what;
    Json member;
    std::optional<Bytes> expected;
  } cases[] = {
      {"the account itself", Json{{"accountId", me.accountId}}, me.keys.boxPk},
      {"no signature yet", Json{{"accountId", p.accountId}, {"publicKeys", p.publicKeys()}}, std::nullopt},
      {"signed by an administrator whose role the owner signed", signedMember(p, admin.keys), p.keys.boxPk},
      {"signed by the owner", signedMember(p, me.keys), p.keys.boxPk},
      {"signed by someone nobody pinned, named as the signer", signedMember(p, stranger.keys), std::nullopt},
      {"signature over other keys", wrongKeys, std::nullopt},
      {"signature without the service naming its signer (the client knows its signers)", noSigner, p.keys.boxPk},
      {"malformed signature", garbled, std::nullopt},
      {"signed for another organisation", otherTeam, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(client->boxKeyFor(c.member, kTeam), c.expected) << c.what;
  // One warning for each refused case: no signature, a stranger's signature, swapped keys, a
  // malformed signature and another organisation.
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "Public keys failed verification for " + p.accountId), 5);
}

TEST_F(KeyWorkTest, WaitingPeopleGetTheKeyUnlessTheirSignatureFails) {
  captureWarnings();
  Person unsigned_, good, bad, other;
  Json badMember = signedMember(bad, admin.keys);
  badMember["publicKeys"] = other.publicKeys();
  // Three people wait and one qualifies: the first has no signature, and the last has keys other
  // than those that were signed.
  pending = Json::array({Json{{"accountId", unsigned_.accountId}, {"publicKeys", unsigned_.publicKeys()}},
                         signedMember(good, admin.keys), badMember});
  run(client->shareWaitingKeys(vaultId));
  ASSERT_EQ(handedOut.size(), 1u);
  EXPECT_EQ(handedOut[0]["keyVersion"], 1);
  const auto& keys = handedOut[0]["keys"];
  ASSERT_EQ(keys.size(), 1u);
  // Opening the sealed key with the recipient's own key set proves both who it was sealed to and
  // that it is the vault's current key.
  EXPECT_EQ(crypto::openSealed(keys[0]["wrappedKey"].get<std::string>(), good.keys), vaultKey);
  EXPECT_EQ(keys[0]["accountId"], good.accountId);
  // The sender signs what it sealed, for the recipient to check.
  const auto message = crypto::wrappedKeyMessage(vaultId, 1, crypto::toBase64(good.keys.boxPk),
                                                 keys[0]["wrappedKey"].get<std::string>());
  EXPECT_TRUE(crypto::verifyDetached(ByteView(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()),
                                     keys[0]["wrapSig"].get<std::string>(), me.keys.signPk));
  for (const auto* refused : {&unsigned_, &bad})
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "Public keys failed verification for " + refused->accountId), 1);

  // While the vault is being rotated elsewhere nothing is handed out.
  membersKeyVersion = 2;
  // The pending list still names the same people, so nothing is sent because the versions differ:
  // the client holds 1 and the member list says 2.
  run(client->shareWaitingKeys(vaultId));
  EXPECT_EQ(handedOut.size(), 1u);
}

TEST_F(KeyWorkTest, ARotationRefusedTwiceSucceedsOnTheThirdRequestAtTheNextVersion) {
  Person member;
  members.push_back(signedMember(member, admin.keys));
  refuseRotations = 2;
  // Copied first, because the rotate route overwrites vaultKey when it applies the request.
  const auto oldKey = vaultKey;
  run(client->rotateVault(vaultId));
  ASSERT_EQ(rotations.size(), 3u);
  for (const auto& body : rotations) {
    // A refusal doesn't advance the version, so each attempt starts from 1 again and carries the
    // full set: both items, and both the owner and the added member.
    EXPECT_EQ(body["fromKeyVersion"], 1);
    EXPECT_EQ(body["items"].size(), 2u);
    EXPECT_EQ(body["members"].size(), 2u);
  }
  EXPECT_EQ(client->vaults().at(vaultId).keyVersion, 2);
  EXPECT_NE(vaultKey, oldKey);
  // The route took its key from the request and the client holds its own copy; equality shows that
  // both ended up with the same new key.
  EXPECT_EQ(client->vaults().at(vaultId).key, vaultKey);
  // The items were sent under the new key and version, and read back after the full sync.
  for (const auto& [id, title] : titles) {
    const auto& sent = std::find_if(rotations.back()["items"].begin(), rotations.back()["items"].end(),
                                    [&](const Json& i) { return i["id"] == id; });
    // The tag names version 2, so an item sent under the old version would fail to open here even
    // with the right key.
    EXPECT_EQ(openJson(vaultKey, (*sent)["encDetails"], "item:" + id + ":details", 2)["title"], title);
    EXPECT_EQ(client->items().at(id).item["title"], title);
  }
  // Index 1 relies on the request keeping the order of the member list, where the account itself
  // comes first.
  const auto& sealedToMember = rotations.back()["members"][1];
  EXPECT_EQ(crypto::openSealed(sealedToMember["wrappedKey"].get<std::string>(), member.keys), vaultKey);
}

TEST_F(KeyWorkTest, ARotationStopsBeforeSendingWhenACurrentMembersKeysFailVerification) {
  Person member, other;
  Json swapped = signedMember(member, admin.keys);
  swapped["publicKeys"] = other.publicKeys();
  members.push_back(swapped);
  try {
    run(client->rotateVault(vaultId));
    FAIL() << "the rotation should stop";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(),
                 "Couldn’t verify the keys of everyone in this vault, so its key wasn’t replaced. Ask an administrator "
                 "to check the People list.");
  }
  // An empty list shows that the members are checked before the first request, so the vault keeps
  // its old key and version.
  EXPECT_TRUE(rotations.empty());
  EXPECT_EQ(client->vaults().at(vaultId).keyVersion, 1);
}

TEST_F(KeyWorkTest, AVaultThatKeepsChangingGivesUpAfterFourAttempts) {
  // More refusals than the client has attempts, so none of its requests can succeed.
  refuseRotations = 10;
  try {
    run(client->rotateVault(vaultId));
    FAIL() << "the rotation should give up";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Couldn’t replace this vault’s key because it kept changing. Try again.");
  }
  EXPECT_EQ(rotations.size(), 4u);
  EXPECT_EQ(client->vaults().at(vaultId).keyVersion, 1);
}

TEST_F(KeyWorkTest, AVaultToRotateAndShareIsOnlyRotatedAndRecoveryWorkGoesFirst) {
  captureWarnings();
  Person waiting;
  pending.push_back(signedMember(waiting, admin.keys));
  work = Json{{"rotate", Json::array({vaultId})}, {"share", Json::array({vaultId})}};
  std::vector<std::string> order;
  // The co_return after the throw makes this lambda a coroutine. The exception then travels
  // through the Task to whoever awaits it, instead of leaving the call itself.
  client->recoveryWorkHook = [&](std::shared_ptr<VaultClient>) -> Task<void> {
    order.push_back("recovery");
    throw std::runtime_error("no recovery key");
    co_return;
  };
  std::vector<bool> marks;
  client->onKeyWork = [&](bool running) { marks.push_back(running); };
  run(client->processKeyWork());
  EXPECT_EQ(order, std::vector<std::string>{"recovery"});
  // The failing hook is logged and the run goes on: the rotation below still takes place.
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "Recovery key work failed"), 1);
  EXPECT_EQ(rotations.size(), 1u);
  EXPECT_TRUE(handedOut.empty());
  EXPECT_EQ(rotations[0]["members"].size(), 2u);  // the waiting person got the new key with the rotation
  // Listeners hear one start and one end for the whole run, even though one of its steps failed.
  EXPECT_EQ(marks, (std::vector<bool>{true, false}));
  EXPECT_FALSE(client->keyWorkRunning());
}

TEST_F(KeyWorkTest, RunsQueueBehindTheRunningOneAndEachRunsOnce) {
  std::atomic<int> finished{0};
  for (int i = 0; i < 3; ++i)
    asio::co_spawn(io, client->processKeyWork(), [&](std::exception_ptr e) {
      EXPECT_FALSE(e);
      ++finished;
    });
  // Returns after five seconds at the latest, so runs that block each other fail the next check
  // instead of hanging the test.
  runtime::runUntil(io, [&] { return finished == 3; }, std::chrono::milliseconds(5000));
  EXPECT_EQ(finished, 3);
  EXPECT_EQ(workRequests, 3);
  // Three runs were started together, yet their requests never overlapped during the route's 30 ms
  // delay.
  EXPECT_EQ(peakWorkInFlight, 1);
}

// A vault list with work waiting starts a key-work run in the background. Locking while its
// request is on the way must wait for the run to end: a loop or client freed under it would
// receive the answer afterwards (the command line ends its loop right after the lock).
TEST_F(KeyWorkTest, LockReturnsOnlyOnceBackgroundKeyWorkHasEnded) {
  // There has to be real work in the answer: with an empty list, the check that no rotation was
  // sent would prove nothing.
  work = Json{{"rotate", Json::array({vaultId})}, {"share", Json::array()}};
  workWaiting = 1;
  // Set before loadVaults, since that call starts the background run whose request has to be held.
  holdWorkUntilSignOut = true;
  run(client->loadVaults());
  // Waits until the request has reached the server, so the lock below meets a run that is in the
  // middle of its exchange.
  ASSERT_TRUE(runtime::runUntil(io, [&] { return workInFlight > 0; }, std::chrono::milliseconds(5000)));
  ASSERT_TRUE(client->keyWorkRunning());

  // The held answer goes out once the logout route is called, so it reaches the client after
  // sign-out has begun.
  run(client->lock());
  EXPECT_FALSE(client->keyWorkRunning());
  EXPECT_TRUE(rotations.empty());  // the keys were gone before the run could use them
  // Nothing of the client's is left on the loop: no request waiting for its answer.
  io.poll();
  // Polling an io_context with no work left puts it in the stopped state; a pending request or
  // coroutine timer would keep it from stopping.
  EXPECT_TRUE(io.stopped());
}

}  // namespace
}  // namespace zqr::client
