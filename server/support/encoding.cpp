#include "support/encoding.hpp"

#include "crypto/encoding.hpp"

#include <sodium.h>

#include <cstdio>

namespace zqr::server::support {

std::optional<crypto::Bytes> decodeBase64(std::string_view text) {
  // A trailing line break (a text upload saved by an editor) is not part of the data.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  try {
    return crypto::fromBase64(text);
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

std::string randomDigits6() {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06u", static_cast<unsigned>(randombytes_uniform(1000000)));
  return buf;
}

} // namespace zqr::server::support
