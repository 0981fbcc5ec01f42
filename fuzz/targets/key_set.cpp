// Key material from the service: published public keys, sealed keys, signatures, and the key set
// JSON inside a wrapped key set (encrypted here so the parser behind the decryption is reached).
#include <nlohmann/json.hpp>

#include "crypto/envelope.hpp"
#include "crypto/key_set.hpp"
#include "crypto/sodium_init.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zqr;
  static const bool ready = (crypto::initSodium(), true);
  (void)ready;
  static const crypto::KeySet own = crypto::newKeySet();
  static const SecretBytes auk(32, 0x17);
  const auto text = fuzz::asText(data, size);

  auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_discarded()) {
    fuzz::refusalIsFine([&] {
      auto keys = crypto::publicKeysFromJson(json);
      (void)crypto::keyFingerprint(keys);
      (void)crypto::keySignatureMessage("team", "account", keys.box, keys.sign);
    });
  }
  // The same bytes as the plaintext of a wrapped key set for account "fuzz".
  fuzz::refusalIsFine([&] {
    auto wrapped = crypto::encryptBytes(auk, crypto::textBytes(text), crypto::textBytes("zqr|account:fuzz|1"));
    (void)crypto::unwrapKeySet(auk, "fuzz", wrapped);
  });
  fuzz::refusalIsFine([&] { (void)crypto::openSealed(text, own); });
  (void)crypto::verifyDetached(crypto::textBytes("message"), text, own.signPk);
  return 0;
}
