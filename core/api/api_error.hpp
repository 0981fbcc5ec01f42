#pragma once
// The one error type of every failed service request.
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace zqr::api {

class ApiError : public std::runtime_error {
 public:
  ApiError(int status, std::string code, const std::string& message, nlohmann::json body = nlohmann::json::object())
      : std::runtime_error(message), status(status), code(std::move(code)), body(std::move(body)) {}

  static constexpr const char* name = "ApiError";

  int status;            // HTTP status, 0 when no answer arrived
  std::string code;      // the body's `code`, or a client-made code
  nlohmann::json body;   // parsed body, an empty object when there was none
};

// Client-made messages.
inline constexpr const char* kTimeoutMessage = "The server took too long to answer. Try again.";
inline constexpr const char* kNetworkMessage = "Can’t reach Zentrovale Vault. Check your connection.";
inline constexpr const char* kBlockedMessage =
    "The server’s firewall blocked this file. Try again, or contact support if it keeps happening.";
inline constexpr const char* kBadFileMessage = "The file could not be downloaded.";
inline constexpr const char* kOfflineMessage =
    "This needs a connection to Zentrovale Vault. It works again as soon as the service can be reached.";
inline constexpr const char* kInsecureAddressMessage =
    "The service address must start with https:// (plain http:// is only for a service on this computer).";

}  // namespace zqr::api
