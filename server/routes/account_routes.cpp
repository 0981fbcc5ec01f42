// The signed-in person's own account: profile, credentials, e-mail address, closing.
#include "auth/email_codes.hpp"
#include "auth/sessions.hpp"
#include "clock.hpp"
#include "http/errors.hpp"
#include "mail/messages.hpp"
#include "routes/common.hpp"
#include "routes/routes.hpp"
#include "services.hpp"
#include "store/accounts.hpp"
#include "store/activity.hpp"
#include "store/team_access.hpp"

#include <cstdio>

namespace zqr::server::routes {

using namespace http;

namespace {

// 604,800,000 ms. Here it only sets the deletion time told in the closing mail; the UPDATE in
// closeAccount stores the closing time itself.
constexpr std::int64_t kClosedAccountKeptMs = 7LL * 24 * 60 * 60 * 1000;

// The signed-in account is both the one acting and the one acted on. Handlers with a transaction
// call this before their commit, so the entry is stored together with the change it describes.
void record(Context &ctx, const char *action) {
  const auto &p = ctx.principal();
  store::recordActivity(ctx.db(), {p.accountId, p.teamId, action, ctx.ip(), "account", p.accountId});
}

void getMe(Context &ctx) { ctx.json(200, store::meRecord(ctx.db(), ctx.principal().accountId)); }

void patchMe(Context &ctx) {
  std::string name = cleanText(requireString(ctx.body(), "name"), 80);
  // Tested after cleaning, so a name made only of spaces or control characters is refused too.
  if (name.empty()) badRequest("bad_name", "Enter a name.");
  ctx.db().execute("UPDATE accounts SET name = ?2 WHERE id = ?1", ctx.principal().accountId, name);
  getMe(ctx);
}

// Replaces the password-derived credentials as one set. The new set is read first, so a malformed
// one is refused before the proof is looked at, and the proof has to pass before anything is
// written.
void putKeys(Context &ctx) {
  const Json &body = ctx.body();
  Credentials creds = readCredentials(body);
  const auto &p = ctx.principal();
  const auto &accountId = p.accountId;
  std::string m2 = checkProof(ctx, requireObject(body, "proof"), accountId);
  auto &db = ctx.db();
  db::Transaction tx(db);
  db.execute("UPDATE accounts SET kdf = ?2, srp_salt = ?3, srp_verifier = ?4, priv_bundle = ?5 WHERE id = ?1",
             accountId, creds.kdf.dump(), creds.srpSalt, creds.verifier, creds.privBundle.dump());
  // Whoever else was signed in did so with the old password: they sign in again.
  auth::endAccountSessions(db, accountId, p.sessionId);
  record(ctx, "account.password_changed");
  tx.commit();
  // M2 is the server's half of the SRP proof, by which the client can check that the server knew
  // the verifier.
  ctx.json(200, {{"M2", m2}});
}

void sendVerification(Context &ctx) {
  const auto &accountId = ctx.principal().accountId;
  auto &db = ctx.db();
  // The address comes from the account row, not from the request, and is stored with the code so
  // that verifyEmail can compare the two.
  std::string email = store::accountEmail(db, accountId);
  auto guard = ctx.services().codeGuard(ctx.db());
  std::string code =
      auth::issueEmailCode(db, guard, accountId, auth::kPurposeVerifyEmail, email, ctx.services().config.emailCodeTtlMs);
  sendMail(ctx, mail::verifyEmailMessage(email, code));
  ctx.noContent();
}

void verifyEmail(Context &ctx) {
  std::string code = requireString(ctx.body(), "code");
  const auto &accountId = ctx.principal().accountId;
  auto &db = ctx.db();
  auto guard = ctx.services().codeGuard(ctx.db());
  std::string sentTo = auth::checkEmailCode(db, guard, accountId, auth::kPurposeVerifyEmail, code);
  db::Transaction tx(db);
  // Using up the code and setting email_verified share one commit, so neither is stored without
  // the other.
  auth::deleteEmailCode(db, accountId, auth::kPurposeVerifyEmail);
  // A code sent before an address change confirms the old address only.
  if (sentTo != store::accountEmail(db, accountId)) auth::expiredCode();
  db.execute("UPDATE accounts SET email_verified = 1 WHERE id = ?1", accountId);
  record(ctx, "account.email_verified");
  tx.commit();
  getMe(ctx);
}

void startEmailChange(Context &ctx) {
  // changeEmail normalizes its address the same way; its comparison with the address stored for
  // the code relies on that.
  std::string email = store::normalizeEmail(requireString(ctx.body(), "email"));
  if (!store::looksLikeEmail(email)) badRequest("bad_email", "That doesn’t look like an email address.");
  // Whether the address is taken is told only to whoever holds its mailbox (at the
  // second step), so this route cannot be used to test addresses.
  auto guard = ctx.services().codeGuard(ctx.db());
  std::string code = auth::issueEmailCode(ctx.db(), guard, ctx.principal().accountId, auth::kPurposeChangeEmail,
                                          email, ctx.services().config.emailCodeTtlMs);
  // Goes to the new address, not the current one: entering the code shows that the caller can read
  // the new mailbox.
  sendMail(ctx, mail::changeEmailMessage(email, code));
  ctx.noContent();
}

// Second step of an address change. It needs the code from the new mailbox and an SRP proof for
// the account as it is now. Everything is parsed before the code is checked, so a request with a
// missing field fails without reaching that check.
void changeEmail(Context &ctx) {
  const Json &body = ctx.body();
  std::string email = store::normalizeEmail(requireString(body, "email"));
  std::string code = requireString(body, "code");
  const Json &proof = requireObject(body, "proof");
  Credentials creds = readCredentials(body);
  const auto &p = ctx.principal();
  auto &db = ctx.db();
  auto guard = ctx.services().codeGuard(ctx.db());
  std::string sentTo = auth::checkEmailCode(db, guard, p.accountId, auth::kPurposeChangeEmail, code);
  // If the code went to one address and this request names another, the change stops here;
  // otherwise a code for one mailbox could confirm a different one.
  if (sentTo != email)
    badRequest("email_mismatch", "This code was sent to another address. Start the change again.");
  std::string m2 = checkProof(ctx, proof, p.accountId);

  db::Transaction tx(db);
  {
    // The caller's own row is left out, so naming the address the account already has is not a
    // conflict.
    auto st = db.query("SELECT 1 FROM accounts WHERE email = ?1 AND id <> ?2", email, p.accountId);
    if (st.step()) throw HttpError(409, "email_taken", "Another account already uses this email address.");
  }
  auth::deleteEmailCode(db, p.accountId, auth::kPurposeChangeEmail);
  // Address and credentials change in one statement, so a sign-in cannot meet the new address with
  // the old verifier. The address counts as verified at once because the code was read from its
  // mailbox.
  db.execute("UPDATE accounts SET email = ?2, email_verified = 1, kdf = ?3, srp_salt = ?4, srp_verifier = ?5, "
             "priv_bundle = ?6 WHERE id = ?1",
             p.accountId, email, creds.kdf.dump(), creds.srpSalt, creds.verifier, creds.privBundle.dump());
  // The person stays signed in here; every other device signs in again with the new address.
  auth::endAccountSessions(db, p.accountId, p.sessionId);
  record(ctx, "account.email_changed");
  tx.commit();
  ctx.json(200, {{"M2", m2}});
}

// First step of closing: mails a code to the account's address and tells the client what else the
// person would lose.
void startClose(Context &ctx) {
  const auto &p = ctx.principal();
  auto &db = ctx.db();
  std::string email = store::accountEmail(db, p.accountId);
  auto guard = ctx.services().codeGuard(ctx.db());
  std::string code = auth::issueEmailCode(db, guard, p.accountId, auth::kPurposeCloseAccount, email,
                                          ctx.services().config.emailCodeTtlMs);
  Json answer = Json::object();
  {
    auto st = db.query("SELECT name, plan FROM teams WHERE id = ?1", p.teamId);
    // The answer is {} for an individual plan or when no team row is found; for other plans it is
    // {"leavesTeam": name}.
    if (st.step() && st.text(1) != "individual") answer["leavesTeam"] = st.text(0);
  }
  sendMail(ctx, mail::closeAccountCodeMessage(email, code));
  ctx.json(200, answer);
}

void closeAccount(Context &ctx) {
  std::string code = requireString(ctx.body(), "code");
  const auto &p = ctx.principal();
  auto &db = ctx.db();
  auto guard = ctx.services().codeGuard(ctx.db());
  auth::checkEmailCode(db, guard, p.accountId, auth::kPurposeCloseAccount, code);
  // Taken once, so the stored closing time and the deletion time in the mail are exactly seven
  // days apart.
  std::int64_t now = nowMs();
  // Declared outside the block because the notice needs the address after the transaction has
  // ended.
  std::string email;
  {
    db::Transaction tx(db);
    auth::deleteEmailCode(db, p.accountId, auth::kPurposeCloseAccount);
    email = store::accountEmail(db, p.accountId);
    // Closing only marks the row here; the account's data is not deleted by this handler.
    db.execute("UPDATE accounts SET closed_at = ?2 WHERE id = ?1", p.accountId, now);
    // With no session to keep, this ends the caller's own session as well, unlike the password and
    // address changes.
    auth::endAccountSessions(db, p.accountId);
    // The person leaves the organisation's shared vaults now; those get new keys.
    store::refreshTeamAccess(db, p.teamId);
    record(ctx, "account.closed");
    tx.commit();
  }
  // Sent once the closing is committed (with the request's stored answer, when it has a key).
  db.afterCommit([&services = ctx.services(), message = mail::accountClosedMessage(email, now + kClosedAccountKeptMs,
                                                                                    ctx.services().config.origin)] {
    // Calls the mailer directly: sendMail would turn a failure into a 503 for a closing that is
    // already committed. The message is built beforehand and held by value, so the callback does
    // not depend on this function's locals.
    try {
      services.mailer->send(message);
    } catch (const std::exception &e) {
      // The account is closed either way; the notice is a courtesy.
      std::fprintf(stderr, "mail not sent: %s\n", e.what());
    }
  });
  ctx.noContent();
}

} // namespace

// Three flows take two calls, the first mailing a code and the second using it: verify-email/send
// then verify-email, email/start then email, close/start then close. Each pair shares its own code
// purpose, so a code from one flow does not serve another.
void addAccountRoutes(Router &router) {
  router.add("GET", "/v1/me", getMe);
  router.add("PATCH", "/v1/me", patchMe);
  router.add("PUT", "/v1/me/keys", putKeys);
  router.add("POST", "/v1/me/verify-email/send", sendVerification);
  router.add("POST", "/v1/me/verify-email", verifyEmail);
  router.add("POST", "/v1/me/email/start", startEmailChange);
  router.add("POST", "/v1/me/email", changeEmail);
  router.add("POST", "/v1/me/close/start", startClose);
  router.add("POST", "/v1/me/close", closeAccount);
}

} // namespace zqr::server::routes
