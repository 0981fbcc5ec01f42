#pragma once
// Idempotency-Key handling for changing requests: the first request with a key runs and
// its answer is stored; a repeat (same account, key, method and path, whatever its
// body) gets the stored answer; a repeat while the first still runs gets 409
// "in_progress"; the key on another method or path gets 422 "idempotency_mismatch".
#include "http/context.hpp"

#include <string>

namespace zqr::server::http {

class IdempotentCall {
public:
  // Claims the key for this request, or writes the stored answer into the response
  // (then replayed() is true and the handler must not run).
  IdempotentCall(Context &ctx, std::string key);
  bool replayed() const { return replayed_; }
  // Stores the response now in the context as the key's answer. Server failures are not
  // stored, so a retry with the same key runs again.
  void finish();
  // Releases the key after an unexpected failure.
  void abandon();

private:
  Context &ctx_;
  std::string key_;
  bool replayed_ = false;
};

// Answers older than this are forgotten; a claim older than kStaleClaimMs (its request
// died with the process) may be taken over.
inline constexpr std::int64_t kIdempotencyKeepMs = 24LL * 60 * 60 * 1000;
inline constexpr std::int64_t kStaleClaimMs = 120 * 1000;

} // namespace zqr::server::http
