#pragma once
// Reading a vault's item listing ({items, revision}), which for a first sync is megabytes of
// JSON: parsed with simdjson and handed out one record at a time as the same JSON values a parse
// of the whole answer would give, so the whole answer never exists as a tree.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/types.hpp"

namespace zqr::client {

// Calls `each` with every member of the answer's "items" array, in order, and returns the answer's
// integer "revision" (0 when absent or of another type). Text that is not JSON reads as an empty
// answer. The text is consumed: it is released as soon as it is parsed, so it is not held while
// the records are applied (for 50,000 items that is some 90 MB less at the peak).
std::int64_t forEachItemRecord(std::string&& text, const std::function<void(const Json&)>& each);

// Where a listing ends: its "revision" and whether it is a page after which `more` records follow
// (a boolean true "more"; anything else reads as the last page).
struct ListingEnd {
  std::int64_t revision = 0;
  bool more = false;
};

// The item inside a record's `encDetails` under `key` and the tag of "item:{itemId}:details" and
// `version`, as openJson gives it (and failing as it does), parsed in one pass by simdjson where
// it is built; the decryption buffer `scratch` and every parser buffer that held the plaintext
// are wiped before this returns. Text simdjson refuses goes to nlohmann's parser, whose verdict stands.
Json openItemDetails(ByteView key, const Json& envelope, const std::string& itemId, std::int64_t version,
                     SecretBytes& scratch);

// A listing record as the replica keeps it: its JSON text less the `encOverview` the client never reads.
std::string keptRecordText(const Json& record);

// A listing parsed whole and then read a batch of records at a time. Its end is known before the
// first record is handed out, so a caller can ask for the next page while this one is opened.
// The text is consumed as in forEachItemRecord; text that is not JSON reads as an empty answer.
class ItemListingReader {
 public:
  // Members of a record named in `leaveOut` are not converted at all.
  explicit ItemListingReader(std::string&& text, std::vector<std::string_view> leaveOut = {});
  ~ItemListingReader();
  ItemListingReader(const ItemListingReader&) = delete;
  ItemListingReader& operator=(const ItemListingReader&) = delete;

  const ListingEnd& end() const { return end_; }
  // Replaces `batch` with the next records in order (up to `batchSize`, converted on both cores
  // when there are many); false, with `batch` empty, once every record was handed out.
  bool next(std::size_t batchSize, std::vector<Json>& batch);

 private:
  struct Parsed;
  std::unique_ptr<Parsed> parsed_;
  ListingEnd end_;
};

// The same, handing out the records in order in batches of up to `batchSize` (the last may be
// smaller); a large batch's records are converted on both cores. `each` may take the records
// out of the batch. Members of a record named in `leaveOut` are not converted at all (a caller
// that never reads a record's `encOverview` need not pay for it).
ListingEnd forEachItemBatch(std::string&& text, std::size_t batchSize, const std::function<void(std::vector<Json>&)>& each,
                            const std::vector<std::string_view>& leaveOut = {});

}  // namespace zqr::client
