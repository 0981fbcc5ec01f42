#pragma once
// The error codes the core's failures carry, so callers tell failures apart by code and never by
// their text: a typed error holds its code as data, and the bridge hands it to the UI as the error
// object's `code`. The set is small on purpose; a failure without one of these is a plain error.
#include <stdexcept>
#include <string>
#include <string_view>

namespace zqr::protocol {

enum class ErrorCode {
  Locked,              // nobody is signed in, or the keys a step needs are gone
  Conflict,            // the record changed elsewhere first
  NotFound,            // no such record (or none this account may see)
  UnsupportedVersion,  // a format or record version this build does not read
  Decrypt,             // encrypted data that does not open with the key it should
};

// "locked", "conflict", "not_found", "unsupported_version", "decrypt".
constexpr std::string_view codeText(ErrorCode code) {
  switch (code) {
    case ErrorCode::Locked: return "locked";
    case ErrorCode::Conflict: return "conflict";
    case ErrorCode::NotFound: return "not_found";
    case ErrorCode::UnsupportedVersion: return "unsupported_version";
    case ErrorCode::Decrypt: return "decrypt";
  }
  return "";
}

// A failure with its code; what() is the text shown where nothing finer is said.
class CodedError : public std::runtime_error {
 public:
  CodedError(ErrorCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  ErrorCode code() const noexcept { return code_; }

 private:
  ErrorCode code_;
};

// The vault is locked: the step needs a signed-in, unlocked client.
class LockedError : public CodedError {
 public:
  LockedError() : CodedError(ErrorCode::Locked, "locked") {}
};

// No such record here (or none this account may see); the message names what was looked for.
class NotFoundError : public CodedError {
 public:
  explicit NotFoundError(const std::string& message) : CodedError(ErrorCode::NotFound, message) {}
};

// A format or record version this build does not read.
class UnsupportedVersionError : public CodedError {
 public:
  explicit UnsupportedVersionError(const std::string& message) : CodedError(ErrorCode::UnsupportedVersion, message) {}
};

}  // namespace zqr::protocol
