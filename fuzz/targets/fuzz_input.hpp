#pragma once
// What every fuzz target shares: the input as text, and the rule that a parser may refuse input
// only with an exception derived from std::exception (a crash, a sanitizer report or any other
// throw is a finding).
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zqr::fuzz {

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Runs `parse`, accepting a refusal by exception as a clean answer.
template <class Parse>
void refusalIsFine(Parse&& parse) {
  try {
    parse();
  } catch (const std::exception&) {
  }
}

}  // namespace zqr::fuzz
