#pragma once
// Pieces several route files share: reading and trusting device records, credential sets,
// checking SRP proofs, sending mail.
#include "crypto/bytes.hpp"
#include "db/database.hpp"
#include "http/context.hpp"
#include "http/router.hpp"
#include "mail/mailer.hpp"

#include <nlohmann/json.hpp>
#include <string>

namespace zqr::server::routes {

using Json = nlohmann::json;

// The device record sent at sign-up, sign-in and device confirmation.
struct DeviceInput {
  std::string id;
  std::string secret;
  std::string name;
  std::string platform;
};
DeviceInput readDevice(const Json &body);

// Device ids are global: one installation keeps one id and secret for every account.
enum class DeviceState { Unknown, Matches, Mismatch };
DeviceState deviceState(db::Connection &db, const DeviceInput &device);
// Records the device as trusted for the account (and known to the service).
void trustDevice(db::Connection &db, const std::string &accountId, const DeviceInput &device);
[[noreturn]] void badDevice();

// What a sign-up, password change or e-mail change sets: {kdf, srpSalt, srpVerifier,
// privBundle}. Texts are stored as sent; the verifier as its 512 bytes.
struct Credentials {
  Json kdf;
  std::string srpSalt;
  crypto::Bytes verifier;
  Json privBundle;
};
Credentials readCredentials(const Json &body);

// Checks the SRP proof record {challengeId, A, M1} made against the account's current
// verifier; returns M2 as base64. A wrong proof answers 401 "bad_credentials".
std::string checkProof(http::Context &ctx, const Json &proof, const std::string &accountId);

// Sends the message; a failure answers 503 "mail_failed" (the code is useless unsent).
void sendMail(http::Context &ctx, const mail::Message &msg);

// A display text from outside: trimmed, control characters dropped, cut to `max` bytes
// on a character boundary.
std::string cleanText(const std::string &text, std::size_t max);

[[noreturn]] void badCredentials();

// Route guards (checked again before an idempotent repeat is answered): the caller
// still has the vault with these permission bits / is still an active administrator.
http::Handler vaultGuard(std::int64_t required);
http::Handler adminGuard();

// Turns Travel Mode on or off for a member (the caller or, for an administrator, anyone
// in the organisation); turning it on needs the `allowTravelMode` policy (else 403
// "travel_not_allowed"). Records "travel.on" / "travel.off".
void setTravel(http::Context &ctx, const std::string &teamId, const std::string &accountId, bool on);

// Creating or sharing a shared vault: an active owner or administrator of a family or
// team (else 403).
void requireSharingAdmin(db::Connection &db, const http::Principal &p);

} // namespace zqr::server::routes
