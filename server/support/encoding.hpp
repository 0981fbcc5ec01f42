#pragma once
// Small helpers over the crypto library that only the service needs.
#include "crypto/bytes.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zqr::server::support {

// Standard or URL-safe base64, padded or not; nullopt instead of an exception when
// malformed (request fields and upload bodies are outside input).
std::optional<crypto::Bytes> decodeBase64(std::string_view text);

// A uniformly random six-digit code, "000000" to "999999".
std::string randomDigits6();

} // namespace zqr::server::support
