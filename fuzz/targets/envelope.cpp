// Envelope JSON as the service stores it ({v, n, c}): read, then decrypted with a fixed key.
#include <nlohmann/json.hpp>

#include "crypto/envelope.hpp"
#include "crypto/sodium_init.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zqr;
  static const bool ready = (crypto::initSodium(), true);
  (void)ready;
  static const SecretBytes key(32, 0x42);
  const auto ad = crypto::textBytes("zqr|item:fuzz:details|1");
  auto json = nlohmann::json::parse(fuzz::asText(data, size), nullptr, false);
  if (json.is_discarded()) return 0;
  fuzz::refusalIsFine([&] {
    auto envelope = crypto::envelopeFromJson(json);
    auto plain = crypto::decryptBytes(key, envelope, ad);
    (void)crypto::envelopeToJson(envelope).dump();
  });
  fuzz::refusalIsFine([&] { (void)crypto::decryptJson(key, crypto::envelopeFromJson(json), ad); });
  return 0;
}
