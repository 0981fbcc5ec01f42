/*
 * Carries the server's half of an SRP sign-in from one request to the next through a database row.
 * add() seals the session's secret value and stores it with the verifier; take() deletes the row,
 * opens the value and rebuilds the session from both. Both derive the sealing key from the service
 * secret, so a challenge cannot be opened after that secret changes. sweep() clears rows that were
 * never taken.
 */
#include "auth/challenges.hpp"

#include "clock.hpp"
#include "crypto/envelope.hpp"
#include "crypto/ids.hpp"
#include "http/errors.hpp"

namespace zqr::server::auth {

namespace {
// Bounds what an unauthenticated caller can make the service hold.
constexpr std::int64_t kMaxOpenChallenges = 100000;

// The key is derived afresh from a fixed label, so it never needs storing; changing the label
// would make open challenges unreadable.
crypto::SecretBytes sealingKey(const ServerSecret &secret) {
  auto key = secret.derive("challenge-seal", "");
  return crypto::SecretBytes(key.begin(), key.end());
}
} // namespace

std::string ChallengeStore::add(db::Connection &db, const std::string &accountId, const std::string &email,
                                const crypto::Bytes &verifier, const crypto::SrpServerSession &srp) {
  std::int64_t now = nowMs();
  std::string id = crypto::randomToken();
  {
    // Only unexpired rows count, so those still waiting for a sweep do not use up the limit.
    auto st = db.query("SELECT COUNT(*) FROM signin_challenges WHERE expires_at > ?1", now);
    if (st.step() && st.int64(0) >= kMaxOpenChallenges)
      throw http::HttpError(429, "too_many_requests", "Too many sign-in attempts right now. Try again in a minute.");
  }
  // The sealed value is bound to its challenge id: it opens for that challenge only.
  auto sealed = crypto::encryptBytes(sealingKey(secret_), srp.secretB(), crypto::textBytes(id));
  db.execute("INSERT INTO signin_challenges (id, account_id, email, verifier, sealed_b, expires_at) "
             "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
             id, accountId, email, verifier, crypto::envelopeToJson(sealed).dump(), now + ttlMs_);
  return id;
}

std::optional<Challenge> ChallengeStore::take(db::Connection &db, const std::string &id) {
  Challenge c;
  crypto::Bytes verifier;
  std::string sealed;
  {
    // Deleting and reading in one statement means two requests with the same id cannot both
    // receive the challenge.
    auto st = db.query("DELETE FROM signin_challenges WHERE id = ?1 "
                       "RETURNING account_id, email, verifier, sealed_b, expires_at",
                       id);
    if (!st.step()) return std::nullopt;
    c.accountId = st.text(0);
    c.email = st.text(1);
    verifier = st.blob(2);
    sealed = st.text(3);
    c.expiresAt = st.int64(4);
  }
  // An expired challenge is already deleted by now and gives the same empty result as an unknown
  // id.
  if (c.expiresAt <= nowMs()) return std::nullopt;
  auto b = crypto::decryptBytes(sealingKey(secret_), crypto::envelopeFromJson(nlohmann::json::parse(sealed)),
                                crypto::textBytes(id));
  c.srp = std::make_shared<crypto::SrpServerSession>(verifier, crypto::ByteView(b));
  return c;
}

void ChallengeStore::sweep(db::Connection &db, std::int64_t now) {
  db.execute("DELETE FROM signin_challenges WHERE expires_at <= ?1", now);
}

} // namespace zqr::server::auth
