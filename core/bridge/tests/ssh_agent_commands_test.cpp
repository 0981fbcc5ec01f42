// The SSH agent as a running core serves it, against the real service and OpenSSH's own programs:
// ssh-add lists exactly the offered keys in offer order, each signature is asked first (once, for
// the session, denied), an sshd on loopback accepts the vault's keys, locking ends it all, signed
// git commits verify, and the organisation can switch the agent off.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "bridge/core_ssh_keys.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/tests/service_core.hpp"
#include "crypto/ids.hpp"
#include "crypto/ssh_key.hpp"
#include "crypto/tests/openssh_tools.hpp"
#include "runtime/ssh_agent.hpp"

using namespace zqr::bridge;
using nlohmann::json;
using zqr::ssh_testing::readWholeFile;
using zqr::ssh_testing::runCommand;
namespace fs = std::filesystem;

namespace {

// Puts an agent server on top of the signed-in core. A program's request goes through the agent's
// socket to CoreSshKeys and the core, which raises "sshAgentRequest". The handler set up in
// start() plays the person: it records the request and answers it as `answer` says.
class SshAgentCommands : public zqr::bridge_testing::ServiceCoreTest {
 protected:
  // Derived fixtures call this with their own sign-up arguments or after their own checks. The
  // order matters: the event handler is in place before the agent can receive a request.
  void start(json signUp = json::object()) {
    if (runCommand("command -v ssh-keygen && command -v ssh-add").status != 0)
      GTEST_SKIP() << "OpenSSH's client is not installed (openssh-client)";
    startCore("zqr-bridge-ssh");
    // GTEST_SKIP leaves only the function it stands in, so without this return the next line would
    // use a core that was never made.
    if (IsSkipped()) return;
    events = core->events().subscribe([this](const std::string& name, const json& payload) {
      if (name != "sshAgentRequest") return;
      // The test body reads and changes the same members while events arrive, so both sides take
      // the mutex.
      std::lock_guard lock(mutex);
      asked.push_back(payload);
      if (answer == "leave") return;
      // "once" gives allow without forSession, "session" gives both, and "deny" gives neither.
      json args{{"requestId", payload["requestId"]}, {"allow", answer != "deny"}, {"forSession", answer == "session"}};
      core->dispatcher().invoke("answerSshAgentRequest", args, [](Outcome) {});
    });
    signUpAnn(signUp);
    // A failed ASSERT in signUpAnn returns from that function only, so the failure has to be
    // checked for here.
    if (HasFatalFailure()) return;
    agent = std::make_unique<zqr::runtime::SshAgentServer>(dir / "agent.sock", std::make_shared<CoreSshKeys>(*core));
    ASSERT_TRUE(agent->start()) << agent->error();
  }
  void SetUp() override { start(); }
  // The agent goes first because its CoreSshKeys was built on *core. The handler goes next because
  // it uses this fixture's members. The base class then locks and destroys the core.
  void TearDown() override {
    agent.reset();
    // There is no core when the test was skipped before startCore could make one.
    if (core) core->events().unsubscribe(events);
    ServiceCoreTest::TearDown();
  }

  // An ssh item holding a key ssh-keygen makes; only its public half stays on disk (so programs
  // can name it, and cannot sign without the agent). `order` 0 leaves it unoffered.
  fs::path addKey(const std::string& title, const std::string& type, int order) {
    fs::path key = dir / ("key-" + std::to_string(keys++));
    // `type` is pasted into the command line, so it can bring options along, as "rsa -b 2048"
    // does. The title becomes the key's comment.
    EXPECT_EQ(runCommand("ssh-keygen -q -t " + type + " -N '' -C '" + title + "' -f " + key.string()).status, 0);
    json item{{"id", zqr::crypto::newId()}, {"type", "ssh"}, {"title", title},
              {"fields", {{"privateKey", readWholeFile(key)}}}};
    if (order > 0) item["sshAgent"] = order;
    ok("saveItem", {{"vaultId", primary}, {"item", item}});
    fs::remove(key);
    // The returned path no longer names a file. Callers add ".pub" to it to reach the public half.
    return key;
  }
  std::string withAgent(const std::string& command) { return "SSH_AUTH_SOCK=" + agent->path().string() + " " + command; }
  // Keeps the key type and the key data and drops the comment, so callers add the title they
  // expect.
  std::string publicLine(const fs::path& key) { return zqr::ssh_testing::firstFields(readWholeFile(key.string() + ".pub"), 2); }
  // ssh-keygen -Y sign through the agent, then checked by ssh-keygen.
  bool signs(const fs::path& key) {
    const fs::path message = dir / "message";
    std::ofstream(message) << "a commit";
    // Removes the signature of an earlier call, so the check below reads one made by this call.
    fs::remove(dir / "message.sig");
    // Given a public key file, ssh-keygen has to get the signature from the agent. The namespace
    // after -n must be the same when signing and checking.
    if (runCommand(withAgent("ssh-keygen -Y sign -n git -f " + key.string() + ".pub " + message.string())).status != 0)
      return false;
    // check-novalidate tests the signature against the key stored inside it and does not ask
    // whether that signer is allowed.
    return runCommand("ssh-keygen -Y check-novalidate -n git -s " + message.string() + ".sig < " + message.string())
               .status == 0;
  }
  void answerWith(const std::string& mode) {
    std::lock_guard lock(mutex);
    answer = mode;
  }
  // Returns a copy, so a test can look through it while further requests come in.
  std::vector<json> prompts() {
    std::lock_guard lock(mutex);
    return asked;
  }

  std::unique_ptr<zqr::runtime::SshAgentServer> agent;
  int keys = 0;
  // The subscription's id, needed to remove the handler in TearDown.
  std::uint64_t events = 0;
  std::mutex mutex;
  // One of "once", "session", "deny" or "leave". With "leave" the request is recorded but stays
  // open.
  std::string answer = "once";
  std::vector<json> asked;
};

TEST_F(SshAgentCommands, SshAddListsExactlyTheOfferedKeysInOfferOrderUntilTheVaultLocks) {
  // The key with order 2 is saved before the one with order 1, so a listing in order of saving
  // would fail.
  const auto second = addKey("Laptop key", "ed25519", 2);
  addKey("Imported key", "ecdsa", 0);
  const auto first = addKey("Deploy key", "rsa -b 2048", 1);
  auto listed = runCommand(withAgent("ssh-add -L"));
  ASSERT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, publicLine(first) + " Deploy key\n" + publicLine(second) + " Laptop key\n");

  ok("lock");
  // ssh-add exits with 1 when the agent has no keys and with 2 when it cannot reach one, so 1 also
  // shows that the agent still answers after the lock.
  EXPECT_EQ(runCommand(withAgent("ssh-add -L")).status, 1);  // "The agent has no identities."
  EXPECT_FALSE(signs(second));
}

TEST_F(SshAgentCommands, EachSignatureIsAskedOnceOrForTheSessionAndADenialFails) {
  const auto key = addKey("Laptop key", "ed25519", 1);
  EXPECT_TRUE(signs(key));
  EXPECT_TRUE(signs(key));
  auto asked = prompts();
  ASSERT_EQ(asked.size(), 2u);  // "Allow once" covers one signature
  EXPECT_EQ(asked[0]["program"], "ssh-keygen");
  EXPECT_EQ(asked[0]["title"], "Laptop key");
  // Not bound to a server: the key is named by its fingerprint.
  EXPECT_EQ(asked[0]["host"], zqr::ssh_testing::firstFields(runCommand("ssh-keygen -l -f " + key.string() + ".pub").out, 2).substr(4));

  // The prompts add up to four: two from above, one denied here and one approved for the session.
  // The last signature adds none.
  answerWith("deny");
  EXPECT_FALSE(signs(key));
  answerWith("session");
  EXPECT_TRUE(signs(key));
  EXPECT_TRUE(signs(key));
  EXPECT_EQ(prompts().size(), 4u);  // the session's approval answered the last one
  EXPECT_TRUE(ok("sshAgentRequests").empty());
  // An answer to a request that does not exist is an error, not silently ignored.
  EXPECT_FALSE(call("answerSshAgentRequest", {{"requestId", "none"}, {"allow", true}}).ok);
}

TEST_F(SshAgentCommands, LockingRefusesASignatureStillWaitingForItsAnswer) {
  const auto key = addKey("Laptop key", "ed25519", 1);
  answerWith("leave");
  // Starts as true, so the false expected at the end can only come from signs().
  bool signedIt = true;
  // Signing blocks until the request is answered, so it needs its own thread while this one
  // watches the open requests. The wait below gives up after 400 rounds of 25 ms, about 10
  // seconds.
  std::thread signer([&] { signedIt = signs(key); });
  // Wait until the request waits for the person.
  for (int i = 0; i < 400 && ok("sshAgentRequests").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_EQ(ok("sshAgentRequests").size(), 1u);
  // Nobody answers the request, so it is the lock that has to release the signer. The join then
  // makes signedIt ready to read.
  ok("lock");
  signer.join();
  EXPECT_FALSE(signedIt);
  EXPECT_TRUE(ok("sshAgentRequests").empty());
}

TEST_F(SshAgentCommands, TheEditorsKeyDetailsAreSshKeygens) {
  const fs::path key = dir / "details";
  ASSERT_EQ(runCommand("ssh-keygen -q -t ecdsa -N '' -C 'ann@desk' -f " + key.string()).status, 0);
  auto details = ok("sshKeyDetails", {{"privateKey", readWholeFile(key)}});
  EXPECT_EQ(details["ok"], true);
  EXPECT_EQ(details["keyType"], "ecdsa-p256");
  // Three fields this time, so the comment "ann@desk" has to match as well.
  EXPECT_EQ(details["publicKey"], zqr::ssh_testing::firstFields(readWholeFile(key.string() + ".pub"), 3));
  // ssh-keygen -l prints the size, the fingerprint and the comment, as in "256 SHA256:...". Two
  // fields are kept and substr(4) drops "256 ", which fits any size of three digits.
  EXPECT_EQ(details["fingerprint"],
            zqr::ssh_testing::firstFields(runCommand("ssh-keygen -l -f " + key.string()).out, 2).substr(4));
  // -p rewrites the same key under a passphrase, so its fingerprint must stay what it was.
  ASSERT_EQ(runCommand("ssh-keygen -q -p -N 'a passphrase' -f " + key.string()).status, 0);
  // ok() expects the command to succeed: a key that needs a passphrase is a normal answer with a
  // code in it, not a failed call.
  EXPECT_EQ(ok("sshKeyDetails", {{"privateKey", readWholeFile(key)}})["code"], "sshKeyEncrypted");
  EXPECT_EQ(ok("sshKeyDetails", {{"privateKey", readWholeFile(key)}, {"passphrase", "wrong"}})["code"],
            "sshKeyWrongPassphrase");
  // Opened with its passphrase, it comes back without one, for the item to keep.
  auto opened = ok("sshKeyDetails", {{"privateKey", readWholeFile(key)}, {"passphrase", "a passphrase"}});
  EXPECT_EQ(opened["fingerprint"], details["fingerprint"]);
  EXPECT_EQ(ok("sshKeyDetails", {{"privateKey", opened["privateKey"]}})["publicKey"], details["publicKey"]);
}

TEST_F(SshAgentCommands, GeneratedKeysAreOnesSshKeygenReads) {
  // The empty text stands for leaving keyType out, which must give an ed25519 key.
  for (const char* type : {"", "rsa-4096"}) {
    SCOPED_TRACE(type);
    json args{{"comment", "Made key"}};
    if (*type) args["keyType"] = type;
    auto made = ok("generateSshKey", args);
    EXPECT_EQ(made["keyType"], *type ? type : "ed25519");
    const fs::path file = dir / "made";
    std::ofstream(file) << made["privateKey"].get<std::string>();
    // ssh-keygen refuses a private key file that other users can read.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    // -y works out the public key from the private one. The comment is cut off and added again by
    // hand, so the comparison does not depend on how ssh-keygen prints it.
    EXPECT_EQ(zqr::ssh_testing::firstFields(runCommand("ssh-keygen -y -f " + file.string()).out, 2) + " Made key",
              made["publicKey"]);
    EXPECT_EQ(ok("sshKeyDetails", {{"privateKey", made["privateKey"]}})["fingerprint"], made["fingerprint"]);
  }
  EXPECT_FALSE(call("generateSshKey", {{"keyType", "dsa"}}).ok);
}

TEST_F(SshAgentCommands, ASignedGitCommitVerifies) {
  if (runCommand("command -v git").status != 0) GTEST_SKIP() << "git is not installed";
  const auto key = addKey("Signing key", "ed25519", 1);
  answerWith("session");
  const fs::path repo = dir / "repo";
  // The name and address are passed with -c, so the commit needs no git configuration. The address
  // must equal the one at the start of the allowed_signers line.
  const std::string git = "git -C " + repo.string() + " -c user.name=Ann -c user.email=ann@example.com ";
  std::ofstream(dir / "allowed_signers") << "ann@example.com " << publicLine(key) << "\n";
  ASSERT_EQ(runCommand("git init -q " + repo.string()).status, 0);
  // The "key::" prefix gives git the public key itself instead of a file name. The inner quotes
  // keep the space inside the key from splitting the argument.
  EXPECT_EQ(runCommand(withAgent(git + "-c gpg.format=ssh -c 'user.signingkey=key::" + publicLine(key) +
                                 "' commit -q --allow-empty -S -m signed"))
                .status,
            0);
  // Runs without the agent, because checking a signature takes only the public key.
  EXPECT_EQ(runCommand(git + "-c gpg.format=ssh -c gpg.ssh.allowedSignersFile=" + (dir / "allowed_signers").string() +
                       " verify-commit HEAD")
                .status,
            0);
}

// A loopback port nothing listens on now.
int freePort() {
  // The port is left at 0 in the address, so bind lets the system choose a free one and
  // getsockname reads back which it was.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Adds a real sshd as a child process, with its files in the test's folder and its port on
// loopback.
class SshAgentWithSshd : public SshAgentCommands {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/sbin/sshd")) GTEST_SKIP() << "sshd is not installed (openssh-server)";
    // sshd changes to the logged-in user after authentication, which needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "sshd needs root to let a user log in";
    start();
    if (IsSkipped()) return;
    port = freePort();
    ASSERT_EQ(runCommand("ssh-keygen -q -t ed25519 -N '' -f " + (dir / "host_key").string()).status, 0);
    fs::create_directories(dir / "home/.ssh");
    // The person's known hosts name the server in the prompt (read from $HOME by the core).
    std::ofstream(dir / "home/.ssh/known_hosts")
        << "[127.0.0.1]:" << port << " " << readWholeFile(dir / "host_key.pub");
    // StrictModes is off so that sshd does not judge the ownership and permissions of the
    // temporary folder. "prohibit-password" still lets root in with a key.
    std::ofstream(dir / "sshd_config") << "ListenAddress 127.0.0.1:" << port << "\n"
                                       << "HostKey " << (dir / "host_key").string() << "\n"
                                       << "AuthorizedKeysFile " << (dir / "authorized_keys").string() << "\n"
                                       << "StrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                                       << "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
                                       << "PidFile none\n";
    fs::create_directories("/run/sshd");  // sshd's privilege-separation folder
    // The child turns into sshd, kept in the foreground by -D so that this pid stays the server's.
    // If exec fails, _exit ends the child without running the test program's own cleanup.
    sshd = ::fork();
    if (sshd == 0) {
      // Its log goes to a file in the folder, to read when a login fails.
      int log = ::open((dir / "sshd.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(log, 2);
      ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", (dir / "sshd_config").c_str(), nullptr);
      ::_exit(127);
    }
    // Wait until it listens.
    for (int i = 0; i < 200; ++i) {
      // Each try uses a new socket, because one whose connect failed cannot be relied on for
      // another. 200 tries 25 ms apart make about 5 seconds.
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<std::uint16_t>(port));
      const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(fd);
      if (up) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // Copied into a string because setenv may invalidate the pointer getenv returned. HOME changes
    // for this whole process, which is how the core running in it finds the known hosts.
    oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", (dir / "home").c_str(), 1);
  }
  void TearDown() override {
    // sshd is still -1 when setup stopped before the fork, and kill(-1) would signal every process
    // this user may signal. The waitpid makes sure the server has ended before its folder is
    // removed.
    if (sshd > 0) {
      ::kill(sshd, SIGTERM);
      ::waitpid(sshd, nullptr, 0);
    }
    if (!oldHome.empty()) ::setenv("HOME", oldHome.c_str(), 1);
    SshAgentCommands::TearDown();
  }
  bool logsIn(const fs::path& key) {
    // Overwrites the file, so sshd accepts this one key even though the agent offers others too.
    fs::copy_file(key.string() + ".pub", dir / "authorized_keys", fs::copy_options::overwrite_existing);
    const char* user = std::getenv("USER");
    // The user's own ssh configuration is left out, and BatchMode makes ssh fail instead of
    // asking. Strict checking means that the host key must already be in the known hosts file.
    return runCommand("ssh -F /dev/null -o BatchMode=yes -o StrictHostKeyChecking=yes -o UserKnownHostsFile=" +
                      (dir / "home/.ssh/known_hosts").string() + " -o IdentityAgent=" + agent->path().string() +
                      " -p " + std::to_string(port) + " " + (user && *user ? user : "root") +
                      "@127.0.0.1 echo logged-in")
               .out == "logged-in\n";
  }
  int port = 0;
  pid_t sshd = -1;
  std::string oldHome;
};

TEST_F(SshAgentWithSshd, SshLogsInWithEachKeyTypeOnlyWhenAllowedAndNotAfterLocking) {
  // An array's initialisers run from left to right, so the keys are saved in their offer order.
  const fs::path keys[] = {addKey("Ed25519 key", "ed25519", 1), addKey("ECDSA key", "ecdsa -b 384", 2),
                           addKey("RSA key", "rsa -b 2048", 3)};
  for (const auto& key : keys) {
    SCOPED_TRACE(key.filename().string());
    EXPECT_TRUE(logsIn(key));
  }
  auto asked = prompts();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0]["program"], "ssh");
  EXPECT_EQ(asked[0]["title"], "Ed25519 key");
  // The prompt shows address and port without the brackets that the known hosts file puts around
  // the address.
  EXPECT_EQ(asked[0]["host"], "127.0.0.1:" + std::to_string(port));

  // Hashed known hosts (Debian's default) name it too: ssh's own command line gives the name to try.
  ASSERT_EQ(runCommand("ssh-keygen -q -H -f " + (dir / "home/.ssh/known_hosts").string()).status, 0);
  // "|1|" starts a hashed entry, and rfind with position 0 tests only the beginning of the text.
  // This proves that the name can no longer be read from the file.
  ASSERT_EQ(readWholeFile(dir / "home/.ssh/known_hosts").rfind("|1|", 0), 0u);
  EXPECT_TRUE(logsIn(keys[0]));
  EXPECT_EQ(prompts().back()["host"], "127.0.0.1:" + std::to_string(port));

  answerWith("deny");
  EXPECT_FALSE(logsIn(keys[0]));
  // Approval is switched back on, so the last login can fail only because of the lock and not
  // because of a denial.
  answerWith("once");
  ok("lock");
  EXPECT_FALSE(logsIn(keys[0]));
}

class SshAgentPolicy : public SshAgentCommands {
 protected:
  // Signs up with a business plan and a team, so that there is an organisation whose policies Ann
  // can change.
  void SetUp() override { start({{"plan", "business"}, {"teamName", "Acme"}}); }
};

TEST_F(SshAgentPolicy, AnOrganisationCanTurnTheAgentOff) {
  const auto key = addKey("Laptop key", "ed25519", 1);
  // The key is listed first, so the later status 1 is due to the policy and not to a key that was
  // never offered.
  EXPECT_EQ(runCommand(withAgent("ssh-add -L")).status, 0);
  // The policy must take hold at once, with the same agent still running and the vault still
  // unlocked.
  ok("savePolicies", {{"policies", {{"allowSshAgent", false}}}});
  EXPECT_EQ(runCommand(withAgent("ssh-add -L")).status, 1);
  EXPECT_FALSE(signs(key));
}

}  // namespace
