#include "client/item_records.hpp"

// The native build reads listings with simdjson; the web build, which has no simdjson for its
// target, with nlohmann-json's own parser (readWhole), which gives the same records.
#ifdef ZQR_HAVE_SIMDJSON
#include <simdjson.h>
#endif

#include <algorithm>

#include "crypto/envelope.hpp"
#include "crypto/ids.hpp"
#include "runtime/split_work.hpp"

namespace zqr::client {
namespace {

#ifdef ZQR_HAVE_SIMDJSON
// One simdjson value as nlohmann's parser would have made it (non-negative integers unsigned,
// a repeated key keeping its last value).
Json toJson(simdjson::dom::element value) {
  using Type = simdjson::dom::element_type;
  switch (value.type()) {
    case Type::ARRAY: {
      Json out = Json::array();
      simdjson::dom::array children;
      if (value.get_array().get(children) == simdjson::SUCCESS)
        for (auto child : children) out.push_back(toJson(child));
      return out;
    }
    case Type::OBJECT: {
      Json out = Json::object();
      simdjson::dom::object fields;
      if (value.get_object().get(fields) == simdjson::SUCCESS)
        for (auto field : fields) out[std::string(field.key)] = toJson(field.value);
      return out;
    }
    case Type::INT64: {
      const std::int64_t n = value.get_int64().value_unsafe();
      return n >= 0 ? Json(static_cast<std::uint64_t>(n)) : Json(n);
    }
    case Type::UINT64: return Json(value.get_uint64().value_unsafe());
    case Type::DOUBLE: return Json(value.get_double().value_unsafe());
    case Type::STRING: return Json(std::string(value.get_string().value_unsafe()));
    case Type::BOOL: return Json(value.get_bool().value_unsafe());
    case Type::NULL_VALUE: break;
  }
  return Json();
}

// One parser per thread for decrypted items. Its buffers are sized here, so the parts that held
// a text are known and wiped after it.
struct SecretParser {
  simdjson::dom::parser parser;
  std::size_t capacity = 0;

  void wipeAfter(std::size_t length) {
    auto& doc = parser.doc;
    // What a text of `length` bytes can have written: as simdjson sizes the buffers for it.
    const std::size_t strings = std::min(SIMDJSON_ROUNDUP_N(5 * length / 3 + simdjson::SIMDJSON_PADDING, 64),
                                         SIMDJSON_ROUNDUP_N(5 * capacity / 3 + simdjson::SIMDJSON_PADDING, 64));
    const std::size_t words = std::min(SIMDJSON_ROUNDUP_N(length + 3, 64), SIMDJSON_ROUNDUP_N(capacity + 3, 64));
    if (doc.string_buf) crypto::wipeMemory(doc.string_buf.get(), strings);
    if (doc.tape) crypto::wipeMemory(doc.tape.get(), words * sizeof(std::uint64_t));
  }
};

// A record (a member of "items") without the members in `leaveOut`.
Json recordToJson(simdjson::dom::element value, const std::vector<std::string_view>& leaveOut) {
  simdjson::dom::object fields;
  if (leaveOut.empty() || value.get_object().get(fields) != simdjson::SUCCESS) return toJson(value);
  Json out = Json::object();
  for (auto field : fields)
    if (std::find(leaveOut.begin(), leaveOut.end(), field.key) == leaveOut.end())
      out[std::string(field.key)] = toJson(field.value);
  return out;
}
#endif

}  // namespace

std::string keptRecordText(const Json& record) {
  if (!record.contains("encOverview")) return record.dump();
  Json copy = record;
  copy.erase("encOverview");
  return copy.dump();
}

Json openItemDetails(ByteView key, const Json& envelope, const std::string& itemId, std::int64_t version,
                     SecretBytes& scratch) {
  auto sealed = crypto::envelopeFromJson(envelope);
  const auto tag = crypto::domainTag("item:" + itemId + ":details", static_cast<std::uint64_t>(version));
  struct WipeAfter {
    SecretBytes& buffer;
    ~WipeAfter() { crypto::wipeMemory(buffer.data(), buffer.size()); }
  } wipe{scratch};
#ifdef ZQR_HAVE_SIMDJSON
  // Room after the text for the parser's padding, so it reads the text where it is, uncopied.
  scratch.reserve(sealed.c.size() / 4 * 3 + 3 + simdjson::SIMDJSON_PADDING);
  crypto::decryptBytesInto(key, sealed, tag, scratch);
  thread_local SecretParser reader;
  const std::size_t length = scratch.size();
  if (length + simdjson::SIMDJSON_PADDING <= scratch.capacity()) {
    bool ready = true;
    if (reader.capacity < length) {
      const std::size_t grown = std::max<std::size_t>(SIMDJSON_ROUNDUP_N(length, 4096), 4096);
      ready = reader.parser.allocate(grown) == simdjson::SUCCESS;
      reader.capacity = ready ? grown : 0;
    }
    if (ready) {
      struct WipeParser {
        SecretParser& reader;
        std::size_t length;
        ~WipeParser() { reader.wipeAfter(length); }
      };
      WipeParser parsed{reader, length};
      simdjson::dom::element root;
      if (reader.parser.parse(scratch.data(), length, /*realloc_if_needed=*/false).get(root) == simdjson::SUCCESS)
        return toJson(root);
    }
  }
#else
  crypto::decryptBytesInto(key, sealed, tag, scratch);
#endif
  return Json::parse(scratch.begin(), scratch.end());
}

namespace {

ListingEnd endOf(const Json& answer) {
  ListingEnd end;
  if (auto it = answer.find("revision"); it != answer.end() && it->is_number_integer()) end.revision = it->get<std::int64_t>();
  if (auto it = answer.find("more"); it != answer.end() && it->is_boolean()) end.more = it->get<bool>();
  return end;
}

// Below this many records a second thread costs more than it saves.
constexpr std::size_t kSplitFrom = 256;

}  // namespace

// Either simdjson's document of the listing, or (for what simdjson refuses but a full parse
// might still read, integers beyond 64 bits say, and in the web build) nlohmann's whole tree.
struct ItemListingReader::Parsed {
  std::vector<std::string_view> leaveOut;
  Json whole;
  std::size_t wholeAt = 0;
#ifdef ZQR_HAVE_SIMDJSON
  simdjson::dom::parser parser;
  bool fast = false;
  bool hasItems = false;
  simdjson::dom::array items;
  simdjson::dom::array::iterator at, stop;
#endif

  void readWhole(const std::string& text) {
    whole = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!whole.is_object()) whole = Json();
  }
};

ItemListingReader::ItemListingReader(std::string&& text, std::vector<std::string_view> leaveOut)
    : parsed_(std::make_unique<Parsed>()) {
  Parsed& p = *parsed_;
  p.leaveOut = std::move(leaveOut);
  if (text.empty()) return;
#ifdef ZQR_HAVE_SIMDJSON
  text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  simdjson::dom::element answer;
  // The whole text is checked before the first record is handed out, as with a full parse.
  if (p.parser.parse(text).get(answer) != simdjson::SUCCESS) {
    p.readWhole(text);
  } else {
    std::string().swap(text);  // the parser holds its own copy of every string
    simdjson::dom::object object;
    if (answer.get_object().get(object) != simdjson::SUCCESS) return;
    p.fast = true;
    bool sawItems = false;
    // A repeated key counts by its last value, as in a full parse.
    for (auto field : object) {
      if (field.key == "items") {
        sawItems = field.value.get_array().get(p.items) == simdjson::SUCCESS;
      } else if (field.key == "revision") {
        Json value = toJson(field.value);
        end_.revision = value.is_number_integer() ? value.get<std::int64_t>() : 0;
      } else if (field.key == "more") {
        bool more = false;
        end_.more = field.value.get_bool().get(more) == simdjson::SUCCESS && more;
      }
    }
    if (sawItems) {
      p.hasItems = true;
      p.at = p.items.begin();
      p.stop = p.items.end();
    }
    return;
  }
#else
  p.readWhole(text);
#endif
  std::string().swap(text);
  if (p.whole.is_object()) {
    end_ = endOf(p.whole);
    auto items = p.whole.find("items");
    if (items == p.whole.end() || !items->is_array()) p.whole = Json();
    else p.whole = std::move(*items);
  }
}

ItemListingReader::~ItemListingReader() = default;

bool ItemListingReader::next(std::size_t batchSize, std::vector<Json>& batch) {
  Parsed& p = *parsed_;
  batch.clear();
  if (batchSize == 0) batchSize = 1;
#ifdef ZQR_HAVE_SIMDJSON
  if (p.fast) {
    if (!p.hasItems) return false;
    // The parsed document is only read from here on, so both halves of a batch may read it at once.
    std::vector<simdjson::dom::element> pending;
    for (; p.at != p.stop && pending.size() < batchSize; ++p.at) pending.push_back(*p.at);
    if (pending.empty()) return false;
    batch.assign(pending.size(), Json());
    runtime::splitAcrossCores(pending.size(), kSplitFrom, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) batch[i] = recordToJson(pending[i], p.leaveOut);
    });
    return true;
  }
#endif
  if (!p.whole.is_array()) return false;
  for (; p.wholeAt < p.whole.size() && batch.size() < batchSize; ++p.wholeAt) {
    Json& record = p.whole[p.wholeAt];
    if (record.is_object())
      for (auto name : p.leaveOut) record.erase(std::string(name));
    batch.push_back(std::move(record));
  }
  return !batch.empty();
}

ListingEnd forEachItemBatch(std::string&& text, std::size_t batchSize, const std::function<void(std::vector<Json>&)>& each,
                            const std::vector<std::string_view>& leaveOut) {
  ItemListingReader reader(std::move(text), leaveOut);
  std::vector<Json> batch;
  while (reader.next(batchSize, batch)) each(batch);
  return reader.end();
}

std::int64_t forEachItemRecord(std::string&& text, const std::function<void(const Json&)>& each) {
  return forEachItemBatch(std::move(text), kSplitFrom, [&](std::vector<Json>& batch) {
    for (const auto& record : batch) each(record);
  }).revision;
}

}  // namespace zqr::client
