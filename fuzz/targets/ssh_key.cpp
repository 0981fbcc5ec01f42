// SSH keys and agent requests from outside: a pasted or imported private key text (every format
// the reader knows, with its public line and fingerprint), and one agent-protocol request as a
// local program sends it.
#include "crypto/sodium_init.hpp"
#include "crypto/ssh_key.hpp"
#include "fuzz_input.hpp"
#include "runtime/ssh_agent.hpp"

namespace {
// An agent with one key, which signs whatever it is asked (the request parser is what is fuzzed).
struct OneKey : zqr::runtime::SshAgentKeys {
  zqr::crypto::SshKey key = zqr::crypto::SshKey::generate(zqr::crypto::SshKeyKind::ed25519, "fuzz");
  std::vector<zqr::runtime::SshAgentIdentity> identities(const zqr::runtime::SshAgentPeer&) override {
    return {{key.publicBlob(), key.comment()}};
  }
  std::optional<zqr::Bytes> sign(const zqr::runtime::SshAgentPeer&, zqr::ByteView, zqr::ByteView data,
                                 std::uint32_t flags) override {
    return key.sign(data, flags);
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zqr;
  static const bool ready = (crypto::initSodium(), true);
  (void)ready;
  static OneKey keys;
  fuzz::refusalIsFine([&] {
    auto key = crypto::SshKey::parse(fuzz::asText(data, size));
    (void)key.publicKeyLine(key.comment());
    (void)key.fingerprint();
    (void)key.privateKeyText();
  });
  fuzz::refusalIsFine([&] { (void)crypto::sshPublicBlobFromLine(fuzz::asText(data, size)); });
  runtime::SshAgentPeer peer;
  (void)runtime::answerSshAgentRequest(keys, peer, ByteView(data, size));
  return 0;
}
