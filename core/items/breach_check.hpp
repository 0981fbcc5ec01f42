#pragma once
// Runs the breach check against the service: one range request per digest prefix,
// one after another. Passwords and full digests never leave the device.
#include <asio/awaitable.hpp>

#include <span>

#include "items/breach.hpp"

namespace zqr::api {
class ApiClient;
}

namespace zqr::items {

// Counts for every entry whose type has a generated field with a value (0 when not
// seen). A failed request ends the check with that request's ApiError; a service that says it
// holds no breach data (`available` false on a range answer) ends it with kNoBreachData, since its
// empty ranges would read as a clean result. The entries
// (and their items) must stay alive until the check ends.
inline constexpr const char* kNoBreachData = "Breach data isn’t available on this service.";

asio::awaitable<BreachCounts> checkBreaches(api::ApiClient& api, std::span<const HealthEntry> entries);

}  // namespace zqr::items
