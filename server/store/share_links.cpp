/*
 * Stores share links and decides whether one still opens. Both readers build their rows with the
 * same column list and row reader, so a link arrives with its sharer's current name. Two separate
 * tests apply: the link's own state (turned off, expired, views used up) and the sharer's present
 * rights to the item. The sharer's list joins both, while countView repeats only the first inside
 * its UPDATE, so the rights have to be asked for separately before an opening is counted.
 */
#include "store/share_links.hpp"

#include "clock.hpp"
#include "http/errors.hpp"
#include "store/permissions.hpp"
#include "store/policies.hpp"

namespace zqr::server::store {

namespace {
// readLink picks these columns by position, so the two change together. The LEFT JOIN keeps a link
// whose account row is gone, with an empty sharer name.
constexpr const char *kColumns =
    "SELECT l.id, l.account_id, l.team_id, l.vault_id, l.item_id, l.payload, l.recipient_hash, l.created_at, "
    "l.expires_at, l.max_views, l.views, l.revoked_at IS NOT NULL, COALESCE(a.name, '') "
    "FROM share_links l LEFT JOIN accounts a ON a.id = l.account_id ";

ShareLink readLink(db::Statement &st) {
  ShareLink link;
  link.id = st.text(0);
  link.accountId = st.text(1);
  link.teamId = st.text(2);
  link.vaultId = st.text(3);
  link.itemId = st.text(4);
  link.payload = nlohmann::json::parse(st.text(5));
  // A NULL hash leaves the link unlocked, and a NULL max_views below leaves it without a view
  // limit.
  if (!st.isNull(6)) link.recipientHash = st.blob(6);
  link.createdAt = st.int64(7);
  link.expiresAt = st.int64(8);
  if (!st.isNull(9)) link.maxViews = st.int64(9);
  link.views = st.int64(10);
  link.revoked = st.boolean(11);
  link.sharerName = st.text(12);
  return link;
}
} // namespace

void insertShareLink(db::Connection &db, const ShareLink &link) {
  {
    auto st = db.query("SELECT 1 FROM share_links WHERE id = ?1", link.id);
    if (st.step()) throw http::HttpError(409, "share_exists", "A link with this id already exists.");
  }
  // The view count starts at 0 whatever link.views says, and revoked_at stays unset.
  db.execute("INSERT INTO share_links (id, account_id, team_id, vault_id, item_id, payload, recipient_hash, "
             "created_at, expires_at, max_views, views) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 0)",
             link.id, link.accountId, link.teamId, link.vaultId, link.itemId, link.payload.dump(), link.recipientHash,
             link.createdAt, link.expiresAt, link.maxViews);
}

std::optional<ShareLink> findShareLink(db::Connection &db, const std::string &id) {
  auto st = db.query(std::string(kColumns) + "WHERE l.id = ?1", id);
  if (!st.step()) return std::nullopt;
  return readLink(st);
}

// Expiry is exclusive: a link with expiresAt 1000 is already closed at now = 1000. With maxViews 3
// it opens at 2 views and not at 3.
bool isActive(const ShareLink &link, std::int64_t now) {
  return !link.revoked && link.expiresAt > now && (!link.maxViews || link.views < *link.maxViews);
}

bool sharerMayStillShare(db::Connection &db, const ShareLink &link) {
  // Rights are looked up in the item's present vault, not in link.vaultId, so a moved item is
  // judged by where it is now. Comparing the masked bits with the whole mask demands both rights,
  // not just one.
  auto st = db.query("SELECT 1 FROM items i "
                     "JOIN vault_access va ON va.vault_id = i.vault_id AND va.account_id = ?2 "
                     "JOIN team_members m ON m.account_id = ?2 JOIN accounts a ON a.id = ?2 "
                     "WHERE i.id = ?1 AND i.deleted = 0 AND i.trashed = 0 AND a.closed_at IS NULL "
                     "AND m.team_id = ?3 AND m.status <> 'suspended' AND (va.perms & ?4) = ?4",
                     link.itemId, link.accountId, link.teamId, std::int64_t{kView | kShare});
  if (!st.step()) return false;
  // A policy that was never set counts as allowed.
  return effectivePolicies(db, link.teamId).value("allowShareLinks", true);
}

// The WHERE clause mirrors isActive and must change with it; one changed row means the view was
// granted.
bool countView(db::Connection &db, const std::string &id, std::int64_t now) {
  return db.execute("UPDATE share_links SET views = views + 1 WHERE id = ?1 AND revoked_at IS NULL AND "
                    "expires_at > ?2 AND (max_views IS NULL OR views < max_views)",
                    id, now) == 1;
}

nlohmann::json shareLinkList(db::Connection &db, const std::string &accountId, const std::string &teamId,
                             bool everyone, std::int64_t now) {
  auto list = nlohmann::json::array();
  auto st = everyone ? db.query(std::string(kColumns) + "WHERE l.team_id = ?1 ORDER BY l.created_at DESC, l.id", teamId)
                     : db.query(std::string(kColumns) + "WHERE l.account_id = ?1 ORDER BY l.created_at DESC, l.id",
                                accountId);
  while (st.step()) {
    ShareLink link = readLink(st);
    // The rights query runs only for links that isActive accepts.
    nlohmann::json entry = {{"id", link.id},
                            {"itemId", link.itemId},
                            {"createdBy", {{"id", link.accountId}, {"name", link.sharerName}}},
                            {"active", isActive(link, now) && sharerMayStillShare(db, link)},
                            {"expiresAt", isoTime(link.expiresAt)},
                            {"views", link.views},
                            {"locked", link.recipientHash.has_value()}};
    if (link.maxViews) entry["maxViews"] = *link.maxViews;
    list.push_back(std::move(entry));
  }
  return list;
}

void revokeShareLink(db::Connection &db, const std::string &id, std::int64_t now) {
  // The NULL test keeps the time of the first revocation.
  db.execute("UPDATE share_links SET revoked_at = ?2 WHERE id = ?1 AND revoked_at IS NULL", id, now);
  db.execute("DELETE FROM share_codes WHERE share_id = ?1", id);
}

nlohmann::json publicShareRecord(const ShareLink &link, bool withPayload) {
  nlohmann::json record = {{"locked", link.recipientHash.has_value()},
                           {"sharedBy", link.sharerName},
                           {"expiresAt", isoTime(link.expiresAt)},
                           {"viewsLeft", nullptr}};
  // Clamped at zero; viewsLeft stays null for a link without a limit.
  if (link.maxViews) record["viewsLeft"] = std::max<std::int64_t>(0, *link.maxViews - link.views);
  if (withPayload) record["payload"] = link.payload;
  return record;
}

} // namespace zqr::server::store
