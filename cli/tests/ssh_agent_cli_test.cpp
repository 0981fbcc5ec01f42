// zqr ssh-agent and zqr ssh approve against the reference service and OpenSSH's own clients: the
// unlock agent serves the offered keys, signs for items allowed by name, asks through `zqr ssh
// approve` otherwise (refusing unanswered requests after the wait), and stops at lock.
#include <sys/stat.h>

#include "cli_service_fixture.hpp"

namespace {

using nlohmann::json;
using zqr::cli::testing::CliTest;
using zqr::cli::testing::slurp;

class SshAgentCli : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    if (IsSkipped()) return;
    if (shell("{ command -v ssh-keygen && command -v ssh-add; }").exit != 0) GTEST_SKIP() << "openssh-client is not installed";
    useOwnRuntimeFolder();
    ASSERT_EQ(zqr("laptop", "signup --email ann@example.com --name Ann --password-stdin", "pw-1\n").exit, 0);
    key = work / "laptop_key";
    ASSERT_EQ(shell("ssh-keygen -q -t ed25519 -N '' -f " + key.string()).exit, 0);
    const std::string vault = json::parse(zqr("laptop", "vault list --json --password-stdin", "pw-1\n").out)[0]["id"];
    for (auto [title, offered] : {std::pair{"Laptop key", true}, std::pair{"Old key", false}}) {
      json item{{"type", "ssh"}, {"title", title}, {"fields", {{"privateKey", slurp(key)}}}};
      if (offered) item["sshAgent"] = 1;
      ASSERT_EQ(zqr("laptop", "item create --vault " + vault + " --password-stdin", "pw-1\n" + item.dump()).exit, 0);
    }
    std::filesystem::remove(key);  // from here on only the vault can sign
    ASSERT_EQ(zqr("laptop", "unlock --password-stdin", "pw-1\n").exit, 0);
  }
  void TearDown() override {
    if (service) zqr("laptop", "lock");
    CliTest::TearDown();
  }
  std::string withAgent(const std::string& command) {
    return "SSH_AUTH_SOCK=" + (runtime / "zentrovale/ssh-agent.sock").string() + " " + command;
  }
  std::string signCommand() {
    std::ofstream(work / "message") << "a commit";
    std::filesystem::remove(work / "message.sig");
    return withAgent("ssh-keygen -Y sign -n git -f " + key.string() + ".pub " + (work / "message").string());
  }
  std::filesystem::path key;
};

TEST_F(SshAgentCli, AllowedItemsSignUntilLock) {
  auto started = zqr("laptop", "ssh-agent --allow 'Laptop key'");
  ASSERT_EQ(started.exit, 0) << started.err;
  const auto socket = runtime / "zentrovale/ssh-agent.sock";
  EXPECT_EQ(started.out, "SSH_AUTH_SOCK=" + socket.string() + "; export SSH_AUTH_SOCK;\n");
  struct stat st {};
  ASSERT_EQ(::stat(socket.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto listed = shell(withAgent("ssh-add -L"));
  const std::string pub = slurp(key.string() + ".pub");
  EXPECT_EQ(listed.out, pub.substr(0, pub.rfind(' ')) + " Laptop key\n");  // the offered item alone
  EXPECT_EQ(shell(signCommand()).exit, 0);

  EXPECT_NE(zqr("laptop", "ssh-agent --allow 'Old key'").exit, 0);  // not offered
  zqr("laptop", "lock");
  EXPECT_NE(shell(withAgent("ssh-add -L")).exit, 0);
  EXPECT_NE(shell(signCommand()).exit, 0);
}

TEST_F(SshAgentCli, OtherSignaturesAreAskedInZqrSshApproveOrRefusedAfterTheWait) {
  ASSERT_EQ(zqr("laptop", "ssh-agent --approval-wait 0.2").exit, 0);
  EXPECT_NE(shell(signCommand()).exit, 0);  // nobody answered

  ASSERT_EQ(zqr("laptop", "ssh-agent --approval-wait 60").exit, 0);
  std::ofstream(work / "answers") << "o\n";
  // The signature waits in the background while `zqr ssh approve` answers it.
  const auto signAndApprove = [&] {
    return shell("{ (" + signCommand() + "; echo $? >" + (work / "signed").string() + ") & " + base("laptop") +
                 " ssh approve <" + (work / "answers").string() + "; wait; }");
  };
  auto both = signAndApprove();
  EXPECT_EQ(both.exit, 0) << both.err;
  EXPECT_NE(both.out.find("Allow ssh-keygen to use “Laptop key” for SHA256:"), std::string::npos) << both.out;
  EXPECT_EQ(slurp(work / "signed"), "0\n");

  std::ofstream(work / "answers") << "n\n";
  signAndApprove();
  EXPECT_NE(slurp(work / "signed"), "0\n");
}

}  // namespace
