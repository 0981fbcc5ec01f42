// Account keys as typed or pasted by a person, and the base32 under them.
#include "crypto/account_key.hpp"
#include "crypto/sodium_init.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zqr;
  static const bool ready = (crypto::initSodium(), true);
  (void)ready;
  const auto text = fuzz::asText(data, size);
  fuzz::refusalIsFine([&] { (void)crypto::normaliseAccountKey(text); });
  fuzz::refusalIsFine([&] {
    auto secret = crypto::parseAccountKey(text);
    // A key that parses formats back to a key that parses to the same secret.
    if (crypto::parseAccountKey(crypto::formatAccountKey(secret)) != secret) __builtin_trap();
  });
  fuzz::refusalIsFine([&] { (void)crypto::base32Decode(text, size % 40); });
  return 0;
}
