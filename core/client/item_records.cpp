#include "client/item_records.hpp"

// The native build reads listings with simdjson; the web build, which has no simdjson for its
// target, with nlohmann-json's own parser (readWhole), which gives the same records.
#ifdef ZQR_HAVE_SIMDJSON
#include <simdjson.h>
#endif

#include <algorithm>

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

ListingEnd endOf(const Json& answer) {
  ListingEnd end;
  if (auto it = answer.find("revision"); it != answer.end() && it->is_number_integer()) end.revision = it->get<std::int64_t>();
  if (auto it = answer.find("more"); it != answer.end() && it->is_boolean()) end.more = it->get<bool>();
  return end;
}

// What simdjson refuses but a full parse might still read (integers beyond 64 bits, say).
ListingEnd readWhole(const std::string& text, std::size_t batchSize, const std::function<void(std::vector<Json>&)>& each,
                     const std::vector<std::string_view>& leaveOut) {
  Json answer = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!answer.is_object()) return {};
  if (auto items = answer.find("items"); items != answer.end() && items->is_array()) {
    std::vector<Json> batch;
    for (auto& record : *items) {
      if (record.is_object())
        for (auto name : leaveOut) record.erase(std::string(name));
      batch.push_back(std::move(record));
      if (batch.size() == batchSize) {
        each(batch);
        batch.clear();
      }
    }
    if (!batch.empty()) each(batch);
  }
  return endOf(answer);
}

// Below this many records a second thread costs more than it saves.
constexpr std::size_t kSplitFrom = 256;

}  // namespace

ListingEnd forEachItemBatch(std::string&& text, std::size_t batchSize, const std::function<void(std::vector<Json>&)>& each,
                            const std::vector<std::string_view>& leaveOut) {
  if (text.empty()) return {};
  if (batchSize == 0) batchSize = 1;
#ifndef ZQR_HAVE_SIMDJSON
  return readWhole(text, batchSize, each, leaveOut);
#else
  text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  simdjson::dom::parser parser;
  simdjson::dom::element answer;
  // The whole text is checked before the first record is handed out, as with a full parse.
  if (parser.parse(text).get(answer) != simdjson::SUCCESS) return readWhole(text, batchSize, each, leaveOut);
  std::string().swap(text);  // the parser holds its own copy of every string
  simdjson::dom::object object;
  if (answer.get_object().get(object) != simdjson::SUCCESS) return {};
  ListingEnd listed;
  simdjson::dom::array items;
  bool sawItems = false;
  // A repeated key counts by its last value, as in a full parse.
  for (auto field : object) {
    if (field.key == "items") {
      sawItems = field.value.get_array().get(items) == simdjson::SUCCESS;
    } else if (field.key == "revision") {
      Json value = toJson(field.value);
      listed.revision = value.is_number_integer() ? value.get<std::int64_t>() : 0;
    } else if (field.key == "more") {
      bool more = false;
      listed.more = field.value.get_bool().get(more) == simdjson::SUCCESS && more;
    }
  }
  if (sawItems) {
    // The parsed document is only read from here on, so both halves of a batch may read it at once.
    std::vector<simdjson::dom::element> pending;
    std::vector<Json> batch;
    auto flush = [&] {
      batch.assign(pending.size(), Json());
      runtime::splitAcrossCores(pending.size(), kSplitFrom, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) batch[i] = recordToJson(pending[i], leaveOut);
      });
      pending.clear();
      each(batch);
    };
    for (auto record : items) {
      pending.push_back(record);
      if (pending.size() == batchSize) flush();
    }
    if (!pending.empty()) flush();
  }
  return listed;
#endif
}

std::int64_t forEachItemRecord(std::string&& text, const std::function<void(const Json&)>& each) {
  return forEachItemBatch(std::move(text), kSplitFrom, [&](std::vector<Json>& batch) {
    for (const auto& record : batch) each(record);
  }).revision;
}

}  // namespace zqr::client
