// Policy values handed to the process-wide settings of the item tools.
#include "client/policies.hpp"

#include <algorithm>
#include <cmath>

#include "items/generator.hpp"

namespace zqr::client {
namespace {

constexpr int kDefaultLength = 20;
constexpr int kDefaultClearSec = 90;

const Json* policy(const Json& me, const char* name) {
  if (!me.is_object()) return nullptr;
  auto team = me.find("team");
  if (team == me.end() || !team->is_object()) return nullptr;
  auto policies = team->find("policies");
  if (policies == team->end() || !policies->is_object()) return nullptr;
  auto value = policies->find(name);
  if (value == policies->end() || !value->is_number() || !std::isfinite(value->get<double>())) return nullptr;
  return &*value;
}

}  // namespace

Json policyDefaults() {
  return Json{{"minMasterLen", 10},     {"autoLockMin", 10},          {"genLength", 20},
              {"clipboardClearSec", 90}, {"allowExport", true},        {"allowShareLinks", true},
              {"shareRequireEmail", false}, {"shareMaxDays", 30},      {"allowTravelMode", true},
              {"allowPasskeyUnlock", true}, {"allowBrowserFill", true},
              {"allowOffline", true}, {"allowSshAgent", true}};
}

Json effectivePolicies(const Json& me) {
  Json out = policyDefaults();
  if (!me.is_object()) return out;
  auto team = me.find("team");
  if (team == me.end() || !team->is_object()) return out;
  auto saved = team->find("policies");
  if (saved == team->end() || !saved->is_object()) return out;
  for (const auto& [key, value] : saved->items()) {
    if (!value.is_null()) out[key] = value;
  }
  return out;
}

std::optional<std::string> policyProblem(const Json& policies) {
  struct Range {
    const char* key;
    int min;
    int max;
  };
  static constexpr Range ranges[] = {{"minMasterLen", 8, 64},      {"autoLockMin", 1, 240}, {"genLength", 8, 64},
                                     {"clipboardClearSec", 0, 600}, {"shareMaxDays", 1, 30}};
  if (!policies.is_object()) return "Policies must be an object";
  const Json defaults = policyDefaults();
  for (const auto& [key, value] : policies.items()) {
    auto known = defaults.find(key);
    if (known == defaults.end()) return "Unknown policy: " + key;
    if (known->is_boolean()) {
      if (!value.is_boolean()) return "Policy " + key + " must be true or false";
      continue;
    }
    const Range* range = nullptr;
    for (const auto& r : ranges)
      if (key == r.key) range = &r;
    if (!value.is_number_integer() || value.get<std::int64_t>() < range->min || value.get<std::int64_t>() > range->max)
      return "Policy " + key + " must be a whole number from " + std::to_string(range->min) + " to " +
             std::to_string(range->max);
  }
  return std::nullopt;
}

bool policyFlag(const Json& me, const char* key) {
  const Json effective = effectivePolicies(me);
  auto it = effective.find(key);
  if (it != effective.end() && it->is_boolean()) return it->get<bool>();
  return policyDefaults().value(key, true);
}

void applyToolPolicies(const Json& me) {
  const Json* length = policy(me, "genLength");
  items::setGenLength(length ? std::clamp(static_cast<int>(std::lround(std::clamp(length->get<double>(), 0.0, 1000.0))), 8, 64)
                             : kDefaultLength);
  const Json* clear = policy(me, "clipboardClearSec");
  // 0 means never clear; negative values are not a delay.
  double seconds = clear ? clear->get<double>() : -1;
  items::setClipboardClearSec(seconds >= 0 ? static_cast<int>(std::min(seconds, 86400.0)) : kDefaultClearSec);
}

}  // namespace zqr::client
