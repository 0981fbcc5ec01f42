// Backups made while the service runs: one taken during a burst of writes restores into a
// fresh service, whose answers hold everything acknowledged before it began; `verify`
// refuses a backup with any byte changed, and `restore` refuses it too, and a target that
// already holds data.
#include "test_server.hpp"

#include "crypto/encoding.hpp"
#include "crypto/ids.hpp"
#include "crypto/random.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

namespace zqr::server::testing {
namespace {

// Both encrypted fields are filled by envelope(), so the tests tell items apart by id and never
// compare contents.
Json itemWrite(const std::string &id) {
  return {{"id", id}, {"encOverview", envelope()}, {"encDetails", envelope()}, {"keyVersion", 1}, {"trashed", false}};
}

// Takes the list by value so a caller can pass a braced command line. The options naming the
// server's data go after the subcommand and its own arguments.
std::vector<std::string> withData(std::vector<std::string> args, const ServerProcess &server) {
  for (auto &option : dataOptions(server)) args.push_back(std::move(option));
  return args;
}

// Asks with since=0 to list from the start. The status check is an EXPECT because gtest's ASSERT
// macros need a function returning void, so a refused listing is still parsed below it. A set
// makes the membership checks simple but hides a repeated id.
std::set<std::string> listedIds(const ServerProcess &server, const std::string &vaultId, const std::string &token) {
  Reply listing = server.request("GET", "/api/v1/vaults/" + vaultId + "/items?since=0", std::nullopt, token);
  EXPECT_EQ(listing.status, 200) << listing.body;
  const Json body = listing.json();
  std::set<std::string> ids;
  for (const auto &item : body["items"]) ids.insert(item["id"].get<std::string>());
  return ids;
}

// A running service holding one account, one attachment and one item. Member order matters: server
// must be up before the constructor signs p up through it, and the ids and bytes are ready before
// the body uses them.
struct Source {
  ServerProcess server;
  Person p;
  std::string itemId = crypto::newId(), fileId = crypto::newId();
  crypto::Bytes bytes = crypto::randomBytes(300000);

  Source() : p(signUp(server, "backup@example.test")) {
    // The attachment goes up before the item it names exists, and a 204 is expected all the same.
    // The body is base64 text, 400000 characters for the 300000 bytes, while the download in the
    // first test is compared with the raw bytes.
    Reply uploaded = server.raw("POST", "/api/v1/items/" + itemId + "/files?vault=" + p.vaultId,
                                crypto::toBase64(bytes), "text/plain",
                                {{"Authorization", "Bearer " + p.token()}, {"X-File-Id", fileId}});
    EXPECT_EQ(uploaded.status, 204);
    EXPECT_EQ(server.request("POST", "/api/v1/vaults/" + p.vaultId + "/items", itemWrite(itemId), p.token()).status,
              200);
  }
};

TEST(BackupTest, ABackupTakenDuringAWriteBurstRestoresIntoAFreshServiceThatReadsItBack) {
  Source source;
  const TempDir out;
  const auto file = out.path() / "zentrovale.backup";

  // Guards acknowledged while the writer thread and the test thread share it.
  std::mutex mutex;
  std::vector<std::string> acknowledged;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop) {
      const std::string id = crypto::newId();
      if (source.server.request("POST", "/api/v1/vaults/" + source.p.vaultId + "/items", itemWrite(id),
                                source.p.token())
              .status == 200) {
        // An id is recorded only after its 200 has arrived, so the list never names a write the
        // service has not confirmed.
        std::lock_guard lock(mutex);
        acknowledged.push_back(id);
      }
    }
  });
  // Returns a copy made under the lock, so the caller can read it while the writer keeps
  // appending.
  auto acknowledgedNow = [&] {
    std::lock_guard lock(mutex);
    return acknowledged;
  };
  while (acknowledgedNow().size() < 20) std::this_thread::yield();
  // This snapshot, at least 20 ids, is the lower bound for the restore. Writes acknowledged later
  // may or may not be in the backup, so it has to be taken before the command starts.
  const auto before = acknowledgedNow();
  auto made = runServerCommand(withData({"backup", "--out", file.string()}, source.server));
  // The writer is stopped and joined before the first ASSERT. A failed ASSERT returns from the
  // test, and destroying a thread that is still joinable would terminate the whole program.
  stop = true;
  writer.join();
  ASSERT_EQ(made.exitCode, 0) << made.output;
  auto verified = runServerCommand({"verify", file.string()});
  ASSERT_EQ(verified.exitCode, 0) << verified.output;

  ServerProcess fresh;
  auto restored = runServerCommand(withData({"restore", file.string()}, fresh));
  ASSERT_EQ(restored.exitCode, 0) << restored.output;

  // Read back as a client would: a new SRP sign-in against the restored verifier.
  auto signedIn = signIn(fresh, source.p.email, source.p.srpX, source.p.device);
  ASSERT_EQ(signedIn.reply.status, 200) << signedIn.reply.body;
  ASSERT_TRUE(signedIn.serverProofOk);
  const std::string token = signedIn.reply.json()["session"]["accessToken"];
  auto ids = listedIds(fresh, source.p.vaultId, token);
  EXPECT_TRUE(ids.count(source.itemId));
  for (const auto &id : before) EXPECT_TRUE(ids.count(id)) << "acknowledged before the backup began: " << id;
  // The upper bound, read without the lock because the writer has been joined. If 20 ids were
  // acknowledged before the backup and 35 by the end, the listing must hold those 20 and the
  // source's item, and nothing outside the 35 and that item.
  std::set<std::string> written(acknowledged.begin(), acknowledged.end());
  written.insert(source.itemId);
  for (const auto &id : ids) EXPECT_TRUE(written.count(id)) << "restored but never written: " << id;
  Reply file1 = fresh.request("GET", "/api/v1/files/" + source.fileId, std::nullopt, token);
  ASSERT_EQ(file1.status, 200);
  // Compared inside EXPECT_TRUE so that a mismatch does not print both 300000-byte strings.
  EXPECT_TRUE(file1.body == std::string(source.bytes.begin(), source.bytes.end()));
  // A fresh write continues the restored revisions.
  EXPECT_EQ(fresh.request("POST", "/api/v1/vaults/" + source.p.vaultId + "/items", itemWrite(crypto::newId()), token)
                .status,
            200);
}

TEST(BackupTest, AnyChangedByteIsCaughtByVerifyAndRestoreAndARestoreNeedsAnEmptyTarget) {
  Source source;
  const TempDir out;
  const auto file = out.path() / "zentrovale.backup";
  auto made = runServerCommand(withData({"backup", "--out", file.string()}, source.server));
  ASSERT_EQ(made.exitCode, 0) << made.output;
  std::string whole;
  {
    std::ifstream in(file, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Places across the file: rows, the attachment's pieces, the manifest, the final digest.
  for (double at : {0.05, 0.3, 0.6, 0.95, 0.999}) {
    // Each round damages a new copy, so exactly one byte differs from the good backup.
    std::string damaged = whole;
    // Turns the fraction into an index: in a 500000-byte file, 0.3 gives 150000 and 0.999 gives
    // 499500.
    auto i = static_cast<std::size_t>(static_cast<double>(damaged.size()) * at);
    // Moves off a line break so the change lands in a line's content.
    if (damaged[i] == '\n') ++i;
    // An 'A' becomes 'B' and anything else becomes 'A', so the byte is sure to change.
    damaged[i] = damaged[i] == 'A' ? 'B' : 'A';
    const auto bad = out.path() / "damaged.backup";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // verify opens it.
    std::ofstream(bad, std::ios::binary | std::ios::trunc) << damaged;
    auto checked = runServerCommand({"verify", bad.string()});
    EXPECT_EQ(checked.exitCode, 1) << "a byte changed at " << at << " went unnoticed";
    // The exact comparison holds because both sides come from the same literal. One position is
    // enough for restore, which needs a server of its own.
    if (at == 0.3) {
      ServerProcess target;
      EXPECT_EQ(runServerCommand(withData({"restore", bad.string()}, target)).exitCode, 1);
      // The right credentials get a 401, which shows that the refused restore did not leave the
      // account behind.
      EXPECT_EQ(signIn(target, source.p.email, source.p.srpX, source.p.device).reply.status, 401);
    }
  }
  // The undamaged file is used here, so the target's existing data is what must cause the refusal.
  // The message is checked too, because a damaged file also exits with 1.
  auto intoItself = runServerCommand(withData({"restore", file.string()}, source.server));
  EXPECT_EQ(intoItself.exitCode, 1);
  EXPECT_NE(intoItself.output.find("already holds data"), std::string::npos) << intoItself.output;
}

} // namespace
} // namespace zqr::server::testing
