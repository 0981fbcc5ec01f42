// Share links: a member with the share right stores an item's encrypted copy and lists
// or turns off links; anyone with a link reads it without a session, through routes
// limited per caller address. A link locked to a recipient answers its payload only after
// a code e-mailed to that address. The link's secret never reaches the service.
#include "auth/email_codes.hpp"
#include "clock.hpp"
#include "crypto/encoding.hpp"
#include "http/errors.hpp"
#include "http/json_fields.hpp"
#include "mail/messages.hpp"
#include "routes/common.hpp"
#include "routes/routes.hpp"
#include "services.hpp"
#include "store/accounts.hpp"
#include "store/activity.hpp"
#include "store/permissions.hpp"
#include "store/policies.hpp"
#include "store/share_links.hpp"
#include "store/teams.hpp"
#include "store/vaults.hpp"
#include "support/encoding.hpp"

namespace zqr::server::routes {

using namespace http;

namespace {

// Held in 64 bits because lifetimes are multiplied by it: the longest link, 720 hours, is
// 2,592,000,000 ms, more than a 32-bit int holds.
constexpr std::int64_t kHourMs = 60LL * 60 * 1000;
constexpr std::int64_t kLongestHours = 30 * 24;
constexpr std::int64_t kMostViews = 10000;

// The recipient as the service keeps it: a keyed hash of the trimmed, lower-cased address.
crypto::Bytes recipientHash(Services &services, const std::string &shareId, const std::string &email) {
  // The link id goes into the hash, so one address on two links gives two different values. create
  // and sendCode both come through here, so the stored and the typed address are normalized alike
  // before they are compared.
  return services.secret.derive("share-recipient", shareId + "|" + store::normalizeEmail(email));
}

// Ties a mailed code to one link and one address: verify hashes the code with the address it is
// given, so the right code with another address fails like a wrong code.
std::string codeOwner(const std::string &shareId, const std::string &email) {
  return "share:" + shareId + "|" + store::normalizeEmail(email);
}

[[noreturn]] void linkGone() { notFound("This link no longer works."); }

// The account is passed apart from the link because it differs by caller: revoke names whoever
// turned the link off, while a public opening has no signed-in account and is entered under the
// sharer's.
void recordShareEvent(Context &ctx, const store::ShareLink &link, const std::string &accountId, const char *action) {
  store::recordActivity(ctx.db(), {accountId, link.teamId, action, ctx.ip(), "share", link.id, {}, nullptr});
}

void create(Context &ctx) {
  const Json &body = ctx.body();
  const auto &p = ctx.principal();
  store::ShareLink link;
  link.id = requireId(body, "id");
  link.itemId = requireId(body, "itemId");
  link.payload = requireEnvelope(body, "payload");
  std::int64_t hours = requireInt(body, "expiresInHours");
  if (hours < 1 || hours > kLongestHours) badRequest("bad_field", "expiresInHours must be 1 to 720.");
  // Left out, maxViews stays unset and the range check is skipped; 0 is refused rather than read
  // as unlimited.
  link.maxViews = optionalInt(body, "maxViews");
  if (link.maxViews && (*link.maxViews < 1 || *link.maxViews > kMostViews))
    badRequest("bad_field", "maxViews must be 1 to 10000.");
  std::string email = store::normalizeEmail(optionalString(body, "recipientEmail").value_or(""));
  if (!email.empty() && !store::looksLikeEmail(email))
    badRequest("bad_email", "That doesn’t look like an email address.");

  auto &db = ctx.db();
  db::Transaction tx(db);
  std::optional<std::string> vaultId;
  {
    auto st = db.query("SELECT vault_id FROM items WHERE id = ?1 AND deleted = 0", link.itemId);
    if (st.step()) vaultId = st.text(0);
  }
  if (!vaultId) notFound("This item doesn’t exist.");
  // Asks for no right here so that the next two checks choose the answer: without the view right
  // the item reads as missing, and with view but not share the refusal says so.
  auto vault = store::requireVault(db, p.accountId, *vaultId, 0);
  if (!store::allows(vault.perms, store::kView)) notFound("This item doesn’t exist.");
  if (!store::allows(vault.perms, store::kShare)) forbidden("You can’t share items from this vault.");
  auto policies = store::effectivePolicies(db, p.teamId);
  if (!policies.value("allowShareLinks", true))
    throw HttpError(403, "share_links_off", "Your administrator has turned off share links.");
  // The default of 30 days equals the fixed 720-hour limit, so a policy matters only when it is
  // shorter: at 7 days, 168 hours pass and 169 are refused.
  std::int64_t maxDays = policies.value("shareMaxDays", 30);
  if (hours > maxDays * 24)
    throw HttpError(403, "share_too_long",
                    "Your administrator allows links for at most " + std::to_string(maxDays) +
                        (maxDays == 1 ? " day." : " days."));
  if (email.empty() && policies.value("shareRequireEmail", false))
    throw HttpError(403, "recipient_required", "Your administrator requires a recipient’s email for share links.");

  link.accountId = p.accountId;
  link.teamId = p.teamId;
  link.vaultId = *vaultId;
  // Only the hash goes into the link. Its presence is what makes lookup hold back the payload and
  // lets sendCode and verify go on.
  if (!email.empty()) link.recipientHash = recipientHash(ctx.services(), link.id, email);
  link.createdAt = nowMs();
  link.expiresAt = link.createdAt + hours * kHourMs;
  store::insertShareLink(db, link);
  recordShareEvent(ctx, link, p.accountId, "share.created");
  tx.commit();
  ctx.json(200, {{"expiresAt", isoTime(link.expiresAt)}});
}

// The role alone isn't enough: an administrator whose membership is pending or suspended counts as
// an ordinary member here.
bool activeAdminOf(db::Connection &db, const std::string &teamId, const std::string &accountId) {
  auto member = store::findMember(db, teamId, accountId);
  return member && member->status == "active" && store::isAdminRole(member->role);
}

void list(Context &ctx) {
  const auto &p = ctx.principal();
  auto &db = ctx.db();
  bool everyone = activeAdminOf(db, p.teamId, p.accountId);
  ctx.json(200, {{"shares", store::shareLinkList(db, p.accountId, p.teamId, everyone, nowMs())}});
}

void revoke(Context &ctx) {
  const auto &p = ctx.principal();
  auto &db = ctx.db();
  db::Transaction tx(db);
  auto link = store::findShareLink(db, ctx.param("shareId"));
  // Someone else's link reads like a link nobody made, except to their administrators.
  if (!link || (link->accountId != p.accountId &&
                (link->teamId != p.teamId || !activeAdminOf(db, link->teamId, p.accountId))))
    notFound("This link doesn’t exist.");
  // Turning off a link twice succeeds both times, but only the first call changes the link and
  // adds an activity entry.
  if (!link->revoked) {
    store::revokeShareLink(db, link->id, nowMs());
    recordShareEvent(ctx, *link, p.accountId, "share.revoked");
  }
  tx.commit();
  ctx.noContent();
}

// Every public request counts against the caller's address.
void spendPublicRequest(Context &ctx) {
  if (std::int64_t wait = ctx.services().shareRequestsByIp.take(ctx.db(), ctx.ip(), nowMs()))
    auth::refuseForAWhile("too_many_requests", "Too many requests for shared items.", wait);
}

// Shared entry of the three public handlers. The request is counted before the id is looked at, so
// malformed and unknown ids use up the budget too.
store::ShareLink activeLink(Context &ctx) {
  spendPublicRequest(ctx);
  const std::string &id = ctx.param("shareId");
  if (!isUuid(id)) linkGone();
  auto link = store::findShareLink(ctx.db(), id);
  if (!link || !store::isActive(*link, nowMs()) || !store::sharerMayStillShare(ctx.db(), *link)) linkGone();
  return *link;
}

// Counts the opening and answers the record with its payload; the sharer's rights are checked
// again in the transaction that counts.
void openLink(Context &ctx, store::ShareLink link) {
  auto &db = ctx.db();
  db::Transaction tx(db);
  // Both answers can change after activeLink has looked, for instance through a parallel revoke,
  // so a failure here ends like any dead link and nothing is committed.
  if (!store::sharerMayStillShare(db, link) || !store::countView(db, link.id, nowMs())) linkGone();
  ++link.views;
  recordShareEvent(ctx, link, link.accountId, "share.viewed");
  tx.commit();
  ctx.json(200, store::publicShareRecord(link, true));
}

// A locked link answers its record without the payload and uses up no view; verify has the view
// counted once the code is right.
void lookup(Context &ctx) {
  auto link = activeLink(ctx);
  if (link.recipientHash) {
    ctx.json(200, store::publicShareRecord(link, false));
    return;
  }
  openLink(ctx, std::move(link));
}

// Must run before recipientHash is dereferenced in sendCode, since an open link has none.
void requireLocked(const store::ShareLink &link) {
  if (!link.recipientHash) badRequest("not_locked", "This link opens without an email check.");
}

void sendCode(Context &ctx) {
  auto link = activeLink(ctx);
  requireLocked(link);
  std::string email = store::normalizeEmail(requireString(ctx.body(), "email"));
  if (!store::looksLikeEmail(email)) badRequest("bad_email", "That doesn’t look like an email address.");
  auto guard = ctx.services().shareCodeGuard(ctx.db());
  // Every ask counts, matching or not, so the link's recipient can't be found by trying.
  auth::spendCodeSend(guard, "share:" + link.id);
  if (!crypto::constantTimeEqual(*link.recipientHash, recipientHash(ctx.services(), link.id, email))) {
    ctx.noContent(); // the same answer as a match: who the recipient is stays unsaid
    return;
  }
  std::string code = support::randomDigits6();
  // One row per link: a second ask replaces the code in the first mail, restarts the expiry and
  // sets this code's wrong guesses back to 0.
  ctx.db().execute("INSERT INTO share_codes (share_id, code_hash, attempts, expires_at) VALUES (?1, ?2, 0, ?3) "
                   "ON CONFLICT (share_id) DO UPDATE SET code_hash = excluded.code_hash, attempts = 0, "
                   "expires_at = excluded.expires_at",
                   link.id, auth::hashCode(ctx.services().secret, codeOwner(link.id, email), code),
                   nowMs() + ctx.services().config.emailCodeTtlMs);
  sendMail(ctx, mail::shareCodeMessage(email, code, link.sharerName));
  ctx.noContent();
}

void verify(Context &ctx) {
  auto link = activeLink(ctx);
  requireLocked(link);
  const Json &body = ctx.body();
  std::string email = store::normalizeEmail(requireString(body, "email"));
  std::string code = requireString(body, "code");
  auto guard = ctx.services().shareCodeGuard(ctx.db());
  // Wrong guesses are counted in two places: in the code's row, which a new code resets, and under
  // this key for the link as a whole, which sendCode doesn't reset.
  const std::string budgetKey = "share:" + link.id;
  auth::requireGuessesLeft(guard, budgetKey);
  auto &db = ctx.db();
  {
    db::Transaction tx(db);
    auto st = db.query("SELECT code_hash, attempts, expires_at FROM share_codes WHERE share_id = ?1", link.id);
    if (!st.step()) auth::expiredCode();
    auto stored = st.blob(0);
    std::int64_t attempts = st.int64(1), expires = st.int64(2);
    // The failure paths commit before they throw, because leaving the block uncommitted would undo
    // the delete or the count. Both limits are inclusive: a code expiring exactly now is expired,
    // and with a limit of 5 a row at 5 is refused before the code is compared.
    if (expires <= nowMs() || attempts >= guard.maxAttempts) {
      db.execute("DELETE FROM share_codes WHERE share_id = ?1", link.id);
      tx.commit();
      if (attempts >= guard.maxAttempts) auth::tooManyAttempts();
      auth::expiredCode();
    }
    if (!crypto::constantTimeEqual(stored, auth::hashCode(ctx.services().secret, codeOwner(link.id, email), code))) {
      db.execute("UPDATE share_codes SET attempts = attempts + 1 WHERE share_id = ?1", link.id);
      tx.commit();
      auth::countWrongGuess(guard, budgetKey);
      auth::wrongCode();
    }
    // A right code is spent before the link opens, so it gives one opening. The transaction ends
    // here because openLink starts its own.
    db.execute("DELETE FROM share_codes WHERE share_id = ?1", link.id);
    tx.commit();
  }
  openLink(ctx, std::move(link));
}

} // namespace

// The /v1/s routes run without a session, so their handlers must not rely on ctx.principal(); the
// /v1/shares handlers do.
void addShareLinkRoutes(Router &router) {
  router.add("POST", "/v1/shares", create);
  router.add("GET", "/v1/shares", list);
  router.add("DELETE", "/v1/shares/{shareId}", revoke);
  router.add("GET", "/v1/s/{shareId}", lookup, {.auth = false});
  router.add("POST", "/v1/s/{shareId}/code", sendCode, {.auth = false});
  router.add("POST", "/v1/s/{shareId}/verify", verify, {.auth = false});
}

} // namespace zqr::server::routes
