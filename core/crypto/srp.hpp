#pragma once
// The client side of the SRP-6a sign-in exchange.

#include <optional>

#include "crypto/bytes.hpp"

namespace zqr::crypto {

// The client's ephemeral pair: the secret a (64 bytes) and A = g^a mod N, PADded.
struct SrpStart {
  SecretBytes a;
  Bytes A;
};

struct SrpProof {
  Bytes M1;
  Bytes expectedM2;
  SecretBytes K;
};

// What the client says when the service's M2 is wrong: at sign-in (the session it sent is
// not used) and after a password or e-mail change.
inline constexpr const char* srpSignInProofMismatch =
    "The server could not prove it knows your account. Sign-in stopped.";
inline constexpr const char* srpChangeProofMismatch = "Server proof mismatch";

// PAD(g^x mod N), 512 bytes: the verifier sent at sign-up and on credential changes.
Bytes makeVerifier(ByteView srpX);

// A fresh exchange; `a` (64 bytes) only to reproduce a known exchange.
SrpStart srpStart(std::optional<ByteView> a = std::nullopt);

// Checks B ("SRP: invalid server value") and u ("SRP: invalid scrambling parameter"),
// then computes K, M1 and the M2 the service must answer with.
SrpProof srpClientProof(const SrpStart& start, ByteView B, ByteView srpX);

// True when the service's M2 is the expected one (constant time).
bool srpCheckServer(const SrpProof& proof, ByteView M2) noexcept;

}  // namespace zqr::crypto
