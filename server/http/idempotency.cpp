#include "http/idempotency.hpp"

#include "clock.hpp"
#include "http/errors.hpp"
#include "crypto/encoding.hpp"
#include "crypto/hashes.hpp"

namespace zqr::server::http {

namespace {
constexpr std::size_t kMaxKeyLength = 200;

// A repeat is recognised by method and path alone: a retried item write is encrypted
// afresh (new nonce), so its body differs from the first attempt's although it asks for
// the same change. The query is left out too; the path names the target.
crypto::Bytes routeHash(const Request &req) {
  std::string material = req.method + ' ' + req.path;
  return crypto::sha256(crypto::textBytes(material));
}
} // namespace

IdempotentCall::IdempotentCall(Context &ctx, std::string key) : ctx_(ctx), key_(std::move(key)) {
  if (key_.size() > kMaxKeyLength) badRequest("bad_idempotency_key", "The idempotency key is too long.");
  auto &db = ctx_.db();
  const auto &account = ctx_.principal().accountId;
  auto hash = routeHash(ctx_.request());
  std::int64_t now = nowMs();

  db::Transaction tx(db);
  bool found = false;
  crypto::Bytes storedHash, body;
  std::string state, contentType;
  int status = 0;
  std::int64_t createdAt = 0;
  {
    auto st = db.query("SELECT request_hash, state, status, content_type, body, created_at FROM idempotency "
                       "WHERE account_id = ?1 AND idem_key = ?2",
                       account, key_);
    if ((found = st.step())) {
      storedHash = st.blob(0);
      state = st.text(1);
      status = static_cast<int>(st.int64(2));
      contentType = st.text(3);
      body = st.blob(4);
      createdAt = st.int64(5);
    }
  }
  if (!found) {
    db.execute("INSERT INTO idempotency (account_id, idem_key, request_hash, state, created_at) "
               "VALUES (?1, ?2, ?3, 'running', ?4)",
               account, key_, hash, now);
    tx.commit();
    return;
  }
  if (!crypto::constantTimeEqual(storedHash, hash))
    throw HttpError(422, "idempotency_mismatch", "This idempotency key was already used for a different request.");
  if (state == "running") {
    if (now - createdAt < kStaleClaimMs)
      throw HttpError(409, "in_progress", "This change is still being made. Try again in a moment.");
    db.execute("UPDATE idempotency SET created_at = ?3 WHERE account_id = ?1 AND idem_key = ?2", account, key_, now);
    tx.commit();
    return;
  }
  tx.commit();
  replayed_ = true;
  auto &res = ctx_.response();
  res.status = status;
  if (status != 204)
    res.set_content(std::string(body.begin(), body.end()), contentType);
  res.set_header("Idempotent-Replayed", "true");
}

void IdempotentCall::finish() {
  auto &db = ctx_.db();
  const auto &res = ctx_.response();
  if (res.status >= 500) {
    abandon();
    return;
  }
  std::string contentType = res.get_header_value("Content-Type");
  std::vector<std::uint8_t> body(res.body.begin(), res.body.end());
  db.execute("UPDATE idempotency SET state = 'done', status = ?3, content_type = ?4, body = ?5 "
             "WHERE account_id = ?1 AND idem_key = ?2",
             ctx_.principal().accountId, key_, res.status, contentType, body);
}

void IdempotentCall::abandon() {
  try {
    ctx_.db().execute("DELETE FROM idempotency WHERE account_id = ?1 AND idem_key = ?2 AND state = 'running'",
                      ctx_.principal().accountId, key_);
  } catch (...) {
    // The claim then expires after kStaleClaimMs.
  }
}

} // namespace zqr::server::http
