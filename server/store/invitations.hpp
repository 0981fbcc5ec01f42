#pragma once
// Invitations to an organisation: a random token mailed as a link, valid 14 days and
// only for the invited address. Only the token's hash is stored.
#include "auth/server_secret.hpp"
#include "db/database.hpp"

#include <optional>
#include <string>

namespace zqr::server::store {

inline constexpr std::int64_t kInvitationLifetimeMs = 14LL * 24 * 60 * 60 * 1000;

struct Invitation {
  std::string teamId;
  std::string email;
  std::string role;
  std::string invitedBy; // account id
  std::int64_t expiresAt = 0;
};

std::optional<Invitation> findInvitation(db::Connection &db, const std::string &token);
// The invitation a person accepts (at sign-up, or with the account they have): it must exist
// (else 400 "bad_invite"), be unexpired (410 "invite_expired") and be for `email` (400 "bad_invite").
Invitation acceptableInvitation(db::Connection &db, const std::string &token, const std::string &email);

// Makes or renews the invitation of `email` to the organisation; returns the new token
// (a renewed invitation gets a new token, and the old link stops working).
std::string saveInvitation(db::Connection &db, const Invitation &invitation);

// The token of the link mailed to the invited address: the token with a mark only the
// service can make. Signing up with it shows the person read that mail, so their address
// needs no confirmation code; the administrator's copy of the link has no mark.
std::string mailedToken(const auth::ServerSecret &secret, const std::string &token);
struct InvitationToken {
  std::string token;
  bool mailed = false;
};
// Splits a token as sent back (either form) into the invitation's token and whether it was mailed.
InvitationToken readInvitationToken(const auth::ServerSecret &secret, const std::string &text);

// The address of the invitation link the web app opens.
std::string invitationLink(const std::string &origin, const std::string &token, const std::string &email);

} // namespace zqr::server::store
