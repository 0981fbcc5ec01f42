#pragma once
// Cutting UTF-8 text to a byte budget without splitting a character: every shortened text the
// core or the service shows, stores or echoes back goes through here, since a split character
// makes the text ill-formed (and the JSON writer refuses it).
#include <cstddef>
#include <string_view>

namespace zqr::crypto {

// The longest start of `text` of at most `maxBytes` bytes that ends on a character boundary:
// a cut that would land inside a multi-byte sequence backs off to the sequence's first byte.
constexpr std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

}  // namespace zqr::crypto
