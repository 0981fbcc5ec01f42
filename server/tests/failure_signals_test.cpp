// What callers hear when the service's storage fails: 503 with Retry-After while the
// database is unreachable, and recovery once it is back; 507 `storage_full` when the disk
// is full, and nothing acknowledged lost; the health answer follows the database.
#include "test_server.hpp"

#include "crypto/encoding.hpp"
#include "crypto/ids.hpp"
#include "crypto/random.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace zqr::server::testing {
namespace {

Json itemWrite(const std::string &id, std::size_t ciphertextBytes = 48) {
  return {{"id", id},
          {"encOverview", envelope(ciphertextBytes)},
          {"encDetails", envelope(ciphertextBytes)},
          {"keyVersion", 1},
          {"trashed", false}};
}

// Polls until `done` holds, for at most `limit`.
template <typename F> bool waitFor(F done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::set<std::string> listedIds(const ServerProcess &server, const Person &p) {
  Reply listing = server.request("GET", "/api/v1/vaults/" + p.vaultId + "/items?since=0", std::nullopt, p.token());
  EXPECT_EQ(listing.status, 200) << listing.body;
  std::set<std::string> ids;
  const Json body = listing.json();
  for (const auto &item : body["items"]) ids.insert(item["id"].get<std::string>());
  return ids;
}

TEST(FailureSignalsTest, WhileThePostgresqlDatabaseIsDownEveryAnswerIs503ThenTheServiceRecovers) {
  // The database is stopped under a running service, so it gets a cluster of its own
  // rather than the one the rest of the PostgreSQL suite shares.
  if (testPostgresUrl().empty()) GTEST_SKIP() << "runs with the PostgreSQL suite";
  if (!postgresInstalled()) GTEST_SKIP() << "PostgreSQL is not installed";
  LocalPostgres cluster;
  ServerProcess server(ServerSetup{cluster.url(), nullptr}, {});
  Person p = signUp(server, "outage@example.test");
  const std::string before = crypto::newId();
  ASSERT_EQ(server.request("POST", "/api/v1/vaults/" + p.vaultId + "/items", itemWrite(before), p.token()).status, 200);
  ASSERT_EQ(server.request("GET", "/api/health").status, 200);

  cluster.pause();
  Reply health = server.request("GET", "/api/health");
  EXPECT_EQ(health.status, 503);
  EXPECT_EQ(health.json()["database"], "unreachable");
  EXPECT_FALSE(health.headers["Retry-After"].empty());
  struct Call {
    const char *method;
    std::string path;
    std::optional<Json> body;
    std::string token;
  } calls[] = {
      {"GET", "/api/v1/vaults", std::nullopt, p.token()},
      {"POST", "/api/v1/vaults/" + p.vaultId + "/items", itemWrite(crypto::newId()), p.token()},
      {"POST", "/api/v1/auth/srp/init", Json{{"email", p.email}}, {}},
  };
  for (const auto &call : calls) {
    Reply r = server.request(call.method, call.path, call.body, call.token);
    EXPECT_EQ(r.status, 503) << call.method << " " << call.path << ": " << r.body;
    EXPECT_EQ(r.json()["code"], "unavailable") << call.path;
    EXPECT_FALSE(r.headers["Retry-After"].empty()) << call.path;
  }

  cluster.resume();
  // Each pooled connection finds its loss on its next use and opens again.
  EXPECT_TRUE(waitFor([&] { return server.request("GET", "/api/health").status == 200; }));
  const std::string after = crypto::newId();
  Reply written;
  EXPECT_TRUE(waitFor([&] {
    written = server.request("POST", "/api/v1/vaults/" + p.vaultId + "/items", itemWrite(after), p.token(), after);
    return written.status != 503;
  }));
  EXPECT_EQ(written.status, 200) << written.body;
  auto ids = listedIds(server, p);
  EXPECT_TRUE(ids.count(before));
  EXPECT_TRUE(ids.count(after));
  EXPECT_EQ(signIn(server, p.email, p.srpX, p.device).reply.status, 200);

  // Started while the database is down, the service waits for it and then listens.
  cluster.pause();
  std::thread restarting([&] { server.restart(); });
  EXPECT_TRUE(waitFor([&] { return server.log().find("waiting for the database") != std::string::npos; }));
  cluster.resume();
  restarting.join();
  EXPECT_EQ(server.request("GET", "/api/health").status, 200);
  EXPECT_EQ(listedIds(server, p).count(after), 1u);
}

// A small file system of the test's own mounted on the data folder.
class SmallDisk {
public:
  explicit SmallDisk(const std::filesystem::path &at) : at_(at) {
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=6m,mode=0700") == 0;
    error_ = mounted_ ? "" : std::strerror(errno);
  }
  ~SmallDisk() {
    if (!mounted_) return;
    ::umount2(at_.c_str(), MNT_DETACH);
    std::error_code ec;
    std::filesystem::remove_all(at_.parent_path(), ec);
  }
  bool mounted() const { return mounted_; }
  const std::string &error() const { return error_; }
  // Takes every free byte left, in one filler file.
  void fill() {
    std::ofstream out(at_ / "filler", std::ios::binary);
    std::string block(64 * 1024, '\0');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
    }
  }
  void free() { std::filesystem::remove(at_ / "filler"); }

private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string error_;
};

TEST(FailureSignalsTest, AFullDiskAnswers507StorageFullLosesNothingAcknowledgedAndRecoversWhenThereIsRoom) {
  std::unique_ptr<SmallDisk> disk;
  ServerProcess server(ServerSetup{testPostgresUrl(), [&](const std::filesystem::path &dir) {
                                     disk = std::make_unique<SmallDisk>(dir);
                                   }},
                       {"--file-storage", "folder"}); // on PostgreSQL too: the folder's disk is what fills
  if (!disk->mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk->error() << "); needs root";
  Person p = signUp(server, "full@example.test");
  const std::string kept = crypto::newId(), fileId = crypto::newId();
  ASSERT_EQ(server.request("POST", "/api/v1/vaults/" + p.vaultId + "/items", itemWrite(kept), p.token()).status, 200);
  auto upload = [&](const std::string &id, std::size_t size) {
    return server.raw("POST", "/api/v1/items/" + kept + "/files?vault=" + p.vaultId,
                      crypto::toBase64(crypto::randomBytes(size)), "text/plain",
                      {{"Authorization", "Bearer " + p.token()}, {"X-File-Id", id}});
  };
  ASSERT_EQ(upload(fileId, 20000).status, 204);

  disk->fill();
  Reply refused = upload(crypto::newId(), 200000);
  EXPECT_EQ(refused.status, 507) << refused.body;
  EXPECT_EQ(refused.json()["code"], "storage_full");
  if (!server.database().postgres()) {
    // The database's own file is on the full disk too: writes fail once its log cannot
    // grow, and each one that fails says so plainly.
    std::vector<std::string> acknowledged;
    int full = 0;
    for (int i = 0; i < 40 && full == 0; ++i) {
      const std::string id = crypto::newId();
      Reply r = server.request("POST", "/api/v1/vaults/" + p.vaultId + "/items", itemWrite(id, 100000), p.token());
      ASSERT_TRUE(r.status == 200 || r.status == 507) << r.status << " " << r.body;
      if (r.status == 200) acknowledged.push_back(id);
      full += r.status == 507;
    }
    EXPECT_EQ(full, 1);
    disk->free();
    auto ids = listedIds(server, p);
    for (const auto &id : acknowledged) EXPECT_TRUE(ids.count(id)) << id;
  } else {
    disk->free();
  }
  auto ids = listedIds(server, p);
  EXPECT_TRUE(ids.count(kept));
  Reply back = server.request("GET", "/api/v1/files/" + fileId, std::nullopt, p.token());
  EXPECT_EQ(back.status, 200);
  EXPECT_EQ(back.body.size(), 20000u);
  EXPECT_EQ(upload(crypto::newId(), 200000).status, 204);
  EXPECT_EQ(server.request("POST", "/api/v1/vaults/" + p.vaultId + "/items", itemWrite(crypto::newId()), p.token())
                .status,
            200);
}

} // namespace
} // namespace zqr::server::testing
