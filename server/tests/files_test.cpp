// Attachments: upload as base64 text, download as bytes, move, delete, size limit.
#include "test_server.hpp"

#include "crypto/encoding.hpp"
#include "crypto/ids.hpp"
#include "crypto/random.hpp"

#include <gtest/gtest.h>

namespace zqr::server::testing {
namespace {

// A commit that fails after the new bytes were written: a deferred check the test plants
// on the files table, which fails the transaction at COMMIT.
void failCommitsThatReplaceAFile(const ServerProcess &server) {
  // Nothing is ever put into trap_parent, so a trap row naming 'none' has no parent. Being
  // deferred, the insert itself passes and only COMMIT finds the broken reference. On SQLite this
  // works only where the connection enforces foreign keys.
  const std::string tables = "CREATE TABLE trap_parent (id TEXT PRIMARY KEY);"
                             "CREATE TABLE trap (parent TEXT REFERENCES trap_parent(id) DEFERRABLE INITIALLY DEFERRED);";
  // PostgreSQL triggers call a function, while SQLite takes the statements inline. Both fire on
  // UPDATE only, so a row inserted for a new file does not spring the trap.
  if (server.database().postgres())
    sql(server, tables + "CREATE FUNCTION trap_row() RETURNS trigger LANGUAGE plpgsql AS "
                         "$$ BEGIN INSERT INTO trap VALUES ('none'); RETURN NEW; END $$;"
                         "CREATE TRIGGER trap_files AFTER UPDATE ON files FOR EACH ROW EXECUTE FUNCTION trap_row();");
  else
    sql(server, tables + "CREATE TRIGGER trap_files AFTER UPDATE ON files BEGIN INSERT INTO trap VALUES ('none'); END;");
}

// Objects in the data folder and, on PostgreSQL, in the database.
std::size_t storedObjects(const ServerProcess &server) {
  std::size_t n = 0;
  for (const auto &e : std::filesystem::directory_iterator(server.dataDir() / "files"))
    n += e.path().extension() == ".bin";
  // The two places are added up, so a test can expect a total without knowing where this run keeps
  // its attachments. A copy left in either one raises the count.
  if (server.database().postgres()) {
    auto conn = openDatabase(server);
    auto st = conn->query("SELECT count(*) FROM file_objects");
    st.step();
    n += static_cast<std::size_t>(st.int64(0));
  }
  return n;
}

// GoogleTest builds a new fixture for each test, so each one gets its own service and a freshly
// signed-up person. The tests that expect exactly zero or one stored object rely on that.
class FilesTest : public ::testing::Test {
protected:
  void SetUp() override { p = signUp(server, "files@example.test"); }
  // Sends the body as given, without encoding it, so that a test can also pass text that is not
  // base64. An empty vaultId means the person's own vault.
  Reply upload(const std::string &itemId, const std::string &fileId, const std::string &body,
               const std::string &vaultId = {}) {
    return server.raw("POST", "/api/v1/items/" + itemId + "/files?vault=" + (vaultId.empty() ? p.vaultId : vaultId),
                      body, "text/plain", {{"Authorization", "Bearer " + p.token()}, {"X-File-Id", fileId}});
  }
  Reply download(const std::string &fileId) {
    return server.request("GET", "/api/v1/files/" + fileId, std::nullopt, p.token());
  }
  ServerProcess server;
  Person p;
};

TEST_F(FilesTest, UploadedBytesComeBackUnchanged) {
  auto bytes = crypto::randomBytes(70000);
  std::string fileId = crypto::newId();
  // The item id is fresh and no item was created under it: an upload is accepted before its item
  // exists.
  ASSERT_EQ(upload(crypto::newId(), fileId, crypto::toBase64(bytes)).status, 204);
  Reply r = download(fileId);
  ASSERT_EQ(r.status, 200);
  // Searching instead of comparing leaves room for parameters after the media type.
  EXPECT_NE(r.headers["Content-Type"].find("application/octet-stream"), std::string::npos);
  EXPECT_EQ(r.body, std::string(bytes.begin(), bytes.end()));
}

TEST_F(FilesTest, AnEmptyFileAndOneOfManyPiecesComeBackExactly) {
  // The sizes sit on the edges: nothing at all, a single byte, exactly 262144 bytes, and one byte
  // past that, which would spill into another piece.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{256 * 1024}, std::size_t{256 * 1024 + 1}}) {
    auto bytes = crypto::randomBytes(size);
    std::string fileId = crypto::newId();
    ASSERT_EQ(upload(crypto::newId(), fileId, crypto::toBase64(bytes)).status, 204) << size;
    Reply r = download(fileId);
    ASSERT_EQ(r.status, 200) << size;
    EXPECT_TRUE(r.body == std::string(bytes.begin(), bytes.end())) << size;
  }
}

TEST_F(FilesTest, TheLargestAttachmentFitsAndOneByteMoreDoesNot) {
  // 10 MiB of plaintext encrypts to 10 MiB + 24 + 17 × 160 bytes.
  const std::size_t largest = 10 * 1024 * 1024 + 24 + 17 * 160;
  EXPECT_EQ(upload(crypto::newId(), crypto::newId(), crypto::toBase64(crypto::Bytes(largest, 7))).status, 204);
  Reply tooBig = upload(crypto::newId(), crypto::newId(), crypto::toBase64(crypto::Bytes(largest + 1, 7)));
  EXPECT_EQ(tooBig.status, 413);
  EXPECT_EQ(tooBig.json()["code"], "too_large");
}

TEST_F(FilesTest, UploadNeedsBase64AndAFileId) {
  EXPECT_EQ(upload(crypto::newId(), crypto::newId(), "this is not base64!").json()["code"], "bad_base64");
  // The body is valid base64 here and in the next call, so only the id can be the reason for the
  // refusal. An id with path parts must not get as far as naming a file in the data folder.
  EXPECT_EQ(upload(crypto::newId(), "../../etc/passwd", "AAAA").status, 400);
  EXPECT_EQ(upload(crypto::newId(), "", "AAAA").status, 400);
}

TEST_F(FilesTest, DeleteRemovesTheFile) {
  std::string fileId = crypto::newId();
  upload(crypto::newId(), fileId, "AAAA");
  EXPECT_EQ(server.request("DELETE", "/api/v1/files/" + fileId, std::nullopt, p.token()).status, 204);
  EXPECT_EQ(download(fileId).status, 404);
  // The 404 shows only that the file can no longer be reached; the count shows that its bytes went
  // as well.
  EXPECT_EQ(storedObjects(server), 0u);
}

TEST_F(FilesTest, MoveFollowsTheItemToAnotherVaultAndDeletingTheItemDeletesItsFiles) {
  std::string other = crypto::newId();
  Json vault = {{"id", other}, {"encMeta", envelope()}, {"wrappedKey", crypto::toBase64(crypto::randomBytes(80))}};
  ASSERT_EQ(server.request("POST", "/api/v1/vaults", vault, p.token()).status, 204);
  std::string fileId = crypto::newId(), oldItem = crypto::newId(), newItem = crypto::newId();
  upload(oldItem, fileId, "AAAA");
  // The move names an item that does not exist yet. It is created under that id in the other vault
  // further down, and the file has to be attached to it by then.
  Json move = {{"fileIds", {fileId}}, {"vaultId", other}, {"itemId", newItem}};
  ASSERT_EQ(server.request("POST", "/api/v1/files/move", move, p.token()).status, 204);

  Json item = {{"id", newItem}, {"encOverview", envelope()}, {"encDetails", envelope()}, {"keyVersion", 1}};
  ASSERT_EQ(server.request("POST", "/api/v1/vaults/" + other + "/items", item, p.token()).status, 200);
  EXPECT_EQ(download(fileId).status, 200);
  EXPECT_EQ(server.request("DELETE", "/api/v1/items/" + newItem, std::nullopt, p.token()).status, 204);
  // The file itself was never deleted by a request, so it can only have gone along with its item.
  EXPECT_EQ(download(fileId).status, 404);
}

TEST_F(FilesTest, AFailedReplacementLeavesTheAcknowledgedBytesAndASuccessfulOneLeavesNoOldCopy) {
  const std::string itemId = crypto::newId(), fileId = crypto::newId();
  const std::string first = crypto::toBase64(crypto::randomBytes(3000)), second = crypto::toBase64(crypto::randomBytes(3000));
  ASSERT_EQ(upload(itemId, fileId, first).status, 204);
  Json item = {{"id", itemId}, {"encOverview", envelope()}, {"encDetails", envelope()}, {"keyVersion", 1}};
  ASSERT_EQ(server.request("POST", "/api/v1/vaults/" + p.vaultId + "/items", item, p.token()).status, 200);
  // Encoding the download again lets it be compared directly with the text that was uploaded, and
  // keeps failure messages printable.
  auto downloaded = [&] { return crypto::toBase64(crypto::textBytes(download(fileId).body)); };

  // Planted after the first upload, so that only the replacement meets it.
  failCommitsThatReplaceAFile(server);
  EXPECT_EQ(upload(itemId, fileId, second).status, 500);
  EXPECT_EQ(download(fileId).status, 200);
  EXPECT_EQ(downloaded(), first);
  EXPECT_EQ(storedObjects(server), 1u); // the refused bytes are gone too

  // PostgreSQL needs the table name to drop a trigger, and SQLite does not accept one. The trap
  // tables may stay, since nothing writes to them without the trigger.
  sql(server, "DROP TRIGGER trap_files" + std::string(server.database().postgres() ? " ON files" : ""));
  ASSERT_EQ(upload(itemId, fileId, second).status, 204);
  EXPECT_EQ(downloaded(), second);
  // One object again, now the second: the first one's bytes were removed once the replacement was
  // committed.
  EXPECT_EQ(storedObjects(server), 1u);
}

TEST_F(FilesTest, WhileAnotherConnectionHoldsTheWriteLockAReplacementIsRefusedAs503AndTheFileStays) {
  if (server.database().postgres()) GTEST_SKIP() << "SQLite's write lock; PostgreSQL writers wait for theirs";
  const std::string itemId = crypto::newId(), fileId = crypto::newId();
  const std::string first = crypto::toBase64(crypto::randomBytes(3000));
  ASSERT_EQ(upload(itemId, fileId, first).status, 204);
  Json item = {{"id", itemId}, {"encOverview", envelope()}, {"encDetails", envelope()}, {"keyVersion", 1}};
  ASSERT_EQ(server.request("POST", "/api/v1/vaults/" + p.vaultId + "/items", item, p.token()).status, 200);

  auto holder = openDatabase(server);
  // IMMEDIATE takes the write lock at once. A plain BEGIN would take none until the first write,
  // and the upload would go through.
  holder->exec("BEGIN IMMEDIATE");
  Reply refused = upload(itemId, fileId, crypto::toBase64(crypto::randomBytes(3000))); // after the service's wait
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.json()["code"], "unavailable");
  EXPECT_FALSE(refused.headers["Retry-After"].empty());
  Reply during = download(fileId); // readers are not held up by a writer
  EXPECT_EQ(during.status, 200);
  EXPECT_EQ(crypto::toBase64(crypto::textBytes(during.body)), first);
  // Gives up the lock without having changed anything. The next upload would be refused as well if
  // it were still held.
  holder->exec("ROLLBACK");

  const std::string second = crypto::toBase64(crypto::randomBytes(3000));
  ASSERT_EQ(upload(itemId, fileId, second).status, 204);
  EXPECT_EQ(crypto::toBase64(crypto::textBytes(download(fileId).body)), second);
  EXPECT_EQ(storedObjects(server), 1u);
}

// In a shared vault, what a member may do with attachments follows their rights on it.
TEST(FileRightsTest, ReplacingNeedsEditAndMovingNeedsDeleteShareAndAFewFiles) {
  ServerProcess server;
  Person owner = signUp(server, "owner@example.test", "business");
  Person member = joinTeam(server, owner, "member@example.test");
  // Makes a new vault on each call, so rights given in one case cannot leak into another. The
  // member's rights are a sum of bits, with 1 for view, 4 for create, 8 for edit, 16 for delete
  // and 32 for share. The keys still waiting are shared once the vault exists.
  auto sharedWith = [&](std::int64_t perms) {
    std::string v = createSharedVault(server, owner, {{{"kind", "member"}, {"id", member.accountId}, {"perms", perms}}});
    shareWaitingKeys(server, owner, v);
    return v;
  };
  auto upload = [&](const Person &who, const std::string &vault, const std::string &item, const std::string &file) {
    return server.raw("POST", "/api/v1/items/" + item + "/files?vault=" + vault, "AAAA", "text/plain",
                      {{"Authorization", "Bearer " + who.token()}, {"X-File-Id", file}});
  };
  // view + create: new attachments, but not over the ones already there.
  const std::string createOnly = sharedWith(1 | 4);
  const std::string item = crypto::newId(), file = crypto::newId();
  ASSERT_EQ(upload(owner, createOnly, item, file).status, 204);
  EXPECT_EQ(upload(member, createOnly, item, file).status, 403);
  EXPECT_EQ(upload(member, createOnly, item, crypto::newId()).status, 204);
  // The member may edit in this new vault, so rights are not what stops the upload. The file id
  // already belongs to the first vault, and that gives 409 instead of 403.
  EXPECT_EQ(upload(member, sharedWith(1 | 4 | 8), item, file).status, 409); // another vault's file id

  // Moving out: delete and share on the source (view + share alone is not enough).
  const std::string target = sharedWith(255);
  struct Case {
    std::int64_t sourcePerms;
    int status;
  } cases[] = {{1 | 32, 403}, {1 | 16, 403}, {1 | 16 | 32, 204}};
  for (const Case &c : cases) {
    const std::string source = sharedWith(c.sourcePerms), moved = crypto::newId();
    // The owner uploads, because the member has no create right on the source in any of the cases.
    ASSERT_EQ(upload(owner, source, crypto::newId(), moved).status, 204);
    Json move = {{"fileIds", {moved}}, {"vaultId", target}, {"itemId", crypto::newId()}};
    EXPECT_EQ(server.request("POST", "/api/v1/files/move", move, member.token()).status, c.status) << c.sourcePerms;
  }
  Json many = {{"fileIds", Json::array()}, {"vaultId", target}, {"itemId", crypto::newId()}};
  // None of these 101 ids belongs to a stored file, yet the answer is about their number and not
  // about missing files.
  for (int i = 0; i < 101; ++i) many["fileIds"].push_back(crypto::newId());
  Reply refused = server.request("POST", "/api/v1/files/move", many, member.token());
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.json()["code"], "too_many_files");
}

} // namespace
} // namespace zqr::server::testing
