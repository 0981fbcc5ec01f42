#pragma once
// The one shape in which a failed core command reaches the UI:
//   {name, message, code, status, body, ...typed-error data}
// Messages are finished sentences for the user; the UI shows them unchanged.
#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace zqr::bridge {

using json = nlohmann::json;

inline constexpr const char* kSomethingWentWrong = "Something went wrong.";

struct ErrorObject {
  std::string name = "Error";
  std::string message = kSomethingWentWrong;
  std::optional<std::string> code;  // the service's text code ("token_expired") or a bridge code
  std::optional<int> status;        // the HTTP status of a service error
  json body = nullptr;              // the service's error body, when there is one
  json data = json::object();       // typed-error members, merged into the top level

  json toJson() const;
};

// Builders for the typed errors the UI branches on. The owners of these error types translate
// them with these, so every transport shows the same members.
ErrorObject apiErrorObject(int status, std::optional<std::string> code, std::string message, json body);
ErrorObject conflictErrorObject(std::string message, json current);
ErrorObject needsDeviceCodeObject(std::string message, std::string pendingId, std::string maskedEmail,
                                  std::string email);
ErrorObject decryptErrorObject(std::string message);

// A command fails with exactly this object.
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(ErrorObject error) : std::runtime_error(error.message), error_(std::move(error)) {}
  const ErrorObject& error() const noexcept { return error_; }

 private:
  ErrorObject error_;
};

// Raised for malformed command arguments (the UI's mistake, never the user's).
CommandError badArguments(const std::string& message);

// Turns an exception thrown by a core operation into an error object. Translators for the
// typed errors of other areas register themselves (ErrorTranslation below) in their own files.
using ErrorTranslator = std::function<std::optional<ErrorObject>(const std::exception_ptr&)>;

struct ErrorTranslation {
  explicit ErrorTranslation(ErrorTranslator translator);
};

ErrorObject errorFromException(const std::exception_ptr& error);

// Helper for translators: rethrows and catches one exception type.
template <class E, class F>
std::optional<ErrorObject> translateAs(const std::exception_ptr& error, F&& build) {
  try {
    std::rethrow_exception(error);
  } catch (const E& e) {
    return build(e);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace zqr::bridge
