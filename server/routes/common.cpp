/*
 * Reads and checks what clients send about devices and credentials, verifies SRP proofs, and
 * supplies guards and mail sending to the route handlers. The readers return plain values and
 * store nothing; a handler verifies the proof and then does its own writes. Problems leave as HTTP
 * errors thrown from here, so a caller that gets a value back can go on without testing it, except
 * for deviceState, whose result the caller must act on.
 */
#include "routes/common.hpp"

#include "auth/tokens.hpp"
#include "clock.hpp"
#include "crypto/encoding.hpp"
#include "crypto/utf8_prefix.hpp"
#include "http/errors.hpp"
#include "services.hpp"
#include "store/activity.hpp"
#include "store/policies.hpp"
#include "store/teams.hpp"
#include "store/vaults.hpp"

#include <cstdio>

namespace zqr::server::routes {

using namespace http;

namespace {
// 4096 bits, the exact length required of a verifier.
constexpr std::size_t kSrpValueBytes = 512;
constexpr std::size_t kSaltBytes = 16;
} // namespace

// checkProof uses this both for a challenge that belongs to another account and for a failed
// proof, so the answer does not reveal which it was.
void badCredentials() {
  throw HttpError(401, "bad_credentials",
                  "The email address, master password or account key isn’t right. Check them and try again.");
}

std::string cleanText(const std::string &text, std::size_t max) {
  std::string out;
  // The unsigned type matters: bytes of multi-byte UTF-8 characters are 0x80 and above, and as
  // signed values they would fall below 0x20 and be dropped.
  for (unsigned char c : text)
    if (c >= 0x20 && c != 0x7f) out += static_cast<char>(c);
  std::size_t b = out.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  // With "  Ann " the first kept index is 2 and the last is 4, so 4 - 2 + 1 = 3 bytes remain:
  // "Ann".
  out = out.substr(b, out.find_last_not_of(' ') - b + 1);
  return std::string(crypto::utf8Prefix(out, max));
}

DeviceInput readDevice(const Json &body) {
  const Json &device = requireObject(body, "device");
  DeviceInput d;
  d.id = requireString(device, "id");
  d.secret = requireString(device, "secret");
  d.name = cleanText(optionalString(device, "name").value_or(""), 100);
  d.platform = cleanText(optionalString(device, "platform").value_or(""), 40);
  if (!isUuid(d.id)) badField("device.id");
  // Counted in bytes, with 16 and 200 both accepted.
  if (d.secret.size() < 16 || d.secret.size() > 200) badField("device.secret");
  // Covers a name that was absent as well as one that cleaning left empty; an empty platform is
  // kept as it is.
  if (d.name.empty()) d.name = "Unnamed device";
  return d;
}

[[noreturn]] void badDevice() {
  throw HttpError(409, "bad_device", "This device’s identity doesn’t match the one we know. Sign in again.");
}

// Compares hashes, as the table holds no plain secret. Unknown means the id has no row yet, which
// is different from an id presented with the wrong secret.
DeviceState deviceState(db::Connection &db, const DeviceInput &device) {
  auto st = db.query("SELECT secret_hash FROM devices WHERE id = ?1", device.id);
  if (!st.step()) return DeviceState::Unknown;
  return crypto::constantTimeEqual(st.blob(0), auth::hashToken(device.secret)) ? DeviceState::Matches
                                                                                : DeviceState::Mismatch;
}

void trustDevice(db::Connection &db, const std::string &accountId, const DeviceInput &device) {
  std::int64_t now = nowMs();
  // A known device keeps its first secret hash, and a different secret is not reported here;
  // callers need deviceState to detect that.
  db.execute("INSERT INTO devices (id, secret_hash, created_at) VALUES (?1, ?2, ?3) ON CONFLICT (id) DO NOTHING",
             device.id, auth::hashToken(device.secret), now);
  // A repeat refreshes name, platform and last_seen_at and sets trusted again, while created_at
  // stays that of the first time.
  db.execute("INSERT INTO account_devices (account_id, device_id, name, platform, trusted, created_at, last_seen_at) "
             "VALUES (?1, ?2, ?3, ?4, 1, ?5, ?5) "
             "ON CONFLICT (account_id, device_id) DO UPDATE SET name = excluded.name, platform = excluded.platform, "
             "trusted = 1, last_seen_at = excluded.last_seen_at",
             accountId, device.id, device.name, device.platform, now);
}

Credentials readCredentials(const Json &body) {
  Credentials c;
  const Json &kdf = requireObject(body, "kdf");
  std::string alg = requireString(kdf, "alg");
  std::int64_t ops = requireInt(kdf, "opslimit");
  std::int64_t mem = requireInt(kdf, "memlimit");
  auto salt = requireBase64(kdf, "salt");
  // Argon2id's own bounds; anything outside them could never be derived again.
  if (alg.empty() || alg.size() > 32) badField("kdf.alg");
  if (ops < 1 || ops > 64) badField("kdf.opslimit");
  // From 8 KiB to 4 GiB inclusive. The LL is needed because 4 << 30 does not fit a 32-bit int.
  if (mem < 8192 || mem > (4LL << 30)) badField("kdf.memlimit");
  if (salt.size() != kSaltBytes) badField("kdf.salt");
  // Rebuilt from the four checked fields, so anything extra the client put into kdf is not stored.
  c.kdf = {{"alg", alg}, {"opslimit", ops}, {"memlimit", mem}, {"salt", kdf.at("salt").get<std::string>()}};

  auto srpSalt = requireBase64(body, "srpSalt");
  if (srpSalt.size() != kSaltBytes) badField("srpSalt");
  // The decoded salt served only for the length check; the base64 text is what is kept, whereas
  // the verifier is kept as bytes.
  c.srpSalt = body.at("srpSalt").get<std::string>();
  c.verifier = requireBase64(body, "srpVerifier");
  if (c.verifier.size() != kSrpValueBytes) badField("srpVerifier");
  c.privBundle = requireEnvelope(body, "privBundle");
  return c;
}

std::string checkProof(Context &ctx, const Json &proof, const std::string &accountId) {
  if (!proof.is_object()) badField("proof");
  std::string challengeId = requireString(proof, "challengeId");
  auto A = requireBase64(proof, "A");
  auto M1 = requireBase64(proof, "M1");
  auto challenge = ctx.services().challenges.take(ctx.db(), challengeId);
  if (!challenge) throw HttpError(400, "challenge_expired", "This took too long. Try again.");
  // A challenge made for another address (or for none) can never prove this account.
  if (challenge->accountId != accountId) badCredentials();
  // Stays empty both when verify returns nothing and when it throws, so the two cases end in the
  // same refusal.
  std::optional<crypto::Bytes> M2;
  try {
    M2 = challenge->srp->verify(A, M1);
  } catch (const std::exception &) {
    // A ≡ 0 mod N or u = 0: a forged value, refused like a wrong proof.
  }
  if (!M2) badCredentials();
  return crypto::toBase64(*M2);
}

Handler vaultGuard(std::int64_t required) {
  return [required](Context &ctx) {
    // Reads the path parameter vaultId, so the guard fits only routes whose pattern contains it.
    store::requireVault(ctx.db(), ctx.principal().accountId, ctx.param("vaultId"), required);
  };
}

Handler adminGuard() {
  return [](Context &ctx) { store::requireAdmin(ctx.db(), ctx.principal().accountId); };
}

void requireSharingAdmin(db::Connection &db, const Principal &p) {
  // Runs before the plan check, so someone who is not an administrator is refused without learning
  // about the plan.
  store::requireAdmin(db, p.accountId);
  if (!store::hasMembers(store::teamPlan(db, p.teamId))) forbidden("Shared vaults need a family or team plan.");
}

void setTravel(Context &ctx, const std::string &teamId, const std::string &accountId, bool on) {
  auto &db = ctx.db();
  // The policy is consulted only for turning on, so a member can still leave Travel Mode after it
  // was forbidden. A missing policy counts as allowed. Whether the caller may change this member
  // must be settled before the call.
  if (on && !store::effectivePolicies(db, teamId).value("allowTravelMode", true))
    throw HttpError(403, "travel_not_allowed", "Your organisation doesn’t allow Travel Mode.");
  db.execute("UPDATE team_members SET travel = ?3 WHERE team_id = ?1 AND account_id = ?2", teamId, accountId, on);
  const auto &p = ctx.principal();
  // The caller is recorded as acting and accountId as the one affected; they differ when an
  // administrator switches it for a member.
  store::recordActivity(db, {p.accountId, teamId, on ? "travel.on" : "travel.off", ctx.ip(), "account", accountId});
}

void sendMail(Context &ctx, const mail::Message &msg) {
  try {
    ctx.services().mailer->send(msg);
  } catch (const std::exception &e) {
    // The cause goes to the log only; the client gets a general text.
    std::fprintf(stderr, "mail not sent: %s\n", e.what());
    throw HttpError(503, "mail_failed", "We couldn’t send the email. Try again in a moment.");
  }
}

} // namespace zqr::server::routes
