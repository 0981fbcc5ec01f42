// zentrovale-vault-native-host: the browser's native messaging host. The browser starts it for
// our extension and speaks its protocol on stdin/stdout (each message a 32-bit length in native
// byte order, then that much UTF-8 JSON); each message goes as one line to the running app's
// per-user socket and its answer comes back the same way. It holds nothing itself.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/local_socket.hpp"

namespace {
using nlohmann::json;

// The browser limits a message to the host to 4 GB and from it to 1 MB; ours are small.
constexpr std::uint32_t kMaxIn = 4u * 1024 * 1024;
constexpr std::size_t kMaxOut = 1024 * 1024;

bool readAll(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::read(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool writeAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> readMessage() {
  std::uint32_t length = 0;
  if (!readAll(STDIN_FILENO, &length, sizeof length) || length > kMaxIn) return std::nullopt;
  std::string text(length, '\0');
  if (!readAll(STDIN_FILENO, text.data(), length)) return std::nullopt;
  return text;
}

bool writeMessage(const std::string& text) {
  if (text.size() > kMaxOut) return writeMessage(json{{"ok", false}, {"code", "error"}, {"error", "The answer is too large."}}.dump());
  const auto length = static_cast<std::uint32_t>(text.size());
  return writeAll(STDOUT_FILENO, &length, sizeof length) && writeAll(STDOUT_FILENO, text.data(), text.size());
}

void wipe(std::string& text) {
  volatile char* p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
}

const std::string kNoApp =
    json{{"ok", false}, {"code", "no_app"}, {"error", "Zentrovale Vault is not running. Open it to fill from your vault."}}.dump();

}  // namespace

int main() {
  int app = -1;
  std::string buffer;
  for (;;) {
    auto message = readMessage();
    if (!message) return 0;  // the browser closed the port
    // Every message (not only the first) may find the app: it may have started since.
    if (app < 0) app = zqr::runtime::connectLocalSocket(zqr::runtime::browserChannelPath());
    std::optional<std::string> answer;
    // A line break inside the message would split it; JSON text never needs a raw one.
    if (app >= 0 && message->find('\n') == std::string::npos && zqr::runtime::writeLineTo(app, *message))
      answer = zqr::runtime::readLineFrom(app, buffer, kMaxOut);
    wipe(*message);
    if (!answer) {
      if (app >= 0) ::close(app);
      app = -1;
      buffer.clear();
      if (!writeMessage(kNoApp)) return 0;
      continue;
    }
    const bool sent = writeMessage(*answer);
    wipe(*answer);
    if (!sent) return 0;
  }
}
