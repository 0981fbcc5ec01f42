// The SSH agent against OpenSSH's own clients: ssh-add lists exactly the offered keys and is refused
// changes, ssh-keygen signs through the agent, and refusals reach the client as failures.
#include "runtime/ssh_agent.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "crypto/ssh_key.hpp"
#include "crypto/ssh_wire.hpp"
#include "crypto/tests/openssh_tools.hpp"

namespace zqr::runtime {
namespace {

using crypto::SshKey;
using ssh_testing::readWholeFile;
using ssh_testing::runCommand;

// Keys from files, with switches for the vault's lock and the person's answer.
class FileKeys : public SshAgentKeys {
 public:
  std::vector<SshKey> keys;
  // While set, identities() returns an empty list and sign() refuses. The server shares this
  // object, so a test can flip the switch after start.
  bool locked = false;
  bool approve = true;
  // One entry per sign() call, added before the refusal checks, so refused requests are recorded
  // too.
  std::vector<std::string> askedPrograms;

  std::vector<SshAgentIdentity> identities(const SshAgentPeer&) override {
    std::lock_guard lock(mutex_);
    std::vector<SshAgentIdentity> out;
    if (locked) return out;
    for (const auto& key : keys) out.push_back({key.publicBlob(), key.comment()});
    return out;
  }
  // An unknown key, a locked vault and a refusal all end in nullopt, so the caller can't tell them
  // apart.
  std::optional<Bytes> sign(const SshAgentPeer& peer, ByteView blob, ByteView data, std::uint32_t flags) override {
    std::lock_guard lock(mutex_);
    askedPrograms.push_back(peer.program);
    if (locked || !approve) return std::nullopt;
    for (const auto& key : keys) {
      // The four-iterator form also compares lengths, so a blob that is only the beginning of a
      // key's blob doesn't match.
      if (std::equal(blob.begin(), blob.end(), key.publicBlob().begin(), key.publicBlob().end())) {
        return key.sign(data, flags);
      }
    }
    return std::nullopt;
  }

 private:
  std::mutex mutex_;
};

// Each test gets its own folder, three offered keys of different types, one key the agent doesn't
// know, and a running server.
class SshAgentWithOpenSsh : public ssh_testing::OpenSshFolder {
 protected:
  void SetUp() override {
    OpenSshFolder::SetUp();
    // A skip in the base class only returns from its own SetUp, so this one has to stop by itself.
    if (IsSkipped()) return;
    for (const char* command : {"ssh-keygen -q -t ed25519 -N '' -C 'first key' -f {key}",
                                "ssh-keygen -q -t rsa -b 2048 -N '' -C 'second key' -f {key}",
                                "ssh-keygen -q -t ecdsa -b 256 -N '' -C 'third key' -f {key}"}) {
      // files_ grows with each pass, which names the keys key0, key1 and key2 and keeps it in the
      // same order as keys_->keys. The private half must be parsed here, before the files are
      // removed below.
      auto path = make("key" + std::to_string(files_.size()), command);
      files_.push_back(path);
      keys_->keys.push_back(SshKey::parse(readWholeFile(path)));
    }
    unoffered_ = make("unoffered", "ssh-keygen -q -t ed25519 -N '' -f {key}");
    // Only public halves stay on disk, or ssh-keygen would sign with the file when the agent refuses.
    for (const auto& file : files_) std::filesystem::remove(file);
    std::filesystem::remove(unoffered_);
    server_ = std::make_unique<SshAgentServer>(dir_ / "agent.sock", keys_);
    ASSERT_TRUE(server_->start()) << server_->error();
  }
  void TearDown() override {
    // The socket lies in dir_, so the server goes before the base class tears down.
    server_.reset();
    OpenSshFolder::TearDown();
  }
  // The assignment in front of the command holds for that command alone and points it at this
  // server instead of an agent of the user running the tests.
  std::string withAgent(const std::string& command) {
    return "SSH_AUTH_SOCK=" + server_->path().string() + " " + command;
  }
  // ssh-keygen -Y sign through the agent (given the public half only), checked by ssh-keygen.
  bool signsThroughAgent(const std::filesystem::path& key) {
    // The temporary stream closes at the end of this statement, so the message is on disk before
    // ssh-keygen reads it.
    std::ofstream(dir_ / "message") << "a commit";
    // Tests call this repeatedly with the same message name, so an earlier signature must not be
    // left for the check to find.
    std::filesystem::remove(dir_ / "message.sig");
    if (runCommand(withAgent("ssh-keygen -Y sign -n git -f " + key.string() + ".pub " + (dir_ / "message").string()))
            .status != 0) {
      return false;
    }
    // check-novalidate needs no list of allowed signers: it checks the signature against the
    // message and the namespace, which must be the one used for signing.
    return runCommand("ssh-keygen -Y check-novalidate -n git -s " + (dir_ / "message.sig").string() + " < " +
                      (dir_ / "message").string())
               .status == 0;
  }
  std::shared_ptr<FileKeys> keys_ = std::make_shared<FileKeys>();
  std::vector<std::filesystem::path> files_;
  std::filesystem::path unoffered_;
  std::unique_ptr<SshAgentServer> server_;
};

TEST_F(SshAgentWithOpenSsh, SshAddListsExactlyTheOfferedKeysAndNothingWhileLocked) {
  auto listed = runCommand(withAgent("ssh-add -L"));
  ASSERT_EQ(listed.status, 0);
  std::string expected;
  // The comparison is exact, so it covers order and key comments as well: the .pub files are
  // joined in the order the keys were added.
  for (const auto& file : files_) expected += readWholeFile(file.string() + ".pub");
  EXPECT_EQ(listed.out, expected);

  keys_->locked = true;
  auto none = runCommand(withAgent("ssh-add -L"));
  EXPECT_EQ(none.status, 1);  // "The agent has no identities."
}

TEST_F(SshAgentWithOpenSsh, SignaturesThroughTheAgentVerifyAndRefusalsFail) {
  for (const auto& file : files_) {
    SCOPED_TRACE(file.filename().string());
    EXPECT_TRUE(signsThroughAgent(file));
  }
  EXPECT_FALSE(signsThroughAgent(unoffered_));
  // The key is still listed here, so the refusal has to come from sign(). Approval is restored
  // before locking so that the lock alone explains the last failure.
  keys_->approve = false;
  EXPECT_FALSE(signsThroughAgent(files_[0]));
  keys_->approve = true;
  keys_->locked = true;
  EXPECT_FALSE(signsThroughAgent(files_[0]));
  EXPECT_EQ(keys_->askedPrograms.front(), "ssh-keygen");
}

TEST_F(SshAgentWithOpenSsh, ChangesToTheKeysAreRefused) {
  EXPECT_NE(runCommand(withAgent("ssh-add " + unoffered_.string())).status, 0);
  EXPECT_NE(runCommand(withAgent("ssh-add -d " + files_[0].string())).status, 0);
  EXPECT_NE(runCommand(withAgent("ssh-add -D")).status, 0);
  auto listed = runCommand(withAgent("ssh-add -L")).out;
  // ssh-add -L prints one line per key, so three line ends mean the key count is unchanged.
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), static_cast<long>(files_.size()));
}

TEST(SshAgentProtocol, TheServerAnSshCommandLineNamesAsKnownHostsWritesIt) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"ssh", "host.example"}, "host.example"},
      {{"ssh", "-p", "2222", "ann@host.example", "ls", "-l"}, "[host.example]:2222"},
      {{"ssh", "-p2222", "host.example"}, "[host.example]:2222"},
      {{"ssh", "-v", "-o", "Port=2200", "host.example"}, "[host.example]:2200"},
      {{"ssh", "-i", "key", "-p", "22", "-A", "host.example"}, "host.example"},
      {{"ssh", "-o", "SendEnv=GIT_PROTOCOL", "git@github.com", "git-upload-pack 'repo.git'"}, "github.com"},
      {{"ssh", "ssh://git@host.example:2022/repo.git"}, "[host.example]:2022"},
      {{"ssh", "-tt", "--", "ann@host.example"}, "host.example"},
      {{"ssh", "-V"}, ""},
  };
  for (const auto& [arguments, destination] : cases) EXPECT_EQ(sshDestination(arguments), destination) << arguments.back();
}

TEST(SshAgentProtocol, AnswersEachRequestKind) {
  struct NoKeys : SshAgentKeys {
    std::vector<SshAgentIdentity> identities(const SshAgentPeer&) override { return {}; }
    std::optional<Bytes> sign(const SshAgentPeer&, ByteView, ByteView, std::uint32_t) override { return {}; }
  } keys;
  // One peer serves all the cases, so what the bind request stores in it can be checked after the
  // loop.
  SshAgentPeer peer;
  struct Case {
    Bytes request;
    Bytes answer;
  };
  crypto::SshWriter bind;
  bind.byte(27).string("session-bind@openssh.com").string(Bytes{1, 2, 3}).string("id").string("sig").byte(0);
  // The first byte is the message type, and strings carry a four-byte length. The list answer
  // therefore ends in a zero count, and the first sign request is an empty blob, empty data and
  // zero flags, twelve zero bytes in all. The truncated one ends inside its first length.
  const Case cases[] = {
      {{11}, {12, 0, 0, 0, 0}},
      {{13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {5}},  // sign by an unknown key
      {{13, 0, 0}, {5}},                                 // truncated
      {{22, 0, 0, 0, 1, 'x'}, {5}},                      // lock
      {{23, 0, 0, 0, 1, 'x'}, {5}},                      // unlock
      {{19}, {5}},                                       // remove all
      {{200}, {5}},
      {bind.bytes(), {6}},
  };
  for (const Case& c : cases) EXPECT_EQ(answerSshAgentRequest(keys, peer, c.request), c.answer);
  EXPECT_EQ(peer.hostKey, (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace zqr::runtime
