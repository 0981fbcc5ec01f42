#pragma once
// Reading browser mode's command requests (POST /_zqr/core {command, args}). Kept apart from the
// server so it can be fuzzed on its own.
#include <nlohmann/json.hpp>

#include <string>

namespace zqr::host {

// The JSON of a request body, or a discarded value when it is not JSON. The text is wiped once
// parsed: it may hold a master password or an account key.
nlohmann::json takeCommandRequest(std::string& body);

}  // namespace zqr::host
