// zqr without the service: commands and the agent read from the device's encrypted replica
// while the service is stopped, a wrong password is still refused, and work goes on once the
// service is back.
#include "cli_service_fixture.hpp"

namespace {

using nlohmann::json;
using zqr::cli::testing::CliTest;

class OfflineCliTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    if (IsSkipped()) return;
    useOwnRuntimeFolder();
  }
  void TearDown() override {
    if (service) zqr("laptop", "lock");
    CliTest::TearDown();
  }
};

TEST_F(OfflineCliTest, ReadsWorkWithTheServiceStopped) {
  ASSERT_EQ(zqr("laptop", "signup --email ola@example.com --name Ola --password-stdin", "pw-1\n").exit, 0);
  auto vault = json::parse(zqr("laptop", "vault list --json --password-stdin", "pw-1\n").out)[0]["id"].get<std::string>();
  auto made = zqr("laptop", "item create --vault " + vault + " --password-stdin",
                  "pw-1\n{\"type\":\"login\",\"title\":\"Train Wifi\",\"fields\":{\"password\":\"carriage-7\"}}\n");
  ASSERT_EQ(made.exit, 0) << made.err;
  // The next load keeps the new item in the replica.
  ASSERT_EQ(zqr("laptop", "item list --password-stdin", "pw-1\n").exit, 0);

  service->stop();
  auto read = zqr("laptop", "read --password-stdin zqr://Private/Train%20Wifi/password", "pw-1\n");
  ASSERT_EQ(read.exit, 0) << read.err;
  EXPECT_EQ(read.out, "carriage-7\n");
  EXPECT_NE(read.err.find("Offline"), std::string::npos) << read.err;

  auto wrong = zqr("laptop", "item list --password-stdin", "pw-2\n");
  EXPECT_EQ(wrong.exit, 1);
  EXPECT_NE(wrong.err.find("isn’t right"), std::string::npos) << wrong.err;

  // An edit made offline waits in the replica; the next command that reaches the service sends it.
  const std::string id = made.out.substr(0, made.out.find('\n'));
  auto got = zqr("laptop", "item get " + id + " --json --password-stdin", "pw-1\n");
  ASSERT_EQ(got.exit, 0) << got.err;
  auto entry = json::parse(got.out);
  entry["item"]["title"] = "Train Wifi (coach B)";
  auto edited = zqr("laptop", "item edit " + id + " --password-stdin", "pw-1\n" + entry["item"].dump());
  ASSERT_EQ(edited.exit, 0) << edited.err;

  // The agent unlocks from the replica too, and answers reads without the password.
  auto unlocked = zqr("laptop", "unlock --password-stdin", "pw-1\n");
  ASSERT_EQ(unlocked.exit, 0) << unlocked.err;
  EXPECT_EQ(zqr("laptop", "read 'zqr://Private/Train%20Wifi%20(coach%20B)/password'").out, "carriage-7\n");
  zqr("laptop", "lock");

  service->start();
  auto online = zqr("laptop", "item list --password-stdin", "pw-1\n");
  ASSERT_EQ(online.exit, 0) << online.err;
  EXPECT_EQ(online.err.find("Offline"), std::string::npos) << online.err;
  EXPECT_NE(online.out.find("Train Wifi (coach B)"), std::string::npos) << online.out;
  // It was sent: what the service holds now carries it.
  auto again = zqr("laptop", "item get " + id + " --json --password-stdin", "pw-1\n");
  EXPECT_EQ(json::parse(again.out)["item"]["title"], "Train Wifi (coach B)") << again.err;
}

}  // namespace
