// The app's SSH agent on the per-user socket, answered by the core.
#include "local_channel/ssh_agent_channel.hpp"

#include <iostream>

#include "bridge/core_ssh_keys.hpp"
#include "runtime/local_socket.hpp"
#include "runtime/ssh_agent.hpp"

namespace zqr::host {

// Unlike openBrowserChannel, this returns null on failure, so callers must check before using the
// result. Both a failed start and an exception, for instance while the socket path is worked out,
// end there after a line on stderr.
std::unique_ptr<runtime::SshAgentServer> openSshAgentChannel(bridge::Core& core) {
  try {
    auto server = std::make_unique<runtime::SshAgentServer>(runtime::sshAgentSocketPath(true),
                                                            std::make_shared<bridge::CoreSshKeys>(core));
    if (server->start()) return server;
    std::cerr << "The SSH agent is not available: " << server->error() << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "The SSH agent is not available: " << e.what() << std::endl;
  }
  return nullptr;
}

}  // namespace zqr::host
