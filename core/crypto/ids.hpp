#pragma once
// Identifiers, tokens and associated-data tags that the client makes itself.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/bytes.hpp"

namespace zqr::crypto {

// UUID version 7 text (lowercase 8-4-4-4-12) stamped with `unixMs` (default: now), so ids
// sort by creation time.
std::string newId(std::optional<std::int64_t> unixMs = std::nullopt);

// `length` random bytes as URL-safe base64 without padding (43 characters for 32).
std::string randomToken(std::size_t length = 32);

// 16 random bytes as 32 lowercase hex digits, for the Idempotency-Key header.
std::string newIdempotencyKey();

// UTF-8 of "zqr|{context}|{version}": the associated data binding an envelope to its record.
Bytes domainTag(std::string_view context, std::uint64_t version);

}  // namespace zqr::crypto
