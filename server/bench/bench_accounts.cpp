#include "bench_accounts.hpp"

#include "crypto/encoding.hpp"
#include "crypto/ids.hpp"
#include "crypto/random.hpp"
#include "crypto/srp.hpp"

#include <httplib.h>

#include <cstdio>
#include <cstdlib>

namespace zqr::server::bench {

using Json = nlohmann::json;

Json envelope(std::size_t ciphertextBytes) {
  return {{"v", 1}, {"n", crypto::toBase64(crypto::randomBytes(24))},
          {"c", crypto::toBase64(crypto::randomBytes(ciphertextBytes))}};
}

BenchAccount signUpBenchAccount(int port, int index, int vaults) {
  httplib::Client client("127.0.0.1", port);
  auto x = crypto::randomBytes(32);
  BenchAccount account{crypto::newId(), {}, crypto::newId(), "bench" + std::to_string(index) + "@example.test",
                       x, {{"id", crypto::newId()}, {"secret", crypto::randomToken()}, {"name", "bench"}, {"platform", "linux"}}};
  Json body = {
      {"accountId", account.accountId},
      {"email", account.email},
      {"name", "Bench"},
      {"plan", "individual"},
      {"teamName", ""},
      {"kdf",
       {{"alg", "argon2id13"}, {"opslimit", 1}, {"memlimit", 8388608},
        {"salt", crypto::toBase64(crypto::randomBytes(16))}}},
      {"srpSalt", crypto::toBase64(crypto::randomBytes(16))},
      {"srpVerifier", crypto::toBase64(crypto::makeVerifier(x))},
      {"publicKeys",
       {{"box", crypto::toBase64(crypto::randomBytes(32))}, {"sign", crypto::toBase64(crypto::randomBytes(32))}}},
      {"privBundle", envelope()},
      {"privateVault",
       {{"id", account.primaryVaultId}, {"encMeta", envelope()},
        {"wrappedKey", crypto::toBase64(crypto::randomBytes(80))}}},
      {"device", account.device},
  };
  auto res = client.Post("/api/v1/auth/register", body.dump(), "application/json");
  if (!res || res->status != 200) {
    std::fprintf(stderr, "sign-up failed\n");
    std::exit(1);
  }
  account.token = Json::parse(res->body)["session"]["accessToken"];
  httplib::Headers auth = {{"Authorization", "Bearer " + account.token}};
  for (int v = 1; v < vaults; ++v) {
    Json vault = {{"id", crypto::newId()}, {"encMeta", envelope()},
                  {"wrappedKey", crypto::toBase64(crypto::randomBytes(80))}};
    client.Post("/api/v1/vaults", auth, vault.dump(), "application/json");
  }
  return account;
}

} // namespace zqr::server::bench
