#pragma once
// What another user's process gets from a Unix socket whose file modes let it in (tests run as
// root): a forked child drops to `uid`, sends one request line and reads until the peer closes.
#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace zqr::testing {

inline std::string askAsUser(uid_t uid, const std::filesystem::path& socket, const std::string& request) {
  int answer[2];
  if (::pipe(answer) != 0) return "pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(answer[0]);
    std::string got = "could not switch user";
    if (::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
      got = "could not connect";
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        got.clear();
        std::string line = request + "\n";
        if (::write(fd, line.data(), line.size()) < 0) {
        }
        char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
      }
    }
    if (::write(answer[1], got.data(), got.size()) < 0) {
    }
    ::_exit(0);
  }
  ::close(answer[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(answer[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(answer[0]);
  ::waitpid(pid, nullptr, 0);
  return got;
}

}  // namespace zqr::testing
