// Sign-up, SRP sign-in, device confirmation, session renewal and sign-out.
#include "auth/email_codes.hpp"
#include "auth/sessions.hpp"
#include "auth/tokens.hpp"
#include "clock.hpp"
#include "crypto/encoding.hpp"
#include "crypto/ids.hpp"
#include "crypto/srp.hpp"
#include "http/errors.hpp"
#include "mail/messages.hpp"
#include "routes/common.hpp"
#include "routes/idp_tickets.hpp"
#include "routes/routes.hpp"
#include "services.hpp"
#include "store/accounts.hpp"
#include "store/activity.hpp"
#include "store/invitations.hpp"
#include "store/permissions.hpp"
#include "support/encoding.hpp"

#include <algorithm>
#include <cstdio>

namespace zqr::server::routes {

using namespace http;

namespace {

// Plans a new team may be created with. registerAccount refuses any other value, and it asks for a
// valid plan even from someone who was invited, although the plan is stored only when a new team
// is made.
const char *const kPlans[] = {"individual", "families", "starter", "business"};

// An account and device without a row count as untrusted, just like a row whose flag is off. Only
// the device id is looked up here, so srpVerify also demands DeviceState::Matches before it relies
// on the answer.
bool deviceTrusted(db::Connection &db, const std::string &accountId, const std::string &deviceId) {
  auto st = db.query("SELECT trusted FROM account_devices WHERE account_id = ?1 AND device_id = ?2", accountId,
                     deviceId);
  return st.step() && st.boolean(0);
}

// Gives an empty string, not an error, for an account without a membership.
std::string teamOf(db::Connection &db, const std::string &accountId) {
  auto st = db.query("SELECT team_id FROM team_members WHERE account_id = ?1", accountId);
  return st.step() ? st.text(0) : std::string();
}

// Takes the account as an argument because the open routes have no principal to read it from.
// registerAccount writes its entry directly instead, since it already knows the team and also
// names a target.
void record(Context &ctx, const std::string &accountId, const char *action) {
  store::recordActivity(ctx.db(), {accountId, teamOf(ctx.db(), accountId), action, ctx.ip(), {}, {}});
}

void registerAccount(Context &ctx) {
  const Json &body = ctx.body();
  std::string accountId = requireId(body, "accountId");
  std::string email = store::normalizeEmail(requireString(body, "email"));
  if (!store::looksLikeEmail(email)) badRequest("bad_email", "That doesn’t look like an email address.");
  std::string name = cleanText(requireString(body, "name"), 80);
  if (name.empty()) badRequest("bad_name", "Enter your name.");
  std::string plan = requireString(body, "plan");
  if (std::find(std::begin(kPlans), std::end(kPlans), plan) == std::end(kPlans)) badField("plan");
  std::string teamName = cleanText(optionalString(body, "teamName").value_or(""), 80);
  if (teamName.empty()) teamName = name;
  Credentials creds = readCredentials(body);
  const Json &keys = requireObject(body, "publicKeys");
  if (requireBase64(keys, "box").size() != 32) badField("publicKeys.box");
  if (requireBase64(keys, "sign").size() != 32) badField("publicKeys.sign");
  Json publicKeys = {{"box", keys.at("box")}, {"sign", keys.at("sign")}};
  const Json &vault = requireObject(body, "privateVault");
  std::string vaultId = requireId(vault, "id");
  const Json &encMeta = requireEnvelope(vault, "encMeta");
  requireBase64(vault, "wrappedKey");
  std::string wrappedKey = vault.at("wrappedKey").get<std::string>();
  auto wrapSig = optionalSignature(vault, "wrapSig");
  DeviceInput device = readDevice(body);
  std::optional<std::string> inviteToken;
  if (body.contains("invite") && !body["invite"].is_null())
    inviteToken = requireString(requireObject(body, "invite"), "token");

  auto &db = ctx.db();
  db::Transaction tx(db);
  if (deviceState(db, device) == DeviceState::Mismatch) badDevice();
  {
    auto st = db.query("SELECT 1 FROM accounts WHERE email = ?1", email);
    if (st.step()) throw HttpError(409, "email_taken", "An account with this email address already exists.");
  }
  {
    auto st = db.query("SELECT 1 FROM accounts WHERE id = ?1 UNION ALL SELECT 1 FROM vaults WHERE id = ?2",
                       accountId, vaultId);
    if (st.step()) throw HttpError(409, "id_taken", "This account or vault id is already in use.");
  }
  auto idpIdentity = spendIdpTicket(db, body, email, "");
  std::int64_t now = nowMs();
  // Joining through an invitation: the invited organisation, the invited role, and
  // "pending" until an administrator confirms the new member's keys.
  std::optional<store::Invitation> invitation;
  std::optional<store::InvitationToken> token;
  if (inviteToken) token = store::readInvitationToken(ctx.services().secret, *inviteToken);
  if (token) invitation = store::acceptableInvitation(db, token->token, email);
  // The link from the invitation mail proves the address; everyone else gets a code for it.
  const bool addressProven = token && token->mailed;
  std::string teamId = invitation ? invitation->teamId : crypto::newId();
  if (!invitation)
    db.execute("INSERT INTO teams (id, name, plan, created_at) VALUES (?1, ?2, ?3, ?4)", teamId, teamName, plan, now);
  db.execute("INSERT INTO accounts (id, email, name, created_at, kdf, srp_salt, srp_verifier, public_keys, "
             "priv_bundle, email_verified) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
             accountId, email, name, now, creds.kdf.dump(), creds.srpSalt, creds.verifier, publicKeys.dump(),
             creds.privBundle.dump(), addressProven);
  db.execute("INSERT INTO team_members (team_id, account_id, role, status, joined_at) VALUES (?1, ?2, ?3, ?4, ?5)",
             teamId, accountId, invitation ? invitation->role : "owner", invitation ? "pending" : "active", now);
  if (invitation) db.execute("DELETE FROM invitations WHERE team_id = ?1 AND email = ?2", teamId, email);
  db.execute("INSERT INTO vaults (id, team_id, kind, is_primary, enc_meta, created_by, created_at) "
             "VALUES (?1, ?2, 'private', 1, ?3, ?4, ?5)",
             vaultId, teamId, encMeta.dump(), accountId, now);
  db.execute("INSERT INTO vault_access (vault_id, account_id, perms, wrapped_key, key_version, wrap_sig, wrap_signer) "
             "VALUES (?1, ?2, ?3, ?4, 1, ?5, ?6)",
             vaultId, accountId, store::kAllPermissions, wrappedKey, wrapSig,
             wrapSig ? std::optional<std::string>(accountId) : std::nullopt);
  trustDevice(db, accountId, device);
  if (idpIdentity) linkIdpIdentity(db, *idpIdentity, accountId);
  Json session = auth::createSession(db, accountId, device.id, ctx.services().lifetimes());
  store::recordActivity(db, {accountId, teamId, invitation ? "member.joined" : "account.created", ctx.ip(),
                             "account", accountId});
  std::string code;
  if (!addressProven) {
    auto guard = ctx.services().codeGuard(db);
    code = auth::storeEmailCode(db, guard, accountId, auth::kPurposeVerifyEmail, email,
                                ctx.services().config.emailCodeTtlMs);
  }
  tx.commit();
  // The app says the code is on its way; a failed mail leaves "Send a new code".
  if (!code.empty()) {
    try {
      ctx.services().mailer->send(mail::verifyEmailMessage(email, code));
    } catch (const std::exception &e) {
      std::fprintf(stderr, "mail not sent: %s\n", e.what());
    }
  }
  ctx.json(200, {{"session", session}});
}

// Stand-in values for an address without an account: derived from the service secret,
// so asking twice gives the same answer, as it would for a real account. Returns the
// stand-in verifier.
crypto::Bytes standIn(Context &ctx, const std::string &email, Json &kdf, std::string &srpSalt) {
  const auto &secret = ctx.services().secret;
  // The labels keep the derived values apart: one address gets different bytes for each purpose,
  // yet the same ones on every call.
  auto salt = secret.derive("kdf-salt", email);
  auto srp = secret.derive("srp-salt", email);
  // Both salts are cut to 16 bytes, 24 characters in base64.
  salt.resize(16);
  srp.resize(16);
  // These should look like the settings of a real account; if clients begin to register with
  // others, change them here too. The memory limit is 256 × 1024 × 1024.
  kdf = {{"alg", "argon2id13"}, {"opslimit", 3}, {"memlimit", 268435456}, {"salt", crypto::toBase64(salt)}};
  srpSalt = crypto::toBase64(srp);
  return crypto::makeVerifier(secret.derive("srp-x", email));
}

// Every start counts against the caller's address and the address asked about, whether
// or not it has an account, so the budgets tell nothing either. An address without an
// account gets a stand-in challenge that is not stored: only real accounts' challenges
// take room, and each account's only as many as its budget lets through.
void srpInit(Context &ctx) {
  std::string email = store::normalizeEmail(requireString(ctx.body(), "email"));
  auto &services = ctx.services();
  if (std::int64_t wait = auth::Throttle::takeAll(
          ctx.db(), {{&services.signInStartsByIp, ctx.ip()}, {&services.signInStartsByAccount, email}}, nowMs()))
    auth::refuseForAWhile("too_many_requests", "Too many sign-in attempts.", wait);
  auto account = store::findSrpRecord(ctx.db(), email);
  // The stand-in is made for every address, so known and unknown ones take the same time.
  Json kdf;
  std::string srpSalt;
  crypto::Bytes verifier = standIn(ctx, email, kdf, srpSalt);
  if (account) {
    kdf = account->kdf;
    srpSalt = account->srpSalt;
    verifier = account->verifier;
  }
  crypto::SrpServerSession srp(verifier);
  std::string challengeId = account ? services.challenges.add(ctx.db(), account->accountId, email, verifier, srp)
                                    : services.challenges.standIn(email);
  ctx.json(200, {{"challengeId", challengeId}, {"B", crypto::toBase64(srp.B())}, {"srpSalt", srpSalt}, {"kdf", kdf}});
}

// A sign-in counts against the caller's address and against the e-mail address tried
// before its proof is checked, in one transaction, so parallel tries cannot all slip
// under the budgets; a right proof gives its count back. Either budget spent refuses
// further tries for a while, right or wrong, so guessing cannot go on at full speed.
// Addresses without an account are counted the same way, so the refusal does not tell
// which addresses have one. Returns when the try was counted.
std::int64_t countSignInTry(Context &ctx, const auth::Challenge &challenge) {
  auto &services = ctx.services();
  std::int64_t now = nowMs();
  if (std::int64_t wait = auth::Throttle::takeAll(ctx.db(),
                                                  {{&services.signInFailuresByIp, ctx.ip()},
                                                   {&services.signInFailuresByAccount, challenge.email}},
                                                  now))
    auth::refuseForAWhile("too_many_attempts", "Too many failed sign-ins.", wait);
  return now;
}

void giveBackSignInTry(Context &ctx, const auth::Challenge &challenge, std::int64_t at) {
  auto &services = ctx.services();
  services.signInFailuresByIp.giveBack(ctx.db(), ctx.ip(), at);
  services.signInFailuresByAccount.giveBack(ctx.db(), challenge.email, at);
}

[[noreturn]] void failedSignIn(Context &ctx, const auth::Challenge &challenge) {
  if (!challenge.accountId.empty()) record(ctx, challenge.accountId, "auth.failed");
  badCredentials();
}

void srpVerify(Context &ctx) {
  const Json &body = ctx.body();
  std::string challengeId = requireString(body, "challengeId");
  auto A = requireBase64(body, "A");
  auto M1 = requireBase64(body, "M1");
  DeviceInput device = readDevice(body);
  auto challenge = ctx.services().challenges.take(ctx.db(), challengeId);
  if (!challenge) throw HttpError(400, "challenge_expired", "This sign-in took too long. Try again.");
  const std::string &accountId = challenge->accountId;
  const std::int64_t counted = countSignInTry(ctx, *challenge);
  std::optional<crypto::Bytes> M2;
  try {
    if (challenge->srp) M2 = challenge->srp->verify(A, M1);
  } catch (const std::exception &) {
    // A forged A (≡ 0 mod N) is refused like a wrong proof.
  }
  auto &db = ctx.db();
  if (accountId.empty() || !M2) failedSignIn(ctx, *challenge);
  giveBackSignInTry(ctx, *challenge, counted);
  std::string m2 = crypto::toBase64(*M2);
  {
    auto st = db.query("SELECT 1 FROM team_members WHERE account_id = ?1 AND status = 'suspended'", accountId);
    if (st.step())
      throw HttpError(403, "suspended",
                      "Your organisation suspended your account. Ask an administrator to reactivate it.");
  }

  DeviceState state = deviceState(db, device);
  if (state == DeviceState::Mismatch) badDevice();
  std::string email = store::accountEmail(db, accountId);
  if (state == DeviceState::Matches && deviceTrusted(db, accountId, device.id)) {
    db::Transaction tx(db);
    // A ticket is looked at only after the proof: without it, nobody learns anything from one.
    if (auto who = spendIdpTicket(db, body, email, accountId)) linkIdpIdentity(db, *who, accountId);
    trustDevice(db, accountId, device); // refreshes name, platform and last seen
    Json session = auth::createSession(db, accountId, device.id, ctx.services().lifetimes());
    record(ctx, accountId, "auth.signed_in");
    tx.commit();
    ctx.json(200, {{"M2", m2}, {"session", session}});
    return;
  }

  // A device new to this account: the person confirms it with a code sent by e-mail.
  auto guard = ctx.services().codeGuard(ctx.db());
  auth::spendCodeSend(guard, accountId);
  std::string code = support::randomDigits6();
  std::string pendingId = crypto::randomToken();
  {
    // The ticket is spent now and its link made once the code confirms the device.
    db::Transaction tx(db);
    auto who = spendIdpTicket(db, body, email, accountId);
    std::optional<std::string> issuer, subject;
    if (who) issuer = who->issuer, subject = who->subject;
    db.execute("INSERT INTO device_verifications (id, account_id, device_id, device_secret_hash, device_name, "
               "device_platform, code_hash, expires_at, idp_issuer, idp_subject) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
               pendingId, accountId, device.id, auth::hashToken(device.secret), device.name, device.platform,
               auth::hashCode(guard.secret, pendingId, code), nowMs() + ctx.services().config.deviceCodeTtlMs,
               issuer, subject);
    tx.commit();
  }
  sendMail(ctx, mail::deviceCodeMessage(email, code, device.name));
  ctx.json(202, {{"M2", m2}, {"deviceVerification", {{"pendingId", pendingId}, {"email", store::maskEmail(email)}}}});
}

// Works in two transactions: the first judges the code and keeps the count of wrong guesses, the
// second trusts the device and makes the session.
void deviceVerify(Context &ctx) {
  const Json &body = ctx.body();
  std::string pendingId = requireString(body, "pendingId");
  std::string code = requireString(body, "code");
  DeviceInput device = readDevice(body);
  auto &db = ctx.db();
  auto guard = ctx.services().codeGuard(ctx.db());
  const int maxAttempts = guard.maxAttempts;

  std::string accountId;
  std::optional<store::IdpIdentity> idpIdentity;
  {
    db::Transaction tx(db);
    std::string deviceId;
    crypto::Bytes secretHash, codeHash;
    std::int64_t attempts = 0, expires = 0;
    {
      auto st = db.query("SELECT account_id, device_id, device_secret_hash, code_hash, attempts, expires_at, "
                         "idp_issuer, idp_subject FROM device_verifications WHERE id = ?1",
                         pendingId);
      // An unknown pendingId gets the same answer as an expired one.
      if (!st.step()) auth::expiredCode();
      if (!st.isNull(6)) idpIdentity = store::IdpIdentity{st.text(6), st.text(7), {}};
      accountId = st.text(0);
      deviceId = st.text(1);
      secretHash = st.blob(2);
      codeHash = st.blob(3);
      attempts = st.int64(4);
      expires = st.int64(5);
    }
    // This budget belongs to the account, not the row, so asking for a fresh code does not reset
    // it.
    auth::requireGuessesLeft(guard, accountId);
    // With a limit of 5, say, a row at 4 may still be tried; a wrong code makes it 5, and the next
    // call deletes it whatever code it brings.
    if (expires <= nowMs() || attempts >= maxAttempts) {
      db.execute("DELETE FROM device_verifications WHERE id = ?1", pendingId);
      // Committed before the throw, which would otherwise lose the deletion. A row that is both
      // expired and used up is reported as too many attempts.
      tx.commit();
      if (attempts >= maxAttempts) auth::tooManyAttempts();
      auth::expiredCode();
    }
    // Only the device that asked may finish the confirmation.
    if (deviceId != device.id || !crypto::constantTimeEqual(secretHash, auth::hashToken(device.secret)))
      throw HttpError(400, "device_mismatch", "This code was sent for another device. Sign in again.");
    if (!crypto::constantTimeEqual(codeHash, auth::hashCode(guard.secret, pendingId, code))) {
      db.execute("UPDATE device_verifications SET attempts = attempts + 1 WHERE id = ?1", pendingId);
      // The count has to be committed before wrongCode throws, or wrong guesses would never add up
      // to the limit.
      tx.commit();
      auth::countWrongGuess(guard, accountId);
      auth::wrongCode();
    }
    tx.commit();
  }

  db::Transaction tx(db);
  // Asked again because the device or the account may have changed since srpVerify wrote the
  // pending row.
  if (deviceState(db, device) == DeviceState::Mismatch) badDevice();
  if (!store::findSrpRecordById(db, accountId)) auth::expiredCode(); // closed meanwhile
  // Goes in the same commit as the new session: if a later step fails, the person can still use
  // the code.
  db.execute("DELETE FROM device_verifications WHERE id = ?1", pendingId);
  trustDevice(db, accountId, device);
  if (idpIdentity) linkIdpIdentity(db, *idpIdentity, accountId);
  Json session = auth::createSession(db, accountId, device.id, ctx.services().lifetimes());
  record(ctx, accountId, "auth.new_device");
  record(ctx, accountId, "auth.signed_in");
  tx.commit();
  ctx.json(200, {{"session", session}});
}

// A new code for a device confirmation still waiting, mailed like the first and counted in
// the account's budget of code mails. Only the device that asked gets one, and the wrong
// guesses so far still count against the confirmation. Whether anything was sent is not
// told: a pending id that is unknown, used up or another device's answers the same.
void deviceResend(Context &ctx) {
  const Json &body = ctx.body();
  std::string pendingId = requireString(body, "pendingId");
  DeviceInput device = readDevice(body);
  auto &db = ctx.db();
  auto guard = ctx.services().codeGuard(ctx.db());
  std::string accountId, deviceName;
  {
    auto st = db.query("SELECT account_id, device_id, device_secret_hash, attempts, expires_at, device_name "
                       "FROM device_verifications WHERE id = ?1",
                       pendingId);
    if (!st.step() || st.text(1) != device.id ||
        !crypto::constantTimeEqual(st.blob(2), auth::hashToken(device.secret)) || st.int64(3) >= guard.maxAttempts ||
        st.int64(4) <= nowMs()) {
      ctx.noContent();
      return;
    }
    accountId = st.text(0);
    deviceName = st.text(5);
  }
  auth::spendCodeSend(guard, accountId);
  std::string code = support::randomDigits6();
  db.execute("UPDATE device_verifications SET code_hash = ?2, expires_at = ?3 WHERE id = ?1", pendingId,
             auth::hashCode(guard.secret, pendingId, code), nowMs() + ctx.services().config.deviceCodeTtlMs);
  sendMail(ctx, mail::deviceCodeMessage(store::accountEmail(db, accountId), code, deviceName));
  ctx.noContent();
}

// Only a renewed session returns from inside the switch. The other outcomes share one 401, so the
// caller is not told that a token was reused; that shows only in the activity log.
void refresh(Context &ctx) {
  std::string token = requireString(ctx.body(), "refreshToken");
  auto result = auth::refreshSession(ctx.db(), token, ctx.services().lifetimes());
  switch (result.outcome) {
  case auth::RefreshOutcome::Renewed:
    ctx.json(200, {{"session", result.session}});
    return;
  case auth::RefreshOutcome::Reused:
    record(ctx, result.accountId, "auth.refresh_reuse");
    break;
  case auth::RefreshOutcome::Expired:
  case auth::RefreshOutcome::Unknown:
    break;
  }
  unauthorized("unauthorized", "You’re signed out. Sign in again.");
}

// Ends just the session this request came with; the account's other sessions are not named here.
void logout(Context &ctx) {
  auth::endSession(ctx.db(), ctx.principal().sessionId);
  ctx.noContent();
}

} // namespace

void addSignInRoutes(Router &router) {
  RouteOptions open{.auth = false};
  router.add("POST", "/v1/auth/register", registerAccount, open);
  router.add("POST", "/v1/auth/srp/init", srpInit, open);
  router.add("POST", "/v1/auth/srp/verify", srpVerify, open);
  router.add("POST", "/v1/auth/device/verify", deviceVerify, open);
  router.add("POST", "/v1/auth/device/resend", deviceResend, open);
  router.add("POST", "/v1/auth/refresh", refresh, open);
  router.add("POST", "/v1/auth/logout", logout);
}

} // namespace zqr::server::routes
