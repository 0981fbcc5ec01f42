#include "client/item_records.hpp"

#include <simdjson.h>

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
std::int64_t readWhole(const std::string& text, const std::function<void(const Json&)>& each) {
  Json answer = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!answer.is_object()) return 0;
  if (auto items = answer.find("items"); items != answer.end() && items->is_array()) {
    for (const auto& record : *items) each(record);
  }
  return revisionOf(answer);
}

}  // namespace

std::int64_t forEachItemRecord(std::string&& text, const std::function<void(const Json&)>& each) {
  if (text.empty()) return 0;
  text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  simdjson::dom::parser parser;
  simdjson::dom::element answer;
  // The whole text is checked before the first record is handed out, as with a full parse.
  if (parser.parse(text).get(answer) != simdjson::SUCCESS) return readWhole(text, each);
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
    for (auto record : items) each(toJson(record));
  }
  return sawRevision ? revision : 0;
}

}  // namespace zqr::client
