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
// seen). A failed request ends the check with that request's ApiError. The entries
// (and their items) must stay alive until the check ends.
asio::awaitable<BreachCounts> checkBreaches(api::ApiClient& api, std::span<const HealthEntry> entries);

}  // namespace zqr::items
