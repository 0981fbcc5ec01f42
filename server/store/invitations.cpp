/*
 * Creates team invitations, checks them when someone wants to accept one, and builds the link that
 * carries the token. saveInvitation returns the plain token once and stores its hash, so
 * findInvitation hashes whatever token it is given before looking it up. A mailed token carries an
 * extra mark at its end, and readInvitationToken has to take that off first, because the stored
 * hash covers the bare token.
 */
#include "store/invitations.hpp"

#include "auth/tokens.hpp"
#include "clock.hpp"
#include "crypto/encoding.hpp"
#include "crypto/ids.hpp"
#include "http/errors.hpp"
#include "runtime/http.hpp"

namespace zqr::server::store {

std::optional<Invitation> findInvitation(db::Connection &db, const std::string &token) {
  auto st = db.query("SELECT team_id, email, role, invited_by, expires_at FROM invitations WHERE token_hash = ?1",
                     auth::hashToken(token));
  if (!st.step()) return std::nullopt;
  return Invitation{st.text(0), st.text(1), st.text(2), st.text(3), st.int64(4)};
}

Invitation acceptableInvitation(db::Connection &db, const std::string &token, const std::string &email) {
  auto inv = findInvitation(db, token);
  if (!inv) throw http::HttpError(400, "bad_invite", "This invitation isn’t valid any more. Ask for a new one.");
  // Expiry is tested before the address, so an expired invitation answers 410 even to the wrong
  // person. An invitation whose expiresAt equals the current time has already expired.
  if (inv->expiresAt <= nowMs())
    throw http::HttpError(410, "invite_expired", "This invitation has expired. Ask for a new one.");
  // The comparison is exact, so both addresses must be in the same normalized form.
  if (inv->email != email) throw http::HttpError(400, "bad_invite", "This invitation is for another email address.");
  return *inv;
}

// The expiresAt of `inv` is ignored: the lifetime starts anew at the time of saving.
std::string saveInvitation(db::Connection &db, const Invitation &inv) {
  std::string token = crypto::randomToken();
  std::int64_t now = nowMs();
  db.execute("DELETE FROM invitations WHERE team_id = ?1 AND email = ?2", inv.teamId, inv.email);
  db.execute("INSERT INTO invitations (token_hash, team_id, email, role, invited_by, created_at, expires_at) "
             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
             auth::hashToken(token), inv.teamId, inv.email, inv.role, inv.invitedBy, now,
             now + kInvitationLifetimeMs);
  return token;
}

namespace {
// 120 bits of the mark, in the same URL-safe alphabet as the token.
constexpr std::size_t kMarkChars = 20;

std::string markOf(const auth::ServerSecret &secret, const std::string &token) {
  return crypto::toBase64Url(secret.derive("invitation-mailed", token)).substr(0, kMarkChars);
}
} // namespace

std::string mailedToken(const auth::ServerSecret &secret, const std::string &token) {
  return token + markOf(secret, token);
}

InvitationToken readInvitationToken(const auth::ServerSecret &secret, const std::string &text) {
  // An unmarked token longer than 20 characters is split here too, but its tail doesn't match the
  // expected mark, so the whole text is returned as not mailed. A marked text of 63 characters
  // splits into 43 and 20.
  if (text.size() > kMarkChars) {
    std::string token = text.substr(0, text.size() - kMarkChars);
    std::string mark = text.substr(token.size());
    std::string expected = markOf(secret, token);
    if (crypto::constantTimeEqual(crypto::Bytes(mark.begin(), mark.end()), crypto::Bytes(expected.begin(), expected.end())))
      return {token, true};
  }
  return {text, false};
}

std::string invitationLink(const std::string &origin, const std::string &token, const std::string &email) {
  std::string base = origin;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // The email is encoded because an address may contain "&" or "+"; the token's alphabet needs no
  // encoding. Browsers don't send the part after "#" to the server.
  return base + "/#invite=" + token + "&email=" + runtime::urlEncode(email);
}

} // namespace zqr::server::store
