#include "store/item_listing.hpp"

#include "clock.hpp"
#include "store/items.hpp"

#include <nlohmann/json.hpp>

namespace zqr::server::store {

namespace {
// Everything of a record but its two envelopes, in bytes: keys, ids, times, numbers.
constexpr std::size_t kRecordOverhead = 330;

void appendString(std::string &out, const std::string &text) { out += nlohmann::json(text).dump(); }
} // namespace

void appendItemRecordJson(const db::Statement &row, std::string &out, bool overview) {
  bool trashed = row.boolean(7);
  // Keys in the order nlohmann::json writes them (sorted), so both forms are the same bytes.
  out += "{\"deleted\":";
  out += row.boolean(3) ? "true" : "false";
  out += ",\"encDetails\":";
  out += row.isNull(5) ? "null" : row.text(5);
  if (overview) {
    out += ",\"encOverview\":";
    out += row.isNull(4) ? "null" : row.text(4);
  }
  out += ",\"id\":";
  appendString(out, row.text(0));
  out += ",\"keyVersion\":";
  out += std::to_string(row.int64(6));
  out += ",\"revision\":";
  out += std::to_string(row.int64(2));
  out += ",\"trashed\":";
  out += trashed ? "true" : "false";
  out += ",\"trashedAt\":";
  if (trashed && !row.isNull(8))
    appendString(out, isoTime(row.int64(8)));
  else
    out += "null";
  out += ",\"updatedAt\":";
  appendString(out, isoTime(row.int64(9)));
  out += ",\"updatedBy\":";
  appendString(out, row.text(10));
  out += ",\"vaultId\":";
  appendString(out, row.text(1));
  out += '}';
}

ItemListing::ItemListing(std::string vaultId, std::int64_t since, std::int64_t upTo, std::int64_t pageSize,
                         std::optional<bool> more, bool overviews)
    : vaultId_(std::move(vaultId)), cursor_(since), upTo_(upTo), pageSize_(pageSize), more_(more),
      overviews_(overviews) {}

std::optional<std::int64_t> pageEnd(db::Connection &db, const std::string &vaultId, std::int64_t since,
                                    std::int64_t upTo, std::int64_t limit) {
  // The limit-th record and the one after it, if any: a second row means the page is not the last.
  auto st = db.query("SELECT revision FROM items WHERE vault_id = ?1 AND revision > ?2 AND revision <= ?3 "
                     "ORDER BY revision LIMIT 2 OFFSET ?4",
                     vaultId, since, upTo, limit - 1);
  if (!st.step()) return std::nullopt;
  std::int64_t last = st.int64(0);
  if (!st.step()) return std::nullopt;
  return last;
}

ListingSize ItemListing::size(db::Connection &db) const {
  auto st = db.query(std::string("SELECT COUNT(*), COALESCE(SUM(") +
                         (overviews_ ? "LENGTH(enc_overview) + " : "") +
                         "LENGTH(enc_details)), 0) FROM items WHERE vault_id = ?1 AND revision > ?2 AND revision <= ?3",
                     vaultId_, cursor_, upTo_);
  st.step();
  ListingSize size;
  size.count = st.int64(0);
  size.bytes = static_cast<std::size_t>(st.int64(1)) + static_cast<std::size_t>(size.count) * kRecordOverhead;
  return size;
}

bool ItemListing::next(db::Connection &db, std::string &out) {
  if (!started_) {
    started_ = true;
    out += "{\"items\":[";
  }
  if (finished_) return false;
  std::int64_t rows = 0;
  {
    // Revisions are unique within a vault, so "after the last one sent" pages without
    // skipping or repeating. A record rewritten meanwhile moves above upTo and reaches
    // the caller in its next sync, which starts at upTo.
    auto st = db.query(std::string("SELECT ") + kItemColumns +
                           " FROM items WHERE vault_id = ?1 AND revision > ?2 AND revision <= ?3 "
                           "ORDER BY revision LIMIT ?4",
                       vaultId_, cursor_, upTo_, pageSize_);
    while (st.step()) {
      if (!first_) out += ',';
      first_ = false;
      appendItemRecordJson(st, out, overviews_);
      cursor_ = st.int64(2);
      ++rows;
    }
  }
  if (rows < pageSize_) {
    finished_ = true;
    out += ']';
    if (more_) out += *more_ ? ",\"more\":true" : ",\"more\":false";
    out += ",\"revision\":";
    out += std::to_string(upTo_);
    out += '}';
    return false;
  }
  return true;
}

} // namespace zqr::server::store
