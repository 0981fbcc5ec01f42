// Agent requests relayed to the core's commands.
#include "bridge/core_ssh_keys.hpp"

#include "crypto/encoding.hpp"

namespace zqr::bridge {
using nlohmann::json;

// The peer is ignored, so the answer is the same for whichever program asks. A failed command
// gives an empty list, which the caller cannot tell from having no keys.
std::vector<runtime::SshAgentIdentity> CoreSshKeys::identities(const runtime::SshAgentPeer&) {
  std::vector<runtime::SshAgentIdentity> out;
  auto outcome = core_.invokeAndWait("sshAgentIdentities", json::object());
  if (!outcome.ok) return out;
  for (const auto& identity : outcome.value.value("identities", json::array())) {
    // Caught per identity: a public key that is not base64 drops only that entry, and the rest are
    // still listed.
    try {
      out.push_back({crypto::fromBase64(identity.value("publicKey", "")), identity.value("comment", "")});
    } catch (const crypto::Base64Error&) {
    }
  }
  return out;
}

std::optional<Bytes> CoreSshKeys::sign(const runtime::SshAgentPeer& peer, ByteView publicBlob, ByteView data,
                                       std::uint32_t flags) {
  json args{{"publicKey", crypto::toBase64(publicBlob)}, {"data", crypto::toBase64(data)}, {"flags", flags},
            {"program", peer.program}};
  if (!peer.hostKey.empty()) args["hostKey"] = crypto::toBase64(peer.hostKey);
  if (!peer.destination.empty()) args["destination"] = peer.destination;
  auto outcome = core_.invokeAndWait("sshAgentSign", std::move(args));
  // Two separate answers: the outer ok says the command ran, the inner "ok" member says a
  // signature was given. A missing inner member counts as a refusal.
  if (!outcome.ok || outcome.value.value("ok", false) != true) return std::nullopt;
  try {
    return crypto::fromBase64(outcome.value.value("signature", ""));
  } catch (const crypto::Base64Error&) {
    return std::nullopt;
  }
}

}  // namespace zqr::bridge
