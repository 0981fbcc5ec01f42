#pragma once
// Small helpers for writing byte strings in tests.

#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/bytes.hpp"

namespace zqr::crypto::testing {

inline Bytes hexBytes(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// first, first+1, ... (count bytes)
inline Bytes byteRange(int first, int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(first + i));
  return out;
}

inline Bytes repeated(std::uint8_t value, std::size_t count) { return Bytes(count, value); }

}  // namespace zqr::crypto::testing
