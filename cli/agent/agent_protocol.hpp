#pragma once
// How `zqr` talks to its unlock agent: one JSON object per line over a Unix socket, a request
// from the command, then one answer {"ok":true,…} or {"ok":false,"error":TEXT,"code":CODE}.
// The agent serves one account of one device store against one service, so the socket's name
// comes from the service address and the store's folder.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "client/types.hpp"
#include "command_registry.hpp"

namespace zqr::cli::agent {

// The local channel's folder (runtime/local_socket.hpp): $XDG_RUNTIME_DIR/zentrovale, else /tmp/zqr-UID. With
// `create` (the agent's side) it is made 0700 when missing, and UserError thrown when the /tmp
// folder belongs to someone else or others may enter it.
std::filesystem::path socketFolder(bool create);

// The socket for this service and store.
std::filesystem::path socketPath(const GlobalOptions& global, bool create = false);

// Written beside the socket when the agent locked itself (idle, or `zqr lock`): the message a
// command prints instead of asking for the password.
std::filesystem::path lockedNotePath(const std::filesystem::path& socket);

// The uid of the process at the other end of a connected Unix socket.
std::optional<uid_t> peerUid(int fd);

// Codes of refusals a command acts on.
inline constexpr const char* kOtherAccount = "other_account";  // unlocked for another account
inline constexpr const char* kRefused = "refused";             // another user's connection

// Blocking line I/O for the command's side; false when the peer went away.
bool writeLine(int fd, const std::string& line);
std::optional<std::string> readLine(int fd, std::size_t limit);

inline constexpr std::size_t kMaxLine = 16 * 1024 * 1024;

}  // namespace zqr::cli::agent
