#pragma once
// White space and line terminators as ECMAScript's trim() knows them: tab, LF, VT, FF, CR, space,
// NBSP, U+FEFF, U+2028, U+2029 and every Zs character. Passwords and item text are trimmed alike
// in every build and in the web UI.
namespace zqr::crypto {

constexpr bool isEcmaWhitespace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace zqr::crypto
