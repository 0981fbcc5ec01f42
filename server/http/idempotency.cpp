// Idempotent changing requests: the key's claim, the handler's work and the stored answer
// committed together, and stored answers packed small.
#include "http/idempotency.hpp"

#include "clock.hpp"
#include "http/errors.hpp"
#include "crypto/encoding.hpp"
#include "crypto/hashes.hpp"

namespace zqr::server::http {

namespace {
constexpr std::size_t kMaxKeyLength = 200;
constexpr const char *kJsonType = "application/json";
// First byte of a packed answer; JSON text never starts with it.
constexpr std::uint8_t kPackedMark = 0;

// A repeat is recognised by method and path alone: a retried item write is encrypted
// afresh (new nonce), so its body differs from the first attempt's although it asks for
// the same change. The query is left out too; the path names the target.
crypto::Bytes routeHash(const Request &req) {
  std::string material = req.method + ' ' + req.path;
  return crypto::sha256(crypto::textBytes(material));
}

// Base64 texts (ciphertexts, keys) as the bytes they stand for; only texts that encode
// back to themselves, so the answer comes back exactly.
void base64ToBytes(Json &j) {
  if (j.is_structured()) {
    for (auto &child : j) base64ToBytes(child);
    return;
  }
  if (!j.is_string()) return;
  const auto &text = j.get_ref<const std::string &>();
  if (text.size() < 8) return;
  try {
    auto bytes = crypto::fromBase64(text);
    if (crypto::toBase64(bytes) != text) return;
    j = Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  } catch (const std::exception &) {
    // not base64: stays text
  }
}

void bytesToBase64(Json &j) {
  if (j.is_binary()) {
    j = crypto::toBase64(j.get_binary());
    return;
  }
  if (j.is_structured())
    for (auto &child : j) bytesToBase64(child);
}

struct Stored {
  crypto::Bytes hash;
  std::string state;
  int status = 0;
  std::optional<std::string> contentType;
  std::vector<std::uint8_t> body;
  std::int64_t createdAt = 0;
};

std::optional<Stored> readKey(db::Connection &db, const std::string &account, const std::string &key) {
  auto st = db.query("SELECT request_hash, state, status, content_type, body, created_at FROM idempotency "
                     "WHERE account_id = ?1 AND idem_key = ?2",
                     account, key);
  if (!st.step()) return std::nullopt;
  return Stored{st.blob(0), st.text(1), static_cast<int>(st.int64(2)), st.optText(3), st.blob(4), st.int64(5)};
}
} // namespace

std::vector<std::uint8_t> packAnswer(const std::string &body) {
  std::vector<std::uint8_t> raw(body.begin(), body.end());
  if (body.empty()) return raw;
  Json j = Json::parse(body, nullptr, false);
  if (j.is_discarded()) return raw;
  base64ToBytes(j);
  std::vector<std::uint8_t> packed{kPackedMark};
  Json::to_cbor(j, packed);
  // Kept packed only when it gives back the very text (number spellings, key order).
  if (packed.size() >= raw.size() || unpackAnswer(packed) != body) return raw;
  return packed;
}

std::string unpackAnswer(const std::vector<std::uint8_t> &stored) {
  if (stored.empty() || stored[0] != kPackedMark) return std::string(stored.begin(), stored.end());
  Json j = Json::from_cbor(stored.begin() + 1, stored.end());
  bytesToBase64(j);
  return j.dump();
}

IdempotentCall::IdempotentCall(Context &ctx, std::string key) : ctx_(ctx), key_(std::move(key)) {
  if (key_.size() > kMaxKeyLength) badRequest("bad_idempotency_key", "The idempotency key is too long.");
  auto &db = ctx_.db();
  const auto &account = ctx_.principal().accountId;
  auto hash = routeHash(ctx_.request());
  std::int64_t now = nowMs();

  // Only the key's row is locked here: the handler's transactions, nested in this one,
  // take the writers' lock as they always do.
  tx_.emplace(db, db::Transaction::Lock::Rows);
  auto stored = readKey(db, account, key_);
  if (!stored) {
    // A same-key request that got here first makes this insert wait until it ends; it
    // then inserts nothing and its committed answer is read below.
    if (db.execute("INSERT INTO idempotency (account_id, idem_key, request_hash, state, created_at) "
                   "VALUES (?1, ?2, ?3, 'running', ?4) ON CONFLICT (account_id, idem_key) DO NOTHING",
                   account, key_, hash, now) == 1)
      return;
    stored = readKey(db, account, key_);
    if (!stored) throw std::runtime_error("idempotency key vanished while claimed");
  }
  if (!crypto::constantTimeEqual(stored->hash, hash))
    throw HttpError(422, "idempotency_mismatch", "This idempotency key was already used for a different request.");
  if (stored->state == "running") {
    if (now - stored->createdAt < kStaleClaimMs)
      throw HttpError(409, "in_progress", "This change is still being made. Try again in a moment.");
    db.execute("UPDATE idempotency SET created_at = ?3 WHERE account_id = ?1 AND idem_key = ?2", account, key_, now);
    return;
  }
  tx_.reset();
  replayed_ = true;
  auto &res = ctx_.response();
  res.status = stored->status;
  if (stored->status != 204)
    res.set_content(unpackAnswer(stored->body), stored->contentType.value_or(kJsonType).c_str());
  res.set_header("Idempotent-Replayed", "true");
}

void IdempotentCall::finish() {
  const auto &res = ctx_.response();
  if (res.status >= 500) {
    tx_.reset();
    return;
  }
  std::string contentType = res.get_header_value("Content-Type");
  std::optional<std::string> storedType;
  if (contentType != kJsonType) storedType = contentType;
  ctx_.db().execute("UPDATE idempotency SET state = 'done', status = ?3, content_type = ?4, body = ?5 "
                    "WHERE account_id = ?1 AND idem_key = ?2",
                    ctx_.principal().accountId, key_, res.status, storedType, packAnswer(res.body));
  tx_->commit();
  tx_.reset();
}

} // namespace zqr::server::http
