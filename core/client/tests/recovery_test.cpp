// Account recovery against the real service: the administrators' recovery key pair, the
// member's escrow deposit from the vault list, a one-time code, and the member's recovery on a
// fresh device with a new master password and a new account key; wrong, reused and
// interrupted recoveries; the member's mail, recoveries a suspension ends, and the owner
// nobody recovers.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "api/api_error.hpp"
#include "client/tests/client_fixture.hpp"
#include "client/tests/scripted_fetch.hpp"
#include "client/tests/service_database.hpp"

namespace zqr::client::testing {
namespace {

using When = ScriptedFailure::When;
constexpr const char* kWrongCode = "That recovery code isn’t right. Check it with the person who gave it to you.";
constexpr const char* kNewPassword = "remembered this time, surely";

class RecoveryTest : public ClientFixture {
 protected:
  // An administrator with the recovery key pair, and a member of theirs with one item and an
  // escrow deposit made by their own vault-list load.
  void SetUp() override {
    ClientFixture::SetUp();
    if (IsSkipped()) return;
    adminEmail = uniqueEmail("ada");
    memberEmail = uniqueEmail("bob");
    admin = makeClient();
    signUp(*admin, adminEmail, "families");
    memberStore = std::make_shared<MemoryStore>();
    memberScript = std::make_shared<ScriptedFailure>();
    member = makeClient(memberStore, scriptedFetch(memberScript), 3600 * 1000);
    oldKey = joinByInvitation(*admin, *member, memberEmail);
    memberId = member->accountId();
    run(member->saveItem(member->primaryVault()->id, login("Bank", "s3cret")));

    run(admin->loadAll());
    run(admin->recoveryTasks());
    ASSERT_TRUE(admin->me()["team"].contains("recovery")) << "the pair was not made";
    EXPECT_EQ(escrows(admin->accountId()), 1) << "the administrator deposits their own copy";

    memberScript->arm(When::none, "PUT", "/v1/me/escrow", 1000);
    run(member->loadAll());
    ASSERT_TRUE(waitFor([&] { return escrows(memberId) == 1; })) << "no escrow deposit after the vault list";
  }

  std::int64_t escrows(const std::string& accountId) {
    return countIn(service->database(), "SELECT COUNT(*) FROM escrow_deposits WHERE account_id = ?1", accountId);
  }

  std::string recoverError(const std::string& code, std::shared_ptr<Store> store = std::make_shared<MemoryStore>()) {
    auto c = makeClient(std::move(store));
    try {
      run(c->recoverAccount({memberEmail, SecretString(code), SecretString(kNewPassword)}));
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  std::string adminEmail, memberEmail, memberId;
  std::shared_ptr<VaultClient> admin, member;
  std::shared_ptr<MemoryStore> memberStore;
  std::shared_ptr<ScriptedFailure> memberScript;
  SecretString oldKey;
};

TEST_F(RecoveryTest, TheMemberRecoversOnAFreshDeviceWithANewAccountKeyAndTheSameVaults) {
  // The deposit is made once; the next vault list within a minute makes none.
  const int deposits = memberScript->seen;
  EXPECT_EQ(deposits, 1);
  run(member->loadVaults());
  run(member->loadVaults());
  EXPECT_EQ(memberScript->seen, deposits);

  SecretString code = run(admin->startRecovery(memberId));
  ASSERT_EQ(code.size(), 29u);
  // Typed in lower case without hyphens.
  std::string typed;
  for (char ch : code.view())
    if (ch != '-') typed += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));

  auto store = std::make_shared<MemoryStore>();
  auto fresh = makeClient(store);
  auto result = run(fresh->recoverAccount({"  " + memberEmail + " ", SecretString(typed), SecretString(kNewPassword)}));
  EXPECT_NE(result.accountKey.view(), oldKey.view());
  EXPECT_EQ(result.accountKey.view().substr(0, 4), "ZQ1-");
  ASSERT_TRUE(fresh->unlocked());
  EXPECT_EQ(fresh->accountId(), memberId);
  ASSERT_EQ(fresh->items().size(), 1u);
  EXPECT_EQ(fresh->items().begin()->second.item["fields"]["password"], "s3cret");
  ASSERT_EQ(fresh->accounts().size(), 1u);
  EXPECT_EQ(fresh->accounts()[0].accountKey.view(), result.accountKey.view());
  EXPECT_EQ(fresh->accounts()[0].email, memberEmail);

  // The old device's session ended and its credentials no longer open the account.
  EXPECT_THROW(run(member->activity()), api::ApiError);
  auto old = makeClient(memberStore);
  EXPECT_THROW(run(old->unlock(old->accounts().at(0), SecretString(kPassword))), api::ApiError);

  // The new ones do, on this device with the password alone.
  run(fresh->lock());
  auto again = makeClient(store);
  run(again->unlock(again->accounts().at(0), SecretString(kNewPassword)));
  EXPECT_EQ(again->items().size(), 1u);

  // The code was for one use.
  EXPECT_EQ(recoverError(typed), kWrongCode);
}

TEST_F(RecoveryTest, AWrongCodeIsRefusedAndTheRightOneStillWorks) {
  SecretString code = run(admin->startRecovery(memberId));
  std::string wrong(code.view());
  wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
  EXPECT_EQ(recoverError(wrong), kWrongCode);
  // Letters read as digits in account keys are not substituted in codes.
  EXPECT_EQ(recoverError(std::string(code.view()) + "X"), kWrongCode);

  auto c = makeClient();
  auto result = run(c->recoverAccount({memberEmail, code, SecretString(kNewPassword)}));
  EXPECT_TRUE(c->unlocked());
  EXPECT_FALSE(result.accountKey.empty());
}

TEST_F(RecoveryTest, ACodeFromAnEarlierStartNoLongerWorks) {
  SecretString first = run(admin->startRecovery(memberId));
  SecretString second = run(admin->startRecovery(memberId));
  EXPECT_EQ(recoverError(std::string(first.view())), kWrongCode);
  auto c = makeClient();
  run(c->recoverAccount({memberEmail, second, SecretString(kNewPassword)}));
  EXPECT_TRUE(c->unlocked());
}

TEST_F(RecoveryTest, NobodyButAnAdministratorStartsARecovery) {
  try {
    run(member->startRecovery(admin->accountId()));
    FAIL() << "a member started a recovery";
  } catch (const api::ApiError& e) {
    EXPECT_EQ(e.status, 403);
  }
  EXPECT_EQ(recoverError("AAAA-AAAA-AAAA-AAAA-AAAA-AAAA"), kWrongCode) << "no recovery was started";
}

TEST_F(RecoveryTest, TheMemberIsMailedAndASuspensionEndsTheRecovery) {
  SecretString code = run(admin->startRecovery(memberId));
  EXPECT_EQ(service->mailsTo(memberEmail) >= 1u, true);
  std::string mail;
  for (const auto& entry : std::filesystem::directory_iterator(service->outbox())) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find("To: " + memberEmail) != std::string::npos &&
        text.str().find("A recovery of your Zentrovale Vault account has started") != std::string::npos)
      mail = text.str();
  }
  EXPECT_FALSE(mail.empty()) << "the member was not told";

  run(admin->suspendMember(memberId));
  EXPECT_EQ(recoverError(std::string(code.view())), kWrongCode);
  run(admin->reactivateMember(memberId));
  EXPECT_EQ(recoverError(std::string(code.view())), kWrongCode) << "reactivating brought the old code back";
}

TEST_F(RecoveryTest, AnAdministratorCannotRecoverTheOwner) {
  auto second = makeClient();
  joinByInvitation(*admin, *second, uniqueEmail("cat"), "admin");
  run(admin->loadAll());
  run(admin->recoveryTasks());  // hands the new administrator their copy of the recovery key
  run(second->loadAll());
  try {
    run(second->startRecovery(admin->accountId()));
    FAIL() << "an administrator started a recovery of the owner";
  } catch (const api::ApiError& e) {
    EXPECT_EQ(e.status, 403);
    EXPECT_STREQ(e.what(), "The owner’s account can’t be recovered by anyone else.");
  }
  // The same administrator recovers a member.
  SecretString code = run(second->startRecovery(memberId));
  auto c = makeClient();
  run(c->recoverAccount({memberEmail, code, SecretString(kNewPassword)}));
  EXPECT_TRUE(c->unlocked());
}

// The completion stopped before the service heard of it, or after it applied it with the answer
// lost: either way the device ends with credentials that open the account.
TEST_F(RecoveryTest, AnInterruptedRecoveryLeavesTheAccountOpenable) {
  for (When when : {When::before, When::after}) {
    SCOPED_TRACE(when == When::before ? "request lost" : "answer lost");
    SecretString code = run(admin->startRecovery(memberId));
    auto script = std::make_shared<ScriptedFailure>();
    script->arm(when, "POST", "/v1/recovery/complete");
    auto store = std::make_shared<MemoryStore>();
    auto c = makeClient(store, scriptedFetch(script));
    SecretString newKey;
    try {
      newKey = run(c->recoverAccount({memberEmail, code, SecretString(kNewPassword)})).accountKey;
    } catch (const api::ApiError&) {
    }
    if (when == When::after) {
      // The service applied it: the client found out by signing in with the new credentials.
      ASSERT_FALSE(newKey.empty());
      EXPECT_TRUE(c->unlocked());
      EXPECT_EQ(c->items().size(), 1u);
    } else {
      // Nothing happened: the recovery is still open and the same code completes it.
      EXPECT_TRUE(newKey.empty());
      EXPECT_TRUE(c->accounts().empty()) << "a key that opens nothing was remembered";
      auto retry = makeClient(store);
      newKey = run(retry->recoverAccount({memberEmail, code, SecretString(kNewPassword)})).accountKey;
      EXPECT_TRUE(retry->unlocked());
    }
    auto later = makeClient(store);
    run(later->unlock(later->accounts().at(0), SecretString(kNewPassword)));
    EXPECT_EQ(later->accounts().at(0).accountKey.view(), newKey.view());
    run(later->lock());
  }
}

}  // namespace
}  // namespace zqr::client::testing
