#pragma once
// Idempotency-Key handling for changing requests: the first request with a key runs and
// its answer is stored; a repeat (same account, key, method and path, whatever its
// body) gets the stored answer; the key on another method or path gets 422
// "idempotency_mismatch".
//
// The key's claim, the handler's writes and the stored answer are one transaction: a
// crash leaves either all of them or none, so a retry after it replays the answer or runs
// afresh. A repeat that arrives while the first attempt runs waits for it and replays.
#include "db/database.hpp"
#include "http/context.hpp"

#include <optional>
#include <string>

namespace zqr::server::http {

class IdempotentCall {
public:
  // Opens the request's transaction and claims the key in it, or writes the stored
  // answer into the response (then replayed() is true and the handler must not run).
  IdempotentCall(Context &ctx, std::string key);
  bool replayed() const { return replayed_; }
  // Stores the response now in the context as the key's answer and commits the request's
  // work with it. A server failure is not stored and its work is rolled back, so a retry
  // with the same key runs again. Without finish() (an unexpected failure), everything
  // rolls back.
  void finish();

private:
  Context &ctx_;
  std::string key_;
  std::optional<db::Transaction> tx_;
  bool replayed_ = false;
};

// Stored answers are kept compact: JSON with its base64 texts as bytes (CBOR), which
// gives back exactly the answer's text; anything else as it was.
std::vector<std::uint8_t> packAnswer(const std::string &body);
std::string unpackAnswer(const std::vector<std::uint8_t> &stored);

// Answers older than this are forgotten. A claim older than kStaleClaimMs may be taken
// over: only a service from before claims were committed with their answers left claims
// behind when it died.
inline constexpr std::int64_t kIdempotencyKeepMs = 24LL * 60 * 60 * 1000;
inline constexpr std::int64_t kStaleClaimMs = 120 * 1000;

} // namespace zqr::server::http
