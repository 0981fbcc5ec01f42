#pragma once
// Reading request bodies: every missing or malformed field becomes a 400 with a code
// and a sentence naming the field, never an exception text.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zqr::server::http {

using Json = nlohmann::json;

// Bodies nested deeper than this (arrays and objects) are refused unread.
inline constexpr std::size_t kMaxJsonDepth = 64;

// The deepest nesting of arrays and objects in a JSON text (strings skipped), without
// parsing it.
std::size_t nestingDepth(std::string_view text);

// The body as a JSON object; an empty body counts as {}; deeper than kMaxJsonDepth: 400.
Json parseObject(const std::string &body);

std::string requireString(const Json &obj, const char *field);
std::optional<std::string> optionalString(const Json &obj, const char *field);
std::int64_t requireInt(const Json &obj, const char *field);
std::optional<std::int64_t> optionalInt(const Json &obj, const char *field);
bool requireBool(const Json &obj, const char *field);
std::optional<bool> optionalBool(const Json &obj, const char *field);
const Json &requireObject(const Json &obj, const char *field);
// Standard or URL-safe base64, padded or not.
std::vector<std::uint8_t> requireBase64(const Json &obj, const char *field);
// An optional base64 Ed25519 detached signature (64 bytes), as sent.
std::optional<std::string> optionalSignature(const Json &obj, const char *field);
// An encrypted envelope {v, n, c}: v a positive integer, n and c base64 texts. Answers
// just those three fields, so nothing else a client adds is ever stored.
Json requireEnvelope(const Json &obj, const char *field);
void checkEnvelope(const Json &value, const char *field);
// An id made by the client: a UUID text (8-4-4-4-12 hexadecimal digits).
std::string requireId(const Json &obj, const char *field);
bool isUuid(const std::string &text);

[[noreturn]] void missingField(const char *field);
[[noreturn]] void badField(const char *field);

} // namespace zqr::server::http
