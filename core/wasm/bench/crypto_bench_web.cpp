// The sign-in's costly steps in the WebAssembly build (Argon2id, the three SRP exponentiations
// through JavaScript BigInt), with the same cases as core/crypto/bench/crypto_bench.cpp so the
// two builds can be read side by side. Run: node build-wasm/core/wasm/zqr-bench-crypto-web.js
#include <chrono>
#include <cstdio>
#include <functional>

#include "crypto/kdf.hpp"
#include "crypto/random.hpp"
#include "crypto/sodium_init.hpp"
#include "crypto/srp.hpp"
#include "crypto/srp_server.hpp"

using namespace zqr::crypto;

namespace {

void report(const char* name, int runs, const std::function<void()>& run) {
  run();  // warm-up
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) run();
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  std::printf("%-48s %9.2f ms\n", name, took.count() / runs);
}

}  // namespace

int main() {
  initSodium();
  const Bytes salt = randomBytes(16);
  report("Argon2id, standard set (3 passes, 256 MiB)", 3, [&] {
    stretchPassword("correct horse battery staple", salt, standardKdf.opslimit, standardKdf.memlimit);
  });
  report("Argon2id, light set (4 passes, 64 MiB)", 3, [&] {
    stretchPassword("AB0DEFGHJKMNPQRSTVWXYZ12", salt, lightKdf.opslimit, lightKdf.memlimit);
  });
  const SecretBytes x = randomSecret(32);
  report("SRP g^x (makeVerifier)", 20, [&] { makeVerifier(x); });
  report("SRP g^a (srpStart)", 20, [&] { srpStart(); });
  const SrpServerSession server(makeVerifier(x));
  const SrpStart start = srpStart();
  report("SRP srpClientProof (g^x and S)", 20, [&] { srpClientProof(start, server.B(), x); });
  report("SRP client side of a sign-in (all three)", 20, [&] {
    const SrpStart fresh = srpStart();
    srpClientProof(fresh, server.B(), x);
  });
  return 0;
}
