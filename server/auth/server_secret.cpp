#include "auth/server_secret.hpp"

#include "crypto/encoding.hpp"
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
  if (!std::filesystem::exists(file)) {
    // Instances sharing a data folder may start together: each writes its candidate
    // aside and links it into place only if no file is there yet, so all of them end up
    // reading the one that won.
    auto candidate = file;
    candidate += "." + crypto::toHex(crypto::randomBytes(8)) + ".new";
    auto fresh = crypto::randomSecret(kSecretSize);
    files::writeFileAtomically(candidate,
                               std::string_view(reinterpret_cast<const char *>(fresh.data()), fresh.size()), 0600);
    std::error_code linkError, ignored;
    std::filesystem::create_hard_link(candidate, file, linkError);
    std::filesystem::remove(candidate, ignored);
    if (linkError && linkError != std::errc::file_exists)
      throw std::runtime_error("cannot write the server secret file: " + file.string());
  }
  std::ifstream in(file, std::ios::binary);
  key_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (key_.size() != kSecretSize) throw std::runtime_error("the server secret file is damaged: " + file.string());
}

crypto::Bytes ServerSecret::derive(std::string_view label, std::string_view text) const {
  std::string message(label);
  message += '|';
  message += text;
  auto mac = crypto::hmacSha256(key_, crypto::textBytes(message));
  return crypto::Bytes(mac.begin(), mac.end());
}

} // namespace zqr::server::auth
