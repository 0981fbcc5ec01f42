// The item listing read record by record gives exactly what a parse of the whole answer gives:
// the same records in the same order, the same revision, and nothing for text that is not JSON.
#include "client/item_records.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "crypto/encoding.hpp"
#include "crypto/envelope.hpp"
#include "crypto/ids.hpp"
#include "crypto/sodium_init.hpp"

namespace zqr::client {
namespace {

// Checks the item listing readers and the decryption of item details against nlohmann's parser.
// readWhole gives the reference result as a Read, readByRecord gathers what forEachItemRecord
// hands to its callback into the same shape, and the first test compares the two. The tests after
// it call forEachItemBatch and ItemListingReader directly for batch sizes, the end information and
// left-out members, and openItemDetails on text encrypted just before. They share no state, but
// initSodium has to run before the decryption test makes its key.
struct Read {
  std::vector<Json> records;
  std::int64_t revision = 0;
};

// How the answer was read before: one parse of the whole text.
Read readWhole(const std::string& text) {
  // Starts as no records and revision 0, which is therefore the expected result for text that
  // doesn't parse or whose top level isn't an object.
  Read out;
  // With exceptions turned off, a syntax error comes back as a discarded value, so the HTML page,
  // the cut text and the empty string all end at the next check.
  Json answer = Json::parse(text, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) return out;
  // The array check matters because iterating a JSON object yields its values:
  // {"items":{"id":"a"}} would otherwise add "a" as a record.
  if (auto items = answer.find("items"); items != answer.end() && items->is_array())
    for (const auto& r : *items) out.records.push_back(r);
  // Accepts whole numbers of either sign, so -3 is kept, while 5.5, "5" and null leave the
  // revision at 0.
  if (auto rev = answer.find("revision"); rev != answer.end() && rev->is_number_integer())
    out.revision = rev->get<std::int64_t>();
  return out;
}

// Takes the text by value because the reader consumes it; the caller's string stays intact for the
// parse it is compared with.
Read readByRecord(std::string text) {
  Read out;
  // The records arrive through the callback while the call runs, and the revision is its return
  // value.
  out.revision = forEachItemRecord(std::move(text), [&](const Json& r) { out.records.push_back(r); });
  return out;
}

TEST(ItemRecords, ReadOneByOneAsAWholeParseReadsThem) {
  // Several cases hold valid JSON that a listing wouldn't normally contain, such as 7, "text" and
  // null among the items or a key given twice. For these the reference is whatever nlohmann makes
  // of them: "revision":1 followed by "revision":4 reads as 4.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a listing", R"({"items":[{"id":"a","revision":3,"deleted":false,"encDetails":{"v":1,"n":"bg==","c":"Yw=="}},)"
                    R"({"id":"b","encDetails":null,"trashed":true,"trashedAt":"2026-01-02T03:04:05Z"}],"revision":7})"},
      {"no items", R"({"items":[],"revision":0})"},
      {"escapes and unicode", R"({"items":[{"id":"\u00e9\ud83d\ude00\"\\\/\n","t":"caf\u00e9"}],"revision":1})"},
      {"numbers of every kind", R"({"items":[{"id":"n","a":-5,"b":5,"c":1.5,"d":1e3,"e":18446744073709551615,)"
                                R"("f":-9223372036854775808,"g":0.0,"h":-0}],"revision":9223372036854775807})"},
      {"nested values", R"({"items":[{"id":"x","l":[1,[2,[3,{}]],{"k":[]}],"o":{"p":{"q":null}}},7,"text",null]})"},
      {"a repeated key keeps its last value", R"({"items":[{"id":"a","id":"b"}],"revision":1,"revision":4})"},
      {"repeated items keep the last array", R"({"items":[{"id":"a"}],"items":[{"id":"b"},{"id":"c"}]})"},
      {"items of another type", R"({"items":{"id":"a"},"revision":2})"},
      {"a revision of another type", R"({"items":[{"id":"a"}],"revision":"5"})"},
      {"a fractional revision", R"({"items":[],"revision":5.5})"},
      {"a null revision", R"({"items":[],"revision":null})"},
      {"a negative revision", R"({"items":[],"revision":-3})"},
      {"an integer beyond 64 bits", R"({"items":[{"id":"a","big":123456789012345678901234567890}],"revision":2})"},
      {"not an object", R"([{"items":[]}])"},
      {"not JSON", "<html>Bad gateway</html>"},
      {"cut short", R"({"items":[{"id":"a"},{"id":)"},
      {"invalid UTF-8", std::string(R"({"items":[{"id":"a)") + "\xff" + R"("}],"revision":1})"},
      {"empty", ""},
      {"white space around", " \n{\"items\":[{\"id\":\"a\"}],\"revision\":3}\n "},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    Read expected = readWhole(text);
    Read actual = readByRecord(text);
    EXPECT_EQ(actual.revision, expected.revision);
    // Has to stop the test on a mismatch, since the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ(actual.records.size(), expected.records.size());
    for (std::size_t i = 0; i < expected.records.size(); ++i) {
      EXPECT_EQ(actual.records[i], expected.records[i]);
      // Equality alone is too weak here: nlohmann treats the integer 0 and the float 0.0 as equal,
      // but they dump as "0" and "0.0".
      EXPECT_EQ(actual.records[i].dump(), expected.records[i].dump());
    }
  }
}

TEST(ItemRecords, TheTextIsReleasedBeforeTheRecordsAreHandedOut) {
  std::string text = R"({"items":[{"id":"a"},{"id":"b"}],"revision":3})";
  std::vector<std::string> ids;
  bool heldDuringRecords = true;
  forEachItemRecord(std::move(text), [&](const Json& r) {
    // Looks at the caller's own variable after it was moved from. The flag stays true while each
    // call so far has found text in it, and the first call that finds it empty turns it false for
    // good.
    heldDuringRecords = heldDuringRecords && !text.empty();
    ids.push_back(r["id"]);
  });
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(heldDuringRecords);
}

// A large listing is converted on both cores in batches: still every record once, in order.
TEST(ItemRecords, BatchesKeepTheListingsOrder) {
  // The revision stands before the items here, unlike in the other listings, so the result can't
  // depend on the order of the two members.
  std::string text = R"({"revision":9,"items":[)";
  for (int i = 0; i < 1000; ++i) text += (i ? "," : "") + std::string(R"({"id":")") + std::to_string(i) + R"(","n":)" + std::to_string(i) + "}";
  text += "]}";
  // Has to be read before the text is moved into the batch reader below.
  const Read whole = readWhole(text);
  std::vector<std::size_t> sizes;
  std::vector<Json> records;
  const auto end = forEachItemBatch(std::move(text), 300, [&](std::vector<Json>& batch) {
    sizes.push_back(batch.size());
    // The batch is handed over as a mutable reference, so its records can be moved out instead of
    // copied.
    for (auto& r : batch) records.push_back(std::move(r));
  });
  EXPECT_EQ(end.revision, 9);
  EXPECT_FALSE(end.more);
  // 1000 records in batches of 300 make three full ones and a last one of 100.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{300, 300, 300, 100}));
  EXPECT_EQ(records, whole.records);
}

// The reader knows where a page ends before it hands out the first record (so the next page can
// be asked for first), on the fast path and the fall-back alike.
TEST(ItemRecords, AReaderKnowsTheEndBeforeTheFirstRecord) {
  // The texts differ just in the 30-digit integer of the second record, which is what sends the
  // second case down the fall-back path.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"simdjson", R"({"items":[{"id":"a"},{"id":"b"},{"id":"c"}],"more":true,"revision":7})"},
      {"the fall-back", R"({"items":[{"id":"a"},{"id":"b","big":123456789012345678901234567890},{"id":"c"}],"more":true,"revision":7})"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    std::string consumed = text;
    ItemListingReader reader(std::move(consumed));
    // Both values are checked before the first call of next, although "more" and "revision" come
    // after the items in the text.
    EXPECT_EQ(reader.end().revision, 7);
    EXPECT_TRUE(reader.end().more);
    std::vector<Json> batch;
    std::vector<std::string> ids;
    std::vector<std::size_t> sizes;
    // Each call replaces what the batch held: with three records the sizes are 2 and then 1, where
    // appending would give 2 and 3.
    while (reader.next(2, batch)) {
      sizes.push_back(batch.size());
      for (const auto& r : batch) ids.push_back(r["id"]);
    }
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 1}));
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
    // Asking again after the end gives false again, so a caller may repeat the call.
    EXPECT_FALSE(reader.next(2, batch));
  }
}

// Decrypted items are parsed by simdjson, but must read exactly as nlohmann's parser reads them
// (or fail where it fails), and leave nothing of the plaintext in the decryption buffer.
TEST(ItemRecords, OpenedDetailsReadAsNlohmannReadsThem) {
  crypto::initSodium();
  const SecretBytes key = crypto::newSymmetricKey();
  const std::string itemId = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  // 1100 nested arrays go past simdjson's default depth limit of 1024.
  std::string deep;
  for (int i = 0; i < 1100; ++i) deep += "[";
  for (int i = 0; i < 1100; ++i) deep += "]";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"an item", R"({"type":"login","title":"Bank \u00e9 \ud83d\ude00","fields":{"password":"p\"w"},"tags":["a","b"],"fav":true,"trashed":null})"},
      {"numbers", R"({"created":1735689600000,"neg":-5,"zero":0,"float":1.5,"exp":1e2,"big":18446744073709551615,"min":-9223372036854775808})"},
      {"negative zero", R"({"a":-0,"b":-0.0,"c":[0,-0]})"},
      {"beyond 64 bits", R"({"n":123456789012345678901234567890,"m":-99999999999999999999})"},
      {"a repeated key", R"({"title":"first","title":"last"})"},
      {"nested deeper than simdjson goes", deep},
      {"not an object", R"(["x",1,null])"},
  };
  // One buffer serves all the cases, so a short text is also opened after a much longer one: the
  // 12 bytes of the last case follow the 2200 of the nested one.
  SecretBytes scratch;
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    Json envelope;
    // The domain tag binds the ciphertext to the item id, the purpose "details" and key version 3.
    // openItemDetails gets the id and version as arguments and has to arrive at the same tag, or
    // decryption fails.
    crypto::to_json(envelope, crypto::encryptBytes(key, crypto::encodeText(text), crypto::domainTag("item:" + itemId + ":details", 3)));
    const Json expected = Json::parse(text);
    const Json actual = openItemDetails(key, envelope, itemId, 3, scratch);
    EXPECT_EQ(actual, expected);
    // Minus zero equals zero under ==, so it takes the dumped text to tell -0.0 from 0.0.
    EXPECT_EQ(actual.dump(), expected.dump());
    EXPECT_TRUE(std::all_of(scratch.begin(), scratch.end(), [](std::uint8_t b) { return b == 0; }));
  }
  // An object cut short, a byte that isn't UTF-8, no text at all, and text after a complete
  // object. Each one decrypts properly, so the error has to come from parsing and be the type
  // nlohmann throws.
  for (const std::string& bad : {std::string("{\"a\":"), std::string("{\"a\":\"\xff\"}"), std::string(""), std::string("{} x")}) {
    Json envelope;
    crypto::to_json(envelope, crypto::encryptBytes(key, crypto::encodeText(bad), crypto::domainTag("item:" + itemId + ":details", 3)));
    EXPECT_THROW(openItemDetails(key, envelope, itemId, 3, scratch), Json::parse_error) << bad;
  }
  Json envelope;
  // The plaintext is valid JSON, so the failure can come from the tag alone: sealed for version 2,
  // opened as version 3.
  crypto::to_json(envelope, crypto::encryptBytes(key, crypto::encodeText("{}"), crypto::domainTag("item:" + itemId + ":details", 2)));
  EXPECT_THROW(openItemDetails(key, envelope, itemId, 3, scratch), crypto::DecryptError);  // another key version's tag
}

TEST(ItemRecords, MembersLeftOutAreMissingFromEveryRecordAndNothingElseIs) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"simdjson", R"({"items":[{"id":"a","encOverview":{"v":1,"n":"bg==","c":"Yw=="},"encDetails":{"v":1}},)"
                   R"({"id":"b","encOverview":null},7,{"encOverview":1,"encOverview":2,"x":[{"encOverview":3}]}],"revision":2})"},
      {"the fall-back", R"({"items":[{"id":"a","encOverview":{"v":1},"big":123456789012345678901234567890},)"
                        R"({"id":"b","encOverview":null},7,{"x":[{"encOverview":3}]}],"revision":2})"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    Read expected = readWhole(text);
    // Builds the expectation by erasing the top-level member after parsing. The nested
    // {"encOverview":3} stays, a repeated key is already a single member by then, and the bare 7
    // is skipped because erasing by key throws on a value that isn't an object.
    for (auto& r : expected.records)
      if (r.is_object()) r.erase("encOverview");
    std::vector<Json> records;
    // Four records in batches of two, so the member has to be left out in later batches as well as
    // in the first.
    const auto end = forEachItemBatch(
        std::string(text), 2, [&](std::vector<Json>& batch) { records.insert(records.end(), batch.begin(), batch.end()); },
        {"encOverview"});
    EXPECT_EQ(end.revision, 2);
    EXPECT_EQ(records, expected.records);
  }
}

// A page of a limited listing says whether more follow; only a boolean true counts, on both the
// fast path and the fall-back for text simdjson refuses.
TEST(ItemRecords, APageSaysWhetherMoreRecordsFollow) {
  // The expected values are written out here because Read has no field for "more". Text that isn't
  // JSON counts as a last page at revision 0.
  const std::vector<std::tuple<const char*, std::string, bool, std::int64_t>> cases = {
      {"more", R"({"items":[{"id":"a"}],"more":true,"revision":4})", true, 4},
      {"the last page", R"({"items":[{"id":"a"}],"more":false,"revision":4})", false, 4},
      {"a service that does not page", R"({"items":[{"id":"a"}],"revision":4})", false, 4},
      {"more of another type", R"({"items":[],"more":"yes","revision":4})", false, 4},
      {"more as a number", R"({"items":[],"more":1,"revision":4})", false, 4},
      {"a repeated more keeps its last value", R"({"items":[],"more":true,"more":false,"revision":4})", false, 4},
      {"read by the fall-back", R"({"items":[{"big":123456789012345678901234567890}],"more":true,"revision":2})", true, 2},
      {"not JSON", "<html>Bad gateway</html>", false, 0},
  };
  for (const auto& [name, text, more, revision] : cases) {
    SCOPED_TRACE(name);
    // The records are ignored; what counts is the end information returned once the batches are
    // done.
    const auto end = forEachItemBatch(std::string(text), 16, [](std::vector<Json>&) {});
    EXPECT_EQ(end.more, more);
    EXPECT_EQ(end.revision, revision);
  }
}

}  // namespace
}  // namespace zqr::client
