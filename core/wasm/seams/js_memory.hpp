#pragma once
// Taking over memory the JavaScript side allocated for a result (js_bridge.js): copied into the
// caller's container, then wiped and freed, since the text may be a password.
#include <cstddef>
#include <cstdlib>
#include <string>

#include "crypto/bytes.hpp"

namespace zqr::wasm {

template <class Out>
Out takeFromJs(void* ptr, std::size_t length) {
  const auto* bytes = static_cast<const char*>(ptr);
  Out out(bytes, bytes + length);
  crypto::wipeMemory(ptr, length);
  std::free(ptr);
  return out;
}

}  // namespace zqr::wasm
