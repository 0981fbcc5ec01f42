// One-time code secrets: otpauth:// links and bare base32 secrets from items and imports.
#include "fuzz_input.hpp"
#include "items/otp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zqr;
  const auto text = fuzz::asText(data, size);
  fuzz::refusalIsFine([&] { (void)items::parseOtp(text); });
  fuzz::refusalIsFine([&] {
    auto code = items::totpCode(text, 1767323045000);
    if (code && (code->remain < 1 || code->remain > code->period)) __builtin_trap();
  });
  fuzz::refusalIsFine([&] { (void)items::isValidOtp(text); });
  return 0;
}
