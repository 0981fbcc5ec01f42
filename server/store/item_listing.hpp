#pragma once
// The answer of an item sync ({items, revision}) written as JSON text a page of rows at
// a time, so a large vault can be streamed while it is read. Envelopes are copied as
// stored instead of being parsed and written again.
#include "db/database.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zqr::server::store {

// How much an item sync will send: the records and about how many bytes of JSON.
struct ListingSize {
  std::int64_t count = 0;
  std::size_t bytes = 0;
};

class ItemListing {
public:
  // Items of the vault with since < revision ≤ upTo, oldest change first; the answer's
  // `revision` is upTo. With `more` set the answer also says whether records after upTo
  // remain (a page of a listing asked for with a limit). Without `overviews` the records
  // leave out `encOverview` (a caller that never reads it need not receive it).
  ItemListing(std::string vaultId, std::int64_t since, std::int64_t upTo, std::int64_t pageSize,
              std::optional<bool> more = std::nullopt, bool overviews = true);

  ListingSize size(db::Connection &db) const;

  // Appends the next part of the answer (the opening, then one page of records, then
  // the closing) to `out`; false once the answer is complete. Each page is its own
  // query, so no connection or read transaction is held between pages.
  bool next(db::Connection &db, std::string &out);

private:
  std::string vaultId_;
  std::int64_t cursor_;
  std::int64_t upTo_;
  std::int64_t pageSize_;
  std::optional<bool> more_;
  bool overviews_;
  bool started_ = false;
  bool finished_ = false;
  bool first_ = true;
};

// The revision of the `limit`-th record after `since` (up to `upTo`) when more records
// follow it: where a page of at most `limit` records ends. Nothing when the rest fits.
std::optional<std::int64_t> pageEnd(db::Connection &db, const std::string &vaultId, std::int64_t since,
                                    std::int64_t upTo, std::int64_t limit);

// Appends the item record (as itemRecord in store/items.hpp makes it, keys in the same
// order) of a row selected with kItemColumns; without `overview`, less its `encOverview`.
void appendItemRecordJson(const db::Statement &row, std::string &out, bool overview = true);

} // namespace zqr::server::store
