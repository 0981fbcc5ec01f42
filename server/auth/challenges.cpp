#include "auth/challenges.hpp"

#include "clock.hpp"
#include "crypto/encoding.hpp"
#include "crypto/envelope.hpp"
#include "http/errors.hpp"

namespace zqr::server::auth {

namespace {
// Bounds what callers can make the service hold (only challenges of real accounts count).
constexpr std::int64_t kMaxOpenChallenges = 100000;
// take() cuts this many bytes off the front of an id, so it must equal the length of the nonce
// that seal() puts there.
constexpr std::size_t kNonceBytes = 24;

// Each label yields a different key, so ids and stored ephemeral values are never sealed under the
// same one.
crypto::SecretBytes keyFor(const ServerSecret &secret, const char *label) {
  auto key = secret.derive(label, "");
  return crypto::SecretBytes(key.begin(), key.end());
}

crypto::ByteView idContext() { return crypto::textBytes("signin-challenge-id"); }
} // namespace

ChallengeStore::ChallengeStore(const ServerSecret &secret, std::int64_t ttlMs)
    : secret_(secret), ttlMs_(ttlMs), spentStandIns_("signin_standins_spent", 1, ttlMs) {}

// The payload is kind, expiry and email, such as "a|5000|" followed by the email. Nonce and
// ciphertext are joined into one base64url string.
std::string ChallengeStore::seal(bool standIn, std::int64_t expiresAt, const std::string &email) const {
  const std::string payload = std::string(standIn ? "s|" : "a|") + std::to_string(expiresAt) + "|" + email;
  auto sealed = crypto::encryptBytes(keyFor(secret_, "challenge-id"), crypto::textBytes(payload), idContext());
  crypto::Bytes out = crypto::fromBase64(sealed.n);
  auto body = crypto::fromBase64(sealed.c);
  out.insert(out.end(), body.begin(), body.end());
  return crypto::toBase64Url(out);
}

std::string ChallengeStore::standIn(const std::string &email) const { return seal(true, nowMs() + ttlMs_, email); }

std::string ChallengeStore::add(db::Connection &db, const std::string &accountId, const std::string &email,
                                const crypto::Bytes &verifier, const crypto::SrpServerSession &srp) {
  std::int64_t now = nowMs();
  std::string id = seal(false, now + ttlMs_, email);
  {
    // Expired rows that the janitor hasn't removed yet don't count towards the limit.
    auto st = db.query("SELECT COUNT(*) FROM signin_challenges WHERE expires_at > ?1", now);
    if (st.step() && st.int64(0) >= kMaxOpenChallenges)
      throw http::HttpError(429, "too_many_requests", "Too many sign-in attempts right now. Try again in a minute.");
  }
  // The sealed value is bound to its challenge id: it opens for that challenge only.
  auto sealed = crypto::encryptBytes(keyFor(secret_, "challenge-seal"), srp.secretB(), crypto::textBytes(id));
  db.execute("INSERT INTO signin_challenges (id, account_id, email, verifier, sealed_b, expires_at) "
             "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
             id, accountId, email, verifier, crypto::envelopeToJson(sealed).dump(), now + ttlMs_);
  return id;
}

// Returns nothing for an id that is malformed, expired, already used or out of date, without
// telling the caller which.
std::optional<Challenge> ChallengeStore::take(db::Connection &db, const std::string &id) {
  // What the id says of itself; an id the service did not seal is no challenge at all.
  bool standIn = false;
  std::int64_t expiresAt = 0;
  std::string email;
  try {
    crypto::Bytes raw = crypto::fromBase64(id);
    if (raw.size() <= kNonceBytes) return std::nullopt;
    crypto::Envelope envelope;
    envelope.n = crypto::toBase64(crypto::ByteView(raw.data(), kNonceBytes));
    envelope.c = crypto::toBase64(crypto::ByteView(raw.data() + kNonceBytes, raw.size() - kNonceBytes));
    auto plain = crypto::decryptBytes(keyFor(secret_, "challenge-id"), envelope, idContext());
    std::string payload(plain.begin(), plain.end());
    // For "a|5000|" plus an email, first is 1 and second is 6, so the expiry is the 4 characters
    // from position 2. Without any '|', first is npos and the next test rejects it. The email is
    // all that follows the second bar, so it may contain bars itself.
    auto first = payload.find('|'), second = payload.find('|', first + 1);
    if (first != 1 || second == std::string::npos) return std::nullopt;
    standIn = payload[0] == 's';
    expiresAt = std::stoll(payload.substr(2, second - 2));
    email = payload.substr(second + 1);
  } catch (const std::exception &) {
    return std::nullopt;
  }
  const std::int64_t now = nowMs();
  if (standIn) {
    // Expiry is tested first, so an expired id isn't recorded. A result of 0 means this was the
    // first use.
    if (expiresAt <= now || spentStandIns_.take(db, id, now) != 0) return std::nullopt;
    return Challenge{{}, email, nullptr, expiresAt};
  }

  Challenge c;
  crypto::Bytes verifier;
  std::string sealed;
  {
    // Reading and deleting in one statement means two simultaneous proofs can't both obtain the
    // challenge. The row is gone even if a check below then fails.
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
  if (c.expiresAt <= now) return std::nullopt;
  {
    // A verifier that differs from the one stored with the challenge means the password changed in
    // between.
    auto st = db.query("SELECT srp_verifier FROM accounts WHERE id = ?1", c.accountId);
    if (!st.step() || st.blob(0) != verifier) return std::nullopt;
  }
  // The id is the context here just as in add(), so a sealed value copied to another row won't
  // open. This is outside the try block above: a failure is thrown, not returned as an absent
  // challenge.
  auto b = crypto::decryptBytes(keyFor(secret_, "challenge-seal"),
                                crypto::envelopeFromJson(nlohmann::json::parse(sealed)), crypto::textBytes(id));
  c.srp = std::make_shared<crypto::SrpServerSession>(verifier, crypto::ByteView(b));
  return c;
}

void ChallengeStore::sweep(db::Connection &db, std::int64_t now) const {
  db.execute("DELETE FROM signin_challenges WHERE expires_at <= ?1", now);
  spentStandIns_.sweep(db, now);
}

} // namespace zqr::server::auth
