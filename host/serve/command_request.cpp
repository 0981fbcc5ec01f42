/*
 * Parses without exceptions, then zeroes the bytes before clear(), which would leave size() at
 * zero and nothing to wipe.
 */
#include "serve/command_request.hpp"

#include <sodium.h>

namespace zqr::host {

nlohmann::json takeCommandRequest(std::string& body) {
  nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  sodium_memzero(body.data(), body.size());
  body.clear();
  return parsed;
}

}  // namespace zqr::host
