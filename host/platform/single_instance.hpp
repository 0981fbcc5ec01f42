#pragma once
// One running desktop app per user: the first process holds a lock file and listens on a Unix
// socket beside it; a later process finds the lock taken, asks the first to come forward through
// the socket, and exits. Works with or without a D-Bus session (CI under Xvfb has none).
#include <filesystem>
#include <memory>
#include <string>

namespace zqr::host {

class SingleInstance {
 public:
  enum class Role { Primary, Secondary, Failed };

  // `dir` holds "vault.lock" and "vault.sock" (created 0700 if missing).
  static std::unique_ptr<SingleInstance> claim(const std::filesystem::path& dir);
  ~SingleInstance();

  Role role() const { return role_; }
  // Primary: the listening socket to watch for readability; each readable event → acceptActivation.
  int listenFd() const { return listenFd_; }
  // Primary: accepts one waiting peer; true when it asked the window to come forward.
  bool acceptActivation();
  // Secondary: asks the primary to come forward (retries while it is still starting).
  bool activatePrimary();
  const std::string& error() const { return error_; }

  // $XDG_RUNTIME_DIR/zentrovale-vault, else /tmp/zentrovale-vault-<uid>.
  static std::filesystem::path defaultDir();

 private:
  SingleInstance() = default;
  Role role_ = Role::Failed;
  int lockFd_ = -1;
  int listenFd_ = -1;
  std::filesystem::path socketPath_;
  std::string error_;
};

}  // namespace zqr::host
