#pragma once
// The SSH agent's keys from a running core: each request becomes sshAgentIdentities or sshAgentSign,
// waited for on the connection's thread (a signature also waits for the person's answer).
#include "bridge/dispatcher.hpp"
#include "runtime/ssh_agent.hpp"

namespace zqr::bridge {

class CoreSshKeys : public runtime::SshAgentKeys {
 public:
  explicit CoreSshKeys(Core& core) : core_(core) {}
  std::vector<runtime::SshAgentIdentity> identities(const runtime::SshAgentPeer& peer) override;
  std::optional<Bytes> sign(const runtime::SshAgentPeer& peer, ByteView publicBlob, ByteView data,
                            std::uint32_t flags) override;

 private:
  Core& core_;
};

}  // namespace zqr::bridge
