#include "auth/server_secret.hpp"

#include "crypto/hashes.hpp"
#include "crypto/random.hpp"
#include "files/atomic_write.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zqr::server::auth {

namespace {
constexpr std::size_t kSecretSize = 32;
}

ServerSecret::ServerSecret(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  if (in) {
    key_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (key_.size() != kSecretSize) throw std::runtime_error("the server secret file is damaged: " + file.string());
    return;
  }
  key_ = crypto::randomSecret(kSecretSize);
  files::writeFileAtomically(file, std::string_view(reinterpret_cast<const char *>(key_.data()), key_.size()), 0600);
}

crypto::Bytes ServerSecret::derive(std::string_view label, std::string_view text) const {
  std::string message(label);
  message += '|';
  message += text;
  auto mac = crypto::hmacSha256(key_, crypto::textBytes(message));
  return crypto::Bytes(mac.begin(), mac.end());
}

} // namespace zqr::server::auth
