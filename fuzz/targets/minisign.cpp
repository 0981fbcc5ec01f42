// The updater's signature files (.minisig, downloaded beside each release), the release statement
// their trusted comment carries, and the public key format a build carries: every input is read
// each way, a parsed signature's key id is compared with a fixed key's and its trusted comment is
// read as a release statement, as the updater does before it downloads the archive.
#include "fuzz_input.hpp"
#include "updater/minisign.hpp"
#include "updater/release_statement.hpp"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zqr::host::minisign;
  const std::string text(zqr::fuzz::asText(data, size));
  zqr::fuzz::refusalIsFine([&] {
    Signature signature = parseSignature(text);
    PublicKey key;
    (void)(signature.keyId == key.keyId);
    (void)zqr::host::parseReleaseStatement(signature.trustedComment);
  });
  zqr::fuzz::refusalIsFine([&] { (void)parsePublicKey(text); });
  (void)zqr::host::parseReleaseStatement(text);
  return 0;
}
