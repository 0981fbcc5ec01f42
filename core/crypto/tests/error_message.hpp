#pragma once

#include <exception>
#include <functional>
#include <string>

namespace zqr::crypto::testing {

// The message of what `action` throws, or "(no error)".
inline std::string errorMessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace zqr::crypto::testing
