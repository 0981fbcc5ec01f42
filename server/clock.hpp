#pragma once
// Time as the service stores it (milliseconds since the Unix epoch) and as it sends it
// (ISO 8601 date texts in UTC).
#include <cstdint>
#include <string>

namespace zqr::server {

std::int64_t nowMs();
// "2026-12-16T09:20:00.000Z"
std::string isoTime(std::int64_t ms);

} // namespace zqr::server
