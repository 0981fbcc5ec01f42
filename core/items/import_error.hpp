#pragma once
// The one failure of every importer: its message is a finished sentence shown to
// the user unchanged.
#include <stdexcept>

namespace zqr::items {

struct ImportError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace zqr::items
