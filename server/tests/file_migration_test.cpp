// `zentrovale-server files migrate`: attachments move from the data folder into the
// database and back while the service runs, byte-exact, and a later run carries on with
// what is left.
#include "test_server.hpp"

#include "crypto/encoding.hpp"
#include "crypto/ids.hpp"
#include "crypto/random.hpp"

#include <gtest/gtest.h>

#include <map>

namespace zqr::server::testing {
namespace {

// Runs the migration command against the data of a service that stays up, then checks the outcome
// from both ends. The helpers count objects directly in the table and in the folder, so a copy
// left behind at the source shows even when downloads work. The main test keeps the bytes of each
// accepted upload in a map and compares them with what the service returns after each change of
// place. It needs PostgreSQL, while the last test covers the refusal on SQLite, so one run of the
// suite skips one or the other.
CommandResult migrate(const ServerProcess &server, const std::string &to) {
  std::vector<std::string> args = {"files", "migrate", "--to", to};
  for (auto &option : dataOptions(server)) args.push_back(option);
  return runServerCommand(args);
}

std::int64_t objectsInDatabase(const ServerProcess &server) {
  auto conn = openDatabase(server);
  auto st = conn->query("SELECT count(*) FROM file_objects");
  // An aggregate without GROUP BY yields one row even for an empty table, so the step needs no
  // check.
  st.step();
  return st.int64(0);
}

std::size_t filesInFolder(const ServerProcess &server) {
  std::size_t n = 0;
  // Adds one for each name ending in .bin and nothing for other entries. The folder has to exist,
  // since the iterator throws otherwise.
  for (const auto &e : std::filesystem::directory_iterator(server.dataDir() / "files")) n += e.path().extension() == ".bin";
  return n;
}

TEST(FileMigrationTest, FolderToDatabaseToFolderKeepsEveryByteAndALaterRunMovesOnlyWhatIsLeft) {
  if (testPostgresUrl().empty()) GTEST_SKIP() << "attachments in the database need PostgreSQL";
  ServerProcess server({"--file-storage", "folder"});
  Person p = signUp(server, "migrate@example.test");
  std::map<std::string, std::string> stored; // file id -> bytes
  // The lambda returns nothing because ASSERT_EQ needs a void function. A failed upload leaves
  // before the map is filled, so the map holds accepted files only.
  auto upload = [&](std::size_t size) {
    const std::string fileId = crypto::newId();
    auto bytes = crypto::randomBytes(size);
    Reply r = server.raw("POST", "/api/v1/items/" + crypto::newId() + "/files?vault=" + p.vaultId,
                         crypto::toBase64(bytes), "text/plain",
                         {{"Authorization", "Bearer " + p.token()}, {"X-File-Id", fileId}});
    ASSERT_EQ(r.status, 204) << r.body;
    stored[fileId] = std::string(bytes.begin(), bytes.end());
  };
  // With chunks of 262144 bytes, 700001 makes two full ones and a rest of 175713.
  for (std::size_t size : {1u, 3000u, 262144u, 700001u}) upload(size); // one chunk exactly, several, a part
  auto expectEveryFileReadsBack = [&](const char *where) {
    for (const auto &[fileId, bytes] : stored) {
      Reply r = server.request("GET", "/api/v1/files/" + fileId, std::nullopt, p.token());
      EXPECT_EQ(r.status, 200) << where;
      // EXPECT_TRUE on the comparison keeps up to 700001 raw bytes out of a failure message.
      EXPECT_TRUE(r.body == bytes) << where << ": " << fileId << " came back different";
    }
  };

  auto toDatabase = migrate(server, "database");
  ASSERT_EQ(toDatabase.exitCode, 0) << toDatabase.output;
  EXPECT_NE(toDatabase.output.find("moved 4 files"), std::string::npos) << toDatabase.output;
  EXPECT_EQ(filesInFolder(server), 0u);
  EXPECT_EQ(objectsInDatabase(server), 4);
  expectEveryFileReadsBack("in the database");

  // The service still writes new uploads to the folder; the next run takes only those.
  upload(5000);
  auto again = migrate(server, "database");
  ASSERT_EQ(again.exitCode, 0) << again.output;
  // The count is 1 and not 5: the four files already in the database are not moved or counted
  // again.
  EXPECT_NE(again.output.find("moved 1 files"), std::string::npos) << again.output;

  auto toFolder = migrate(server, "folder");
  ASSERT_EQ(toFolder.exitCode, 0) << toFolder.output;
  // Four files from the first run and one from the second make five, and the way back has to take
  // them all.
  EXPECT_NE(toFolder.output.find("moved 5 files"), std::string::npos) << toFolder.output;
  EXPECT_EQ(objectsInDatabase(server), 0);
  EXPECT_EQ(filesInFolder(server), 5u);
  expectEveryFileReadsBack("back in the folder");
}

TEST(FileMigrationTest, SqliteKeepsAttachmentsInTheFolder) {
  if (!testPostgresUrl().empty()) GTEST_SKIP() << "about SQLite";
  ServerProcess server;
  auto refused = runServerCommand({"files", "migrate", "--to", "database", "--data", server.dataDir().string()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.output.find("need PostgreSQL"), std::string::npos) << refused.output;
}

} // namespace
} // namespace zqr::server::testing
