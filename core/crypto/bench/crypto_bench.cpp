// Figures for the costly crypto paths: one sign-in (Argon2id, SRP), item envelopes and
// attachments. Run: build/core/crypto/zqr-bench-crypto
#include <benchmark/benchmark.h>

#include <string>

#include "crypto/encoding.hpp"
#include "crypto/envelope.hpp"
#include "crypto/file_stream.hpp"
#include "crypto/ids.hpp"
#include "crypto/kdf.hpp"
#include "crypto/random.hpp"
#include "crypto/sodium_init.hpp"
#include "crypto/srp.hpp"
#include "crypto/srp_server.hpp"

using namespace zqr::crypto;

namespace {

constexpr std::size_t tenMegabytes = 10 * 1024 * 1024;

// The salt is made outside the loop, so only the derivation is timed. DoNotOptimize keeps the
// compiler from dropping a result nobody reads.
void BM_Argon2idStandardSet(benchmark::State& state) {
  const Bytes salt = randomBytes(16);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        stretchPassword("correct horse battery staple", salt, standardKdf.opslimit,
                        standardKdf.memlimit));
  }
}
// Three fixed iterations replace the library's own search for a count, which would repeat a slow
// derivation until its minimum time is filled.
BENCHMARK(BM_Argon2idStandardSet)->Unit(benchmark::kMillisecond)->Iterations(3);

// Differs from the standard run only in the password and the cost limits, so the two figures can
// be set side by side.
void BM_Argon2idLightSet(benchmark::State& state) {
  const Bytes salt = randomBytes(16);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        stretchPassword("AB0DEFGHJKMNPQRSTVWXYZ12", salt, lightKdf.opslimit, lightKdf.memlimit));
  }
}
BENCHMARK(BM_Argon2idLightSet)->Unit(benchmark::kMillisecond)->Iterations(3);

// g^x: the verifier, and the k*v term of the client proof.
void BM_SrpVerifier(benchmark::State& state) {
  // Random bytes stand in for a stretched password, which keeps the Argon2id cost out of this
  // figure.
  const SecretBytes x = randomSecret(32);
  for (auto _ : state) benchmark::DoNotOptimize(makeVerifier(x));
}
BENCHMARK(BM_SrpVerifier)->Unit(benchmark::kMillisecond);

// g^a with a 512-bit a.
void BM_SrpStart(benchmark::State& state) {
  // Each iteration draws a new secret, so the random bytes are part of the time.
  for (auto _ : state) benchmark::DoNotOptimize(srpStart());
}
BENCHMARK(BM_SrpStart)->Unit(benchmark::kMillisecond);

// g^x again plus S = (B - k*v)^(a + u*x): the rest of the client's work.
void BM_SrpClientProof(benchmark::State& state) {
  const SecretBytes x = randomSecret(32);
  // The server session and the client start are made once, outside the loop. Their cost is not
  // counted, and each iteration repeats the same proof.
  const SrpServerSession server(makeVerifier(x));
  const SrpStart start = srpStart();
  for (auto _ : state) benchmark::DoNotOptimize(srpClientProof(start, server.B(), x));
}
BENCHMARK(BM_SrpClientProof)->Unit(benchmark::kMillisecond);

// The whole client side of one sign-in after Argon2id: all three exponentiations.
void BM_SrpClientSignIn(benchmark::State& state) {
  const SecretBytes x = randomSecret(32);
  const SrpServerSession server(makeVerifier(x));
  for (auto _ : state) {
    // Made inside the loop here, so the figure covers both the start and the proof.
    const SrpStart start = srpStart();
    benchmark::DoNotOptimize(srpClientProof(start, server.B(), x));
  }
}
BENCHMARK(BM_SrpClientSignIn)->Unit(benchmark::kMillisecond);

// Times the server's two steps, making a challenge and checking a proof. The client's proof has to
// be computed between them, so two sessions are used to keep that work out of the timing.
void BM_SrpServerChallengeAndVerify(benchmark::State& state) {
  const SecretBytes x = randomSecret(32);
  const Bytes verifier = makeVerifier(x);
  const SrpStart start = srpStart();
  for (auto _ : state) {
    state.PauseTiming();
    // The proof belongs to this session's B, so only probe can verify it; server below exists to
    // time the making of a challenge.
    const SrpServerSession probe(verifier);
    const SrpProof proof = srpClientProof(start, probe.B(), x);
    state.ResumeTiming();
    const SrpServerSession server(verifier);
    benchmark::DoNotOptimize(server.B());
    // The proof matches, so this measures a successful check.
    benchmark::DoNotOptimize(probe.verify(start.A, proof.M1));
  }
}
BENCHMARK(BM_SrpServerChallengeAndVerify)->Unit(benchmark::kMillisecond);

void BM_EnvelopeItemJsonRoundTrip(benchmark::State& state) {
  const SecretBytes key = newSymmetricKey();
  // Encryption and decryption must be given the same tag; it is built once, outside the timing.
  const Bytes tag = domainTag("item:" + newId() + ":details", 1);
  // A made-up login whose 720 characters of notes make up most of its size.
  nlohmann::json item = {{"type", "login"},
                         {"title", "Bank of Somewhere"},
                         {"username", "alice@example.com"},
                         {"password", "pN7#qLx2!vR9sT4w"},
                         {"urls", {"https://bank.example.com/login"}},
                         {"notes", std::string(720, 'n')},
                         {"tags", {"finance", "personal"}}};
  const std::size_t size = item.dump().size();
  for (auto _ : state) {
    const Envelope envelope = encryptJson(key, item, tag);
    benchmark::DoNotOptimize(decryptJson(key, envelope, tag));
  }
  state.SetLabel(std::to_string(size) + " byte item");
  // Counts the item once per round trip, although it is both encrypted and decrypted, so the
  // throughput is that of the pair.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_EnvelopeItemJsonRoundTrip)->Unit(benchmark::kMicrosecond);

// The same without JSON: what the AEAD itself costs for 1 KB.
void BM_EnvelopeBytesRoundTrip1KB(benchmark::State& state) {
  const SecretBytes key = newSymmetricKey();
  const Bytes tag = domainTag("item:" + newId() + ":details", 1);
  // The same 1024 random bytes serve each iteration, and the throughput again counts them once per
  // round trip.
  const Bytes plaintext = randomBytes(1024);
  for (auto _ : state) {
    const Envelope envelope = encryptBytes(key, plaintext, tag);
    benchmark::DoNotOptimize(decryptBytes(key, envelope, tag));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plaintext.size()));
}
BENCHMARK(BM_EnvelopeBytesRoundTrip1KB)->Unit(benchmark::kMicrosecond);

void BM_EncryptFile10MB(benchmark::State& state) {
  const SecretBytes key = newSymmetricKey();
  const Bytes plaintext = randomBytes(tenMegabytes);
  // The plaintext is ready before the loop; the time includes building the encrypted result in
  // memory.
  for (auto _ : state) benchmark::DoNotOptimize(encryptFile(key, plaintext));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tenMegabytes));
}
BENCHMARK(BM_EncryptFile10MB)->Unit(benchmark::kMillisecond);

void BM_DecryptFile10MB(benchmark::State& state) {
  const SecretBytes key = newSymmetricKey();
  // Encrypted once up front, so only decryption is timed.
  const Bytes encrypted = encryptFile(key, randomBytes(tenMegabytes));
  for (auto _ : state) benchmark::DoNotOptimize(decryptFile(key, encrypted));
  // Counts the plaintext size rather than the encrypted size, which makes this figure comparable
  // with the one for encryption.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tenMegabytes));
}
BENCHMARK(BM_DecryptFile10MB)->Unit(benchmark::kMillisecond);

void BM_ToBase64_10MB(benchmark::State& state) {
  const Bytes data = randomBytes(tenMegabytes);
  for (auto _ : state) benchmark::DoNotOptimize(toBase64(data));
  // Counts the raw bytes, not the longer base64 text.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tenMegabytes));
}
BENCHMARK(BM_ToBase64_10MB)->Unit(benchmark::kMillisecond);

void BM_FromBase64_10MB(benchmark::State& state) {
  const std::string text = toBase64(randomBytes(tenMegabytes));
  for (auto _ : state) benchmark::DoNotOptimize(fromBase64(text));
  // Counts decoded bytes, so both base64 directions are measured on the same scale.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tenMegabytes));
}
BENCHMARK(BM_FromBase64_10MB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // libsodium has to be initialised before the benchmarks use it.
  initSodium();
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows from argv. Whatever is left is reported and ends the
  // run, so a mistyped filter does not start the whole slow set.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
