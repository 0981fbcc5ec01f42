#pragma once
// The service side of the SRP-6a exchange (used by the reference service and by tests).

#include <optional>

#include "crypto/big_int.hpp"
#include "crypto/bytes.hpp"

namespace zqr::crypto {

// One sign-in challenge for one verifier: makes b and B, then checks the client's proof.
// The service keeps it for one attempt only: a fresh challenge per sign-in.
class SrpServerSession {
 public:
  // `verifier` is PAD(v) as stored at sign-up; `b` (64 bytes) only to reproduce a known exchange.
  explicit SrpServerSession(ByteView verifier, std::optional<ByteView> b = std::nullopt);

  // PAD(B) = PAD((k*v + g^b) mod N), sent to the client.
  const Bytes& B() const noexcept { return B_; }

  // The 64-byte secret b, for a service that keeps the challenge between the two requests
  // (store it like any secret; rebuild the session with the same verifier and b).
  const SecretBytes& secretB() const noexcept { return bBytes_; }

  // Refuses A = 0 mod N ("SRP: invalid client value") and u = 0 ("SRP: invalid scrambling
  // parameter"). Returns M2 when the client's M1 is right (constant-time compare), else nothing.
  std::optional<Bytes> verify(ByteView A, ByteView M1) const;

 private:
  BigInt v_;
  SecretBytes bBytes_;
  BigInt b_;
  Bytes B_;
};

}  // namespace zqr::crypto
