#pragma once
// The one error type of a route: an HTTP status, a machine code and a sentence the user
// can read. The router turns it into the JSON body {code, detail, ...extra}.
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zqr::server::http {

class HttpError : public std::runtime_error {
public:
  HttpError(int status, std::string code, std::string detail, nlohmann::json extra = nlohmann::json::object())
      : std::runtime_error(detail), status_(status), code_(std::move(code)), detail_(std::move(detail)),
        extra_(std::move(extra)) {}
  int status() const { return status_; }
  const std::string &code() const { return code_; }
  const std::string &detail() const { return detail_; }
  nlohmann::json body() const;

  // Headers sent with the error (Retry-After on a refusal for a while).
  HttpError &withHeader(std::string name, std::string value) {
    headers_.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  const std::vector<std::pair<std::string, std::string>> &headers() const { return headers_; }

private:
  int status_;
  std::string code_;
  std::string detail_;
  nlohmann::json extra_;
  std::vector<std::pair<std::string, std::string>> headers_;
};

// The errors most routes share.
[[noreturn]] void badRequest(const std::string &code, const std::string &detail);
[[noreturn]] void notFound(const std::string &detail = "Not found.");
[[noreturn]] void forbidden(const std::string &detail);
[[noreturn]] void unauthorized(const std::string &code, const std::string &detail);

// The body for an error that carries only a code and a sentence.
nlohmann::json errorBody(const std::string &code, const std::string &detail);

} // namespace zqr::server::http
