// Pieces below the routes: address handling, schema versions, the janitor's purge.
#include "test_server.hpp"

#include "app.hpp"
#include "clock.hpp"
#include "crypto/encoding.hpp"
#include "crypto/ids.hpp"
#include "crypto/random.hpp"
#include "db/database.hpp"
#include "db/migrations.hpp"
#include "store/accounts.hpp"

#include <gtest/gtest.h>

namespace zqr::server::testing {
namespace {

TEST(EmailTest, NormalizeValidateAndMask) {
  // Both ends are trimmed, tabs included, and the whole address is lowered, domain as well as
  // local part.
  EXPECT_EQ(store::normalizeEmail("  Ada@Example.COM\t"), "ada@example.com");
  struct Case {
    const char *email;
    bool valid;
  };
  // The strings go to the check as written, without being normalized first. The last one matters
  // for outgoing mail: a line break inside an address could start a header of its own, here a Bcc.
  for (const auto &c : std::vector<Case>{{"a@b.c", true},
                                         {"ada@example.com", true},
                                         {"no-at-sign", false},
                                         {"@example.com", false},
                                         {"ada@", false},
                                         {"a@b@c", false},
                                         {"ada lovelace@example.com", false},
                                         {"ada@example.com\r\nBcc: x@y.z", false}})
    EXPECT_EQ(store::looksLikeEmail(c.email), c.valid) << c.email;
  // The first character and the domain stay, and three dots stand for the rest whatever its
  // length, so the mask does not tell how long the name is.
  EXPECT_EQ(store::maskEmail("ada@example.com"), "a•••@example.com");
  // The "é" takes two bytes in UTF-8. Keeping the first byte instead of the first character would
  // leave broken text.
  EXPECT_EQ(store::maskEmail("édith@example.com"), "é•••@example.com");
}

TEST(MigrationTest, ReopeningKeepsDataAndANewerSchemaIsRefused) {
  TempDir dir;
  auto file = dir.path() / "z.db";
  {
    // The inner scope closes the connection and then the database, so the next block really opens
    // the file again instead of sharing a live handle.
    db::Database db(file, 1);
    auto conn = db.acquire();
    conn->execute("INSERT INTO teams (id, name, plan, created_at) VALUES ('t', 'n', 'individual', 0)");
  }
  {
    db::Database db(file, 1);
    auto conn = db.acquire();
    auto st = conn->query("SELECT count(*) FROM teams");
    ASSERT_TRUE(st.step());
    // The row survived a second run through the opening code, so an existing schema is not built
    // anew over its data.
    EXPECT_EQ(st.int64(0), 1);
    // Marks the file as one version above what this build knows, as if a newer server had written
    // it.
    conn->exec("PRAGMA user_version = " + std::to_string(db::schemaVersion() + 1));
  }
  // The refusal has to come from the constructor itself, before anyone can get a connection to a
  // schema this build does not understand.
  EXPECT_THROW(db::Database(file, 1), db::DbError);
}

// The server's attachments as the janitor sees them, where that server keeps them.
struct StoredFiles {
  // Opens the server's database a second time and picks the storage the server itself would use:
  // the database with PostgreSQL, the files folder otherwise. With the wrong choice the sweeps in
  // these tests would look for objects where none are kept.
  explicit StoredFiles(const ServerProcess &server)
      : pool(server.database().location(), 2),
        files(server.dataDir() / "files", pool,
              server.database().postgres() ? files::Storage::Database : files::Storage::Folder) {}
  // Takes the object's place from the file's row and throws if there is no such row. A sweep may
  // delete the row, so tests fetch the object beforehand and keep it.
  files::StoredObject objectOf(const std::string &fileId) {
    auto conn = pool.acquire();
    // The shared column list comes first in the query because storedObjectAt reads from column 0
    // onwards.
    auto st = conn->query(std::string("SELECT ") + files::kStoredObjectColumns + " FROM files WHERE id = ?1", fileId);
    if (!st.step()) throw std::runtime_error("no such file row");
    return files::storedObjectAt(st, 0);
  }
  // Makes the object look written `age` ago.
  void backdate(const files::StoredObject &object, std::chrono::hours age, const std::filesystem::path &dataDir) {
    // An object's age is kept in two different places: the modification time of the .bin file in a
    // folder, or created_at in the database. Only the one in use is changed.
    if (object.storage == files::Storage::Folder) {
      std::filesystem::last_write_time(dataDir / "files" / (object.name + ".bin"),
                                       std::filesystem::file_time_type::clock::now() - age);
      return;
    }
    // created_at is in milliseconds, so an age of two hours takes 7,200,000 off the present time.
    auto conn = pool.acquire();
    conn->execute("UPDATE file_objects SET created_at = ?1 WHERE object = ?2",
                  nowMs() - std::chrono::duration_cast<std::chrono::milliseconds>(age).count(), object.name);
  }
  // Must stay declared before files: members are built in declaration order, and files is built
  // from this pool.
  db::Database pool;
  files::Attachments files;
};

TEST(JanitorTest, ClosedAccountIsPurgedWithItsVaultsAndFilesAfterTheGracePeriod) {
  ServerProcess server;
  Person gone = signUp(server, "gone@example.test");
  Person stays = signUp(server, "stays@example.test");
  // The client chooses the file's id and sends it in the X-File-Id header, so the test knows it
  // without reading the answer.
  std::string fileId = crypto::newId();
  ASSERT_EQ(server
                .raw("POST", "/api/v1/items/" + crypto::newId() + "/files?vault=" + gone.vaultId, "AAAA", "text/plain",
                     {{"Authorization", "Bearer " + gone.token()}, {"X-File-Id", fileId}})
                .status,
            204);
  // Closing takes two steps: the first mails a code, and the second closes the account with it.
  // The account's row stays until the sweep removes it.
  server.request("POST", "/api/v1/me/close/start", Json::object(), gone.token());
  std::string code = codeIn(*latestMail(server.outbox(), gone.email));
  ASSERT_EQ(server.request("POST", "/api/v1/me/close", Json{{"code", code}}, gone.token()).status, 204);

  StoredFiles stored(server);
  auto &files = stored.files;
  auto conn = openDatabase(server);
  // Has to be looked up now. After the purge the row is gone, and nothing would tell which stored
  // object to check.
  const auto object = stored.objectOf(fileId);
  ASSERT_TRUE(files.get(object));
  // An aggregate without GROUP BY always gives one row, so the result of step() needs no check.
  auto count = [&](const std::string &sql) {
    auto st = conn->query(sql);
    st.step();
    return st.int64(0);
  };
  // The uploaded file's item was never saved, so the orphan rule could delete it as well. Thirty
  // days, 2,592,000,000 milliseconds, is well beyond the eight days tried here and leaves the
  // purge as the only cause. The product exceeds 32 bits, hence the LL.
  const std::int64_t keepOrphans = 30LL * 24 * 3600 * 1000; // this test is about the purge alone
  // The present time is an argument, so days pass without waiting. Day 6 must keep the account and
  // day 8 must remove it, which puts the end of the grace period between them.
  sweepExpired(*conn, files, nowMs() + 6LL * 24 * 3600 * 1000, keepOrphans);
  EXPECT_EQ(count("SELECT count(*) FROM accounts"), 2) << "kept during the grace period";
  sweepExpired(*conn, files, nowMs() + 8LL * 24 * 3600 * 1000, keepOrphans);
  // One of each is left, belonging to the person who stays. The purge has to take the closed
  // account's vault and team along with the account.
  EXPECT_EQ(count("SELECT count(*) FROM accounts"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM vaults"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM teams"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM files"), 0);
  // The row's deletion alone would leave the bytes behind, so the stored object is checked too.
  EXPECT_FALSE(files.get(object));
  EXPECT_EQ(server.request("GET", "/api/v1/vaults", std::nullopt, stays.token()).json()["vaults"].size(), 1u);
}

TEST(JanitorTest, AttachmentsWhoseItemNeverCameAreDeletedAfterTheGracePeriod) {
  ServerProcess server;
  Person p = signUp(server, "orphans@example.test");
  auto upload = [&](const std::string &itemId, const std::string &fileId) {
    return server.raw("POST", "/api/v1/items/" + itemId + "/files?vault=" + p.vaultId, "AAAA", "text/plain",
                      {{"Authorization", "Bearer " + p.token()}, {"X-File-Id", fileId}});
  };
  // Both files are uploaded before any item exists, which is the usual order. Only the first item
  // is then saved, and that is the sole difference between the two files.
  std::string savedItem = crypto::newId(), savedFile = crypto::newId(), orphanFile = crypto::newId();
  ASSERT_EQ(upload(savedItem, savedFile).status, 204);
  ASSERT_EQ(upload(crypto::newId(), orphanFile).status, 204); // its item is never saved
  Json item = {{"id", savedItem}, {"encOverview", envelope()}, {"encDetails", envelope()}, {"keyVersion", 1}};
  ASSERT_EQ(server.request("POST", "/api/v1/vaults/" + p.vaultId + "/items", item, p.token()).status, 200);

  StoredFiles stored(server);
  auto &files = stored.files;
  auto conn = openDatabase(server);
  // One hour, 3,600,000 milliseconds, given to sweepExpired as the time an attachment may wait for
  // its item.
  const std::int64_t grace = 60LL * 60 * 1000;
  const auto orphanObject = stored.objectOf(orphanFile);
  sweepExpired(*conn, files, nowMs() + grace / 2, grace);
  EXPECT_TRUE(files.get(orphanObject)) << "still within the grace period";
  // The additional second keeps the upload's age clear of the exact limit.
  sweepExpired(*conn, files, nowMs() + grace + 1000, grace);
  EXPECT_FALSE(files.get(orphanObject));
  EXPECT_EQ(server.request("GET", "/api/v1/files/" + orphanFile, std::nullopt, p.token()).status, 404);
  // This file is as old as the deleted one and stays because its item was saved, so age alone does
  // not remove an attachment.
  EXPECT_EQ(server.request("GET", "/api/v1/files/" + savedFile, std::nullopt, p.token()).status, 200);
}

// Objects no row names (a process that died between the database and the disk) go once
// they are old enough not to belong to an upload still under way; named ones stay.
TEST(JanitorTest, StoredObjectsThatNoFileNamesAreRemovedOnceTheyAreOld) {
  ServerProcess server;
  Person p = signUp(server, "objects@example.test");
  const std::string itemId = crypto::newId(), fileId = crypto::newId();
  ASSERT_EQ(server
                .raw("POST", "/api/v1/items/" + itemId + "/files?vault=" + p.vaultId, "AAAA", "text/plain",
                     {{"Authorization", "Bearer " + p.token()}, {"X-File-Id", fileId}})
                .status,
            204);
  Json item = {{"id", itemId}, {"encOverview", envelope()}, {"encDetails", envelope()}, {"keyVersion", 1}};
  ASSERT_EQ(server.request("POST", "/api/v1/vaults/" + p.vaultId + "/items", item, p.token()).status, 200);

  StoredFiles stored(server);
  auto &files = stored.files;
  auto conn = openDatabase(server);
  const auto named = stored.objectOf(fileId);
  // Objects put directly into storage have no row in files, which is what makes them strays.
  const auto oldStray = files.put("left behind"), youngStray = files.put("an upload under way");
  // The named object is made just as old as the stray, so that only its row can explain why it
  // stays.
  for (const auto &object : {named, oldStray}) stored.backdate(object, std::chrono::hours(2), server.dataDir());

  // The orphan period is 24 hours, yet a stray of two hours has to go: strays follow a shorter
  // limit of their own and not the one given here.
  sweepExpired(*conn, files, nowMs(), 24LL * 3600 * 1000);
  EXPECT_TRUE(files.get(named));
  EXPECT_FALSE(files.get(oldStray));
  EXPECT_TRUE(files.get(youngStray));
  // The uploaded text AAAA is base64 for three zero bytes. The length is given because a string
  // built from the literal alone would stop at its first zero and be empty.
  EXPECT_EQ(server.request("GET", "/api/v1/files/" + fileId, std::nullopt, p.token()).body, std::string("\0\0\0", 3));
}

} // namespace
} // namespace zqr::server::testing
