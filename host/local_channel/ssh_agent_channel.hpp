#pragma once
// The app's SSH agent: the agent protocol on $XDG_RUNTIME_DIR/zentrovale/ssh-agent.sock, answered
// by the running core (its offered keys, its prompt before each use).
#include <memory>

namespace zqr::bridge {
class Core;
}
namespace zqr::runtime {
class SshAgentServer;
}

namespace zqr::host {

// Serves the agent for the life of the returned object (nothing when it cannot, told on stderr).
std::unique_ptr<runtime::SshAgentServer> openSshAgentChannel(bridge::Core& core);

}  // namespace zqr::host
