// The identity provider's answers: its published key set (JWKS) and the ID tokens checked
// against it. The same bytes are read as a key set, and as a token checked against a fixed
// key set, so a seed token passes the signature and reaches the claim checks.
#include "fuzz_input.hpp"
#include "idp/id_token.hpp"

#include <string>

namespace {
// The public half of the P-256 key that signed the ES256 seed token (the RSA seed token's key
// is in the JWKS seed only, so its path ends at the signature check).
const char* const kJwks =
    R"({"keys":[{"kty":"EC","kid":"e1","crv":"P-256","x":"aJjP5XAzfoRSkIwkf3bUjU_Yh-4RMIERXIW80cPxzV4","y":"wWoK8TcVHzf8_E8UjCjDfKbOLuNOlDlhBks9SKqdy5c"}]})";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zqr::server::idp;
  static const KeySet keys = KeySet::parse(kJwks);
  const auto text = zqr::fuzz::asText(data, size);
  zqr::fuzz::refusalIsFine([&] {
    auto parsed = KeySet::parse(text);
    (void)parsed.hasKey("e1");
  });
  (void)tokenKeyId(text);
  zqr::fuzz::refusalIsFine([&] {
    (void)verifyIdToken(text, keys, {"https://id.example.test", "vault-web", "n-1", 1'800'000'000, 120});
  });
  return 0;
}
