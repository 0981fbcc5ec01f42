// The updater's signature files (.minisig, downloaded beside each release) and the public key
// format a build carries: every input is read both ways, and a parsed signature's key id is
// compared with a fixed key's, as the updater does before it reads the archive.
#include "fuzz_input.hpp"
#include "updater/minisign.hpp"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zqr::host::minisign;
  const std::string text(zqr::fuzz::asText(data, size));
  zqr::fuzz::refusalIsFine([&] {
    Signature signature = parseSignature(text);
    PublicKey key;
    (void)(signature.keyId == key.keyId);
  });
  zqr::fuzz::refusalIsFine([&] { (void)parsePublicKey(text); });
  return 0;
}
