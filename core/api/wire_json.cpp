/*
 * Writes a JSON value as compact text by walking it recursively and appending each piece to one
 * string. Objects whose key set equals one of the two tables follow that table's order, at
 * whatever depth they sit; other objects keep the container's own iteration order. Scalars go
 * through dump().
 */
#include "api/wire_json.hpp"

#include <array>
#include <span>

namespace zqr::api {
namespace {

using Json = nlohmann::json;

constexpr std::array<const char*, 3> kEnvelopeOrder = {"v", "n", "c"};
constexpr std::array<const char*, 4> kKdfOrder = {"alg", "opslimit", "memlimit", "salt"};

// The fixed order for an object with exactly these members, or an empty span.
std::span<const char* const> fixedOrder(const Json& object) {
  auto hasExactly = [&](std::span<const char* const> names) {
    // Equal size plus every name present proves the same key set, because the names in a table are
    // distinct. {c, n, v} matches the first table; {c, k, n, v} has four members, fails both and
    // is written in sorted order.
    if (object.size() != names.size()) return false;
    for (const char* name : names)
      if (!object.contains(name)) return false;
    return true;
  };
  if (hasExactly(kEnvelopeOrder)) return kEnvelopeOrder;
  if (hasExactly(kKdfOrder)) return kKdfOrder;
  return {};
}

void write(const Json& value, std::string& out) {
  if (value.is_object()) {
    out += '{';
    bool first = true;
    auto member = [&](const std::string& name, const Json& item) {
      if (!first) out += ',';
      first = false;
      out += Json(name).dump();
      out += ':';
      write(item, out);
    };
    auto order = fixedOrder(value);
    if (!order.empty()) {
      for (const char* name : order) member(name, value.at(name));
    } else {
      for (const auto& [name, item] : value.items()) member(name, item);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& item : value) {
      if (!first) out += ',';
      first = false;
      write(item, out);
    }
    out += ']';
  } else {
    out += value.dump();
  }
}

}  // namespace

std::string wireText(const Json& body) {
  std::string out;
  write(body, out);
  return out;
}

}  // namespace zqr::api
