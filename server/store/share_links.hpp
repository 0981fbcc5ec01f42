#pragma once
// Share links as the service keeps them: an encrypted copy of one item that anyone with
// the link can fetch until it expires, runs out of views or is turned off. A link locked
// to a recipient keeps only a keyed hash of the address.
#include "db/database.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zqr::server::store {

struct ShareLink {
  std::string id;
  std::string accountId;
  std::string teamId;
  std::string vaultId;
  std::string itemId;
  nlohmann::json payload;
  std::optional<std::vector<std::uint8_t>> recipientHash; // set: the link is locked
  std::int64_t createdAt = 0;
  std::int64_t expiresAt = 0;
  std::optional<std::int64_t> maxViews;
  std::int64_t views = 0;
  bool revoked = false;
  std::string sharerName; // read with the link
};

// Stores a new link; 409 "share_exists" when the id is taken.
void insertShareLink(db::Connection &db, const ShareLink &link);

std::optional<ShareLink> findShareLink(db::Connection &db, const std::string &id);

// Still opens: not turned off, not expired, views left.
bool isActive(const ShareLink &link, std::int64_t now);

// The rights the link was made with still hold: its item exists and is not in the trash, its
// sharer is still in the organisation, not suspended, and may still view and share the item,
// and the organisation still allows share links. Checked at every read, so taking any of
// these away turns the link off at once.
bool sharerMayStillShare(db::Connection &db, const ShareLink &link);

// Counts one opening if the link is still active, in one statement (two visitors can't
// both take the last view); false when it is gone.
bool countView(db::Connection &db, const std::string &id, std::int64_t now);

// The links of the sharer's list: the caller's own, or with `everyone` every link of the
// organisation. Newest first; `active` also needs sharerMayStillShare.
nlohmann::json shareLinkList(db::Connection &db, const std::string &accountId, const std::string &teamId,
                             bool everyone, std::int64_t now);

// Turns the link off for good (a repeat changes nothing).
void revokeShareLink(db::Connection &db, const std::string &id, std::int64_t now);

// The record a visitor reads: {locked, sharedBy, expiresAt, viewsLeft[, payload]}.
nlohmann::json publicShareRecord(const ShareLink &link, bool withPayload);

} // namespace zqr::server::store
