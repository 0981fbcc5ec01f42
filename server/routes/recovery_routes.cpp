// Account recovery: the organisation's recovery key pair, members' escrow deposits, an
// administrator starting a recovery, and the member completing it on a new sign-in.
#include "auth/sessions.hpp"
#include "clock.hpp"
#include "crypto/encoding.hpp"
#include "crypto/hashes.hpp"
#include "crypto/envelope.hpp"
#include "crypto/ids.hpp"
#include "crypto/key_set.hpp"
#include "crypto/random.hpp"
#include "http/errors.hpp"
#include "mail/messages.hpp"
#include "routes/common.hpp"
#include "routes/routes.hpp"
#include "services.hpp"
#include "store/accounts.hpp"
#include "store/activity.hpp"
#include "store/recovery.hpp"
#include "store/teams.hpp"

namespace zqr::server::routes {

using namespace http;

namespace {

constexpr std::size_t kBoxKeyBytes = 32;
constexpr std::size_t kSealedKeyBytes = 32 + 48; // a sealed 32-byte key
constexpr std::size_t kSignatureBytes = 64;
constexpr std::size_t kCodeSaltBytes = 16;
constexpr std::size_t kCodeAuthBytes = 32;
// Wrong codes one recovery takes before it is void and must be started again.
using store::kMaxRecoveryAttempts;

const char *const kWrongCode = "That recovery code isn’t right. Check it with the person who gave it to you.";

// Left empty, target gives an entry with no object at all; otherwise the entry names the account
// acted on. Called inside the caller's transaction, the entry is kept only if the change itself
// is.
void record(Context &ctx, const std::string &accountId, const std::string &teamId, const char *action,
            const std::string &target = {}) {
  store::recordActivity(ctx.db(), {accountId, teamId, action, ctx.ip(), target.empty() ? "" : "account", target});
}

// Membership is asked first, so someone whose organisation has no members learns that recovery
// doesn't apply to them instead of being told to become an administrator.
void requireAdmin(Context &ctx) {
  const auto &p = ctx.principal();
  if (!store::teamHasMembers(ctx.db(), p.teamId)) forbidden("Recovery is for families and teams.");
  if (!store::isTeamAdmin(ctx.db(), p.teamId, p.accountId))
    forbidden("Only an administrator can do this.");
}

// A member of the caller's own organisation (any other account answers like a missing one).
void requireTeamMember(Context &ctx, const std::string &accountId) {
  // The team comes from the session and not from the request, so an administrator can't reach into
  // another organisation by naming its member. Closed accounts are left out and answer 404 too.
  auto st = ctx.db().query("SELECT 1 FROM team_members m JOIN accounts a ON a.id = m.account_id "
                           "WHERE m.team_id = ?1 AND m.account_id = ?2 AND a.closed_at IS NULL",
                           ctx.principal().teamId, accountId);
  if (!st.step()) notFound();
}

// The length is checked on the decoded bytes (32 + 48 = 80), but the base64 text is returned as it
// was sent, and that text is what gets stored.
std::string requireSealedKey(const Json &obj, const char *field) {
  if (requireBase64(obj, field).size() != kSealedKeyBytes) badField(field);
  return obj.at(field).get<std::string>();
}

// Runs inside putTeamRecovery's transaction, so the administrator check on each recipient and the
// later write see the same state. An empty array passes here; creating a pair then refuses it,
// because the caller's own copy is missing.
std::vector<store::RecoveryWrap> readWraps(Context &ctx, const Json &body) {
  auto it = body.find("wraps");
  if (it == body.end() || !it->is_array()) missingField("wraps");
  std::vector<store::RecoveryWrap> wraps;
  for (const auto &w : *it) {
    if (!w.is_object()) badField("wraps");
    store::RecoveryWrap wrap{requireId(w, "accountId"), requireSealedKey(w, "wrappedPriv")};
    // Only the organisation's administrators may hold the recovery secret key.
    if (!store::isTeamAdmin(ctx.db(), ctx.principal().teamId, wrap.accountId))
      badRequest("not_admin", "A copy of the recovery key can only go to an administrator.");
    wraps.push_back(std::move(wrap));
  }
  return wraps;
}

void getTeamRecovery(Context &ctx) {
  requireAdmin(ctx);
  const auto &p = ctx.principal();
  ctx.json(200, store::recoveryState(ctx.db(), p.teamId, p.accountId));
}

void putTeamRecovery(Context &ctx) {
  requireAdmin(ctx);
  const auto &p = ctx.principal();
  const Json &body = ctx.body();
  auto &db = ctx.db();
  db::Transaction tx(db);
  auto wraps = readWraps(ctx, body);
  auto pair = store::recoveryPair(db, p.teamId);
  if (body.contains("recoveryPub")) {
    if (requireBase64(body, "recoveryPub").size() != kBoxKeyBytes) badField("recoveryPub");
    store::RecoveryPair next{pair ? pair->version + 1 : 1, body.at("recoveryPub").get<std::string>(), std::nullopt,
                             std::nullopt};
    // A new pair names the version it was signed for: one above the current pair. Without a
    // version it may only be the first. Two administrators making it at once: the second learns
    // of the first and copies it.
    if (body.contains("version")) {
      if (requireInt(body, "version") != next.version)
        throw HttpError(409, "stale_key", "The recovery key changed meanwhile. Try again.");
    } else if (pair) {
      throw HttpError(409, "recovery_exists", "The recovery key already exists. Try again.");
    }
    if (body.contains("recoverySig")) {
      if (requireBase64(body, "recoverySig").size() != kSignatureBytes) badField("recoverySig");
      next.sig = body.at("recoverySig").get<std::string>();
      next.signer = p.accountId;
    }
    bool ownCopy = false;
    for (const auto &w : wraps) ownCopy = ownCopy || w.accountId == p.accountId;
    if (!ownCopy) badRequest("missing_wrap", "Keep a copy of the new recovery key for yourself.");
    store::replaceRecoveryPair(db, p.teamId, next, wraps);
    record(ctx, p.accountId, p.teamId, "team.recovery_key_created");
  } else {
    std::int64_t version = requireInt(body, "version");
    if (!pair || pair->version != version)
      throw HttpError(409, "stale_key", "The recovery key changed meanwhile. Try again.");
    store::addRecoveryWraps(db, p.teamId, version, wraps);
  }
  tx.commit();
  ctx.noContent();
}

// A member deposits only for their own account, since the account and team come from the session.
// The fields are read before the transaction opens, so a malformed body never starts one.
void putEscrow(Context &ctx) {
  const auto &p = ctx.principal();
  const Json &body = ctx.body();
  std::int64_t version = requireInt(body, "version");
  std::string wrappedKey = requireSealedKey(body, "wrappedKey");
  Json encBundle = requireEnvelope(body, "encBundle");
  auto &db = ctx.db();
  db::Transaction tx(db);
  auto pair = store::recoveryPair(db, p.teamId);
  if (!pair || !store::teamHasMembers(db, p.teamId)) notFound("Your organisation has no recovery key.");
  // The deposit is sealed to one particular recovery key. One made for an older version is refused
  // here, so the version saved with it is the pair's current one.
  if (pair->version != version) throw HttpError(409, "stale_key", "The recovery key changed meanwhile. Try again.");
  store::saveEscrow(db, p.accountId, p.teamId, version, wrappedKey, encBundle);
  tx.commit();
  ctx.noContent();
}

// Who may recover whom: nobody the owner, only the owner an administrator, and only active
// members (a suspended one must be reactivated first).
void requireRecoverable(db::Connection &db, const std::string &teamId, const std::string &starterId,
                        const std::string &accountId) {
  auto target = store::requireMember(db, teamId, accountId);
  auto starter = store::requireMember(db, teamId, starterId);
  if (target.role == "owner") forbidden("The owner’s account can’t be recovered by anyone else.");
  if (target.role == "admin" && starter.role != "owner")
    forbidden("Only the owner can recover an administrator’s account.");
  if (target.status != "active")
    throw HttpError(409, "not_active", "Only active members can be recovered. Reactivate them first.");
}

void getMemberEscrow(Context &ctx) {
  requireAdmin(ctx);
  const std::string accountId = ctx.param("accountId");
  requireTeamMember(ctx, accountId);
  // The deposit opens the member's key set: it goes only to whoever may recover them.
  requireRecoverable(ctx.db(), ctx.principal().teamId, ctx.principal().accountId, accountId);
  auto escrow = store::escrowOf(ctx.db(), ctx.principal().teamId, accountId);
  if (!escrow)
    throw HttpError(404, "no_escrow",
                    "This member hasn’t saved a recovery copy yet. Ask them to open the app once, then try again.");
  ctx.json(200, *escrow);
}

void startMemberRecovery(Context &ctx) {
  requireAdmin(ctx);
  const auto &p = ctx.principal();
  const std::string accountId = ctx.param("accountId");
  requireTeamMember(ctx, accountId);
  if (accountId == p.accountId)
    badRequest("own_account", "You can’t recover your own account. Change your master password in Settings.");
  const Json &body = ctx.body();
  store::RecoveryRequest request;
  request.id = crypto::newId();
  request.accountId = accountId;
  request.teamId = p.teamId;
  if (requireBase64(body, "codeSalt").size() != kCodeSaltBytes) badField("codeSalt");
  request.codeSalt = body.at("codeSalt").get<std::string>();
  auto auth = requireBase64(body, "codeAuth");
  if (auth.size() != kCodeAuthBytes) badField("codeAuth");
  request.codeAuthHash = crypto::sha256(auth);
  request.encBundle = requireEnvelope(body, "encBundle");
  auto &db = ctx.db();
  std::string memberEmail, starterName, teamName;
  {
    db::Transaction tx(db);
    requireRecoverable(db, p.teamId, p.accountId, accountId);
    store::openRecovery(db, request, p.accountId);
    {
      auto st = db.query("SELECT m.email, s.name, t.name FROM accounts m, accounts s, teams t "
                         "WHERE m.id = ?1 AND s.id = ?2 AND t.id = ?3",
                         accountId, p.accountId, p.teamId);
      st.step();
      memberEmail = st.text(0);
      starterName = st.text(1);
      teamName = st.text(2);
    }
    record(ctx, p.accountId, p.teamId, "member.recovery_started", accountId);
    tx.commit();
  }
  // The member hears of every recovery: one they did not ask for is someone taking over their
  // account. Without the mail there is no recovery.
  try {
    sendMail(ctx, mail::recoveryStartedMessage(memberEmail, starterName, teamName));
  } catch (...) {
    db.execute("DELETE FROM recovery_requests WHERE id = ?1", request.id);
    throw;
  }
  ctx.noContent();
}

// An id shaped like crypto::newId's (a time, then derived bits) from the service secret.
std::string derivedId(const auth::ServerSecret &secret, const char *label, const std::string &email,
                      std::int64_t ms) {
  auto b = secret.derive(label, email);
  b.resize(16);
  const auto time = static_cast<std::uint64_t>(ms);
  for (int i = 0; i < 6; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(time >> (8 * (5 - i)));
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x70);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  const std::string hex = crypto::toHex(b);
  return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) + '-' +
         hex.substr(20, 12);
}

// Bytes from the service secret, as many as asked.
crypto::Bytes derivedBytes(const auth::ServerSecret &secret, const std::string &label, const std::string &email,
                           std::size_t size) {
  crypto::Bytes out;
  for (int block = 0; out.size() < size; ++block) {
    auto part = secret.derive(label + "|" + std::to_string(block), email);
    out.insert(out.end(), part.begin(), part.end());
  }
  out.resize(size);
  return out;
}

// What lookup answers when the address has no open recovery: values derived from the service
// secret, shaped like a real request's and the same on every ask (within the week), so the
// answer does not tell whether a recovery is open. The typed code cannot open the bundle,
// which the client reports as a wrong code, as it would for a real request.
Json standInRecovery(const auth::ServerSecret &secret, const std::string &email) {
  static const std::size_t bundleBytes = [] {
    auto sample = crypto::wrapKeySet(crypto::newSymmetricKey(), crypto::newId(), crypto::newKeySet());
    return crypto::fromBase64(sample.c).size();
  }();
  constexpr std::int64_t kWeek = 7LL * 24 * 60 * 60 * 1000;
  auto spread = [&](const char *label, std::int64_t range) {
    auto b = secret.derive(label, email);
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | b[static_cast<std::size_t>(i)];
    return static_cast<std::int64_t>(v % static_cast<std::uint64_t>(range));
  };
  const std::int64_t week = nowMs() / kWeek * kWeek;
  crypto::Envelope bundle;
  bundle.n = crypto::toBase64(derivedBytes(secret, "recovery-nonce", email, 24));
  bundle.c = crypto::toBase64(derivedBytes(secret, "recovery-bundle", email, bundleBytes));
  Json encBundle;
  crypto::to_json(encBundle, bundle);
  return {{"requestId", derivedId(secret, "recovery-request", email, week - spread("recovery-age", kWeek))},
          {"accountId", derivedId(secret, "recovery-account", email, week - spread("account-age", 100 * kWeek))},
          {"codeSalt", crypto::toBase64(derivedBytes(secret, "recovery-salt", email, 16))},
          {"encBundle", encBundle}};
}

void lookupRecovery(Context &ctx) {
  std::string email = store::normalizeEmail(requireString(ctx.body(), "email"));
  auto &db = ctx.db();
  auto account = store::findSrpRecord(db, email);
  auto request = account ? store::recoveryForAccount(db, account->accountId) : std::nullopt;
  // The stand-in is made for every address, so both answers take the same time.
  Json standIn = standInRecovery(ctx.services().secret, email);
  if (!request) {
    ctx.json(200, standIn);
    return;
  }
  ctx.json(200, {{"requestId", request->id},
                 {"accountId", request->accountId},
                 {"codeSalt", request->codeSalt},
                 {"encBundle", request->encBundle}});
}

// A recovery the service does not hold (a lookup's stand-in among them) refuses as a real one
// does: a wrong code ten times, then "too many", and after that a wrong code again, as for a
// recovery that was used up.
[[noreturn]] void refuseUnknownRecovery(Context &ctx, const std::string &requestId) {
  auto &db = ctx.db();
  auto &services = ctx.services();
  const std::int64_t now = nowMs();
  if (services.recoveryStandInsSpent.waitMs(db, requestId, now) == 0 &&
      services.recoveryStandInGuesses.take(db, requestId, now) != 0) {
    services.recoveryStandInsSpent.record(db, requestId, now);
    throw HttpError(429, "too_many_attempts",
                    "Too many wrong recovery codes. Ask your administrator to start the recovery again.");
  }
  throw HttpError(400, "bad_code", kWrongCode);
}

void completeRecovery(Context &ctx) {
  const Json &body = ctx.body();
  std::string requestId = requireString(body, "requestId");
  auto auth = requireBase64(body, "codeAuth");
  Credentials creds = readCredentials(body);
  DeviceInput device = readDevice(body);
  auto &db = ctx.db();

  std::string accountId, teamId;
  {
    // A wrong code counts in its own transaction, so it counts even though the request fails.
    db::Transaction tx(db);
    if (auto request = store::recoveryById(db, requestId)) {
      if (request->attempts >= kMaxRecoveryAttempts) {
        db.execute("DELETE FROM recovery_requests WHERE id = ?1", requestId);
        tx.commit();
        throw HttpError(429, "too_many_attempts",
                        "Too many wrong recovery codes. Ask your administrator to start the recovery again.");
      }
      if (!crypto::constantTimeEqual(crypto::sha256(auth), request->codeAuthHash)) {
        db.execute("UPDATE recovery_requests SET attempts = attempts + 1 WHERE id = ?1", requestId);
        tx.commit();
        throw HttpError(400, "bad_code", kWrongCode);
      }
      accountId = request->accountId;
      teamId = request->teamId;
      tx.commit();
    }
  }
  if (accountId.empty()) refuseUnknownRecovery(ctx, requestId);

  db::Transaction tx(db);
  if (deviceState(db, device) == DeviceState::Mismatch) badDevice();
  // The request is used up in the same transaction that sets the new credentials: either both
  // happen or neither, so the member always holds one working way in. It must still hold
  // now: the member still active in the organisation it was started in, its starter still
  // allowed to recover them, and not expired.
  if (!store::takeRecovery(db, requestId)) throw HttpError(404, "no_recovery", kWrongCode);
  db.execute("UPDATE accounts SET kdf = ?2, srp_salt = ?3, srp_verifier = ?4, priv_bundle = ?5 WHERE id = ?1",
             accountId, creds.kdf.dump(), creds.srpSalt, creds.verifier, creds.privBundle.dump());
  // Whoever was signed in with the old credentials signs in again.
  auth::endAccountSessions(db, accountId);
  trustDevice(db, accountId, device);
  Json session = auth::createSession(db, accountId, device.id, ctx.services().lifetimes());
  record(ctx, accountId, teamId, "account.recovered");
  record(ctx, accountId, teamId, "auth.signed_in");
  tx.commit();
  ctx.json(200, {{"session", session}});
}

} // namespace

// Lookup and complete are open because the member using them can't sign in; the administrator and
// escrow routes keep the default and read the caller from the session.
void addRecoveryRoutes(Router &router) {
  RouteOptions open{.auth = false};
  router.add("GET", "/v1/team/recovery", getTeamRecovery);
  router.add("PUT", "/v1/team/recovery", putTeamRecovery);
  router.add("PUT", "/v1/me/escrow", putEscrow);
  router.add("GET", "/v1/team/members/{accountId}/escrow", getMemberEscrow);
  router.add("POST", "/v1/team/members/{accountId}/recovery", startMemberRecovery);
  router.add("POST", "/v1/recovery/lookup", lookupRecovery, open);
  router.add("POST", "/v1/recovery/complete", completeRecovery, open);
}

} // namespace zqr::server::routes
