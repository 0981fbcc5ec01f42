#include "client/item_records.hpp"

#include <simdjson.h>

#include "runtime/split_work.hpp"

namespace zqr::client {
namespace {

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

std::int64_t revisionOf(const Json& answer) {
  auto it = answer.find("revision");
  return it != answer.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// What simdjson refuses but a full parse might still read (integers beyond 64 bits, say).
std::int64_t readWhole(const std::string& text, std::size_t batchSize, const std::function<void(std::vector<Json>&)>& each) {
  Json answer = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!answer.is_object()) return 0;
  if (auto items = answer.find("items"); items != answer.end() && items->is_array()) {
    std::vector<Json> batch;
    for (auto& record : *items) {
      batch.push_back(std::move(record));
      if (batch.size() == batchSize) {
        each(batch);
        batch.clear();
      }
    }
    if (!batch.empty()) each(batch);
  }
  return revisionOf(answer);
}

// Below this many records a second thread costs more than it saves.
constexpr std::size_t kSplitFrom = 256;

}  // namespace

std::int64_t forEachItemBatch(std::string&& text, std::size_t batchSize, const std::function<void(std::vector<Json>&)>& each) {
  if (text.empty()) return 0;
  if (batchSize == 0) batchSize = 1;
  text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  simdjson::dom::parser parser;
  simdjson::dom::element answer;
  // The whole text is checked before the first record is handed out, as with a full parse.
  if (parser.parse(text).get(answer) != simdjson::SUCCESS) return readWhole(text, batchSize, each);
  std::string().swap(text);  // the parser holds its own copy of every string
  simdjson::dom::object object;
  if (answer.get_object().get(object) != simdjson::SUCCESS) return 0;
  std::int64_t revision = 0;
  bool sawRevision = false;
  simdjson::dom::array items;
  bool sawItems = false;
  // A repeated key counts by its last value, as in a full parse.
  for (auto field : object) {
    if (field.key == "items") {
      sawItems = field.value.get_array().get(items) == simdjson::SUCCESS;
    } else if (field.key == "revision") {
      Json value = toJson(field.value);
      sawRevision = value.is_number_integer();
      revision = sawRevision ? value.get<std::int64_t>() : 0;
    }
  }
  if (sawItems) {
    // The parsed document is only read from here on, so both halves of a batch may read it at once.
    std::vector<simdjson::dom::element> pending;
    std::vector<Json> batch;
    auto flush = [&] {
      batch.assign(pending.size(), Json());
      runtime::splitAcrossCores(pending.size(), kSplitFrom, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) batch[i] = toJson(pending[i]);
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
  return sawRevision ? revision : 0;
}

std::int64_t forEachItemRecord(std::string&& text, const std::function<void(const Json&)>& each) {
  return forEachItemBatch(std::move(text), kSplitFrom, [&](std::vector<Json>& batch) {
    for (const auto& record : batch) each(record);
  });
}

}  // namespace zqr::client
