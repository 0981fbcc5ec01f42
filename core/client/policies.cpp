// Policy values handed to the process-wide settings of the item tools.
#include "client/policies.hpp"

#include <algorithm>
#include <cmath>

#include "items/generator.hpp"
#include "protocol/rules.hpp"

namespace zqr::client {
namespace {

// Reads policy values out of an account record and feeds two of them to the item tools. There are
// two ways in: effectivePolicies overlays the saved values on the defaults for callers such as
// policyFlag, while applyToolPolicies looks up single raw numbers and picks its own fallback.
// policyProblem checks an object against the same rule table. Lookups tolerate a record with no
// team or no policies.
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

Json policyDefaults() { return protocol::policyDefaults(); }

Json effectivePolicies(const Json& me) {
  if (!me.is_object()) return policyDefaults();
  auto team = me.find("team");
  if (team == me.end() || !team->is_object()) return policyDefaults();
  auto saved = team->find("policies");
  return saved == team->end() ? policyDefaults() : protocol::overlayPolicies(*saved);
}

std::optional<std::string> policyProblem(const Json& policies) {
  if (!policies.is_object()) return "Policies must be an object";
  for (const auto& [key, value] : policies.items()) {
    const protocol::PolicyRule* rule = protocol::findPolicy(key);
    if (!rule) return "Unknown policy: " + key;
    if (rule->kind == protocol::PolicyKind::Flag) {
      if (!value.is_boolean()) return "Policy " + key + " must be true or false";
      continue;
    }
    // The integer test comes first because get would silently truncate a fraction: 20.5 is refused
    // here, not read as 20. Both bounds are inclusive.
    if (!value.is_number_integer() || value.get<std::int64_t>() < rule->min || value.get<std::int64_t>() > rule->max)
      return "Policy " + key + " must be a whole number from " + std::to_string(rule->min) + " to " +
             std::to_string(rule->max);
  }
  return std::nullopt;
}

bool policyFlag(const Json& me, const char* key) {
  const Json effective = effectivePolicies(me);
  auto it = effective.find(key);
  if (it != effective.end() && it->is_boolean()) return it->get<bool>();
  // A key that has no default either reads as true.
  return policyDefaults().value(key, true);
}

void applyToolPolicies(const Json& me) {
  const protocol::PolicyRule& gen = *protocol::findPolicy("genLength");
  const Json* length = policy(me, "genLength");
  const int genMin = static_cast<int>(gen.min), genMax = static_cast<int>(gen.max);
  // The inner clamp keeps huge numbers within what lround and the cast to int can hold. A saved
  // 1e300 becomes 1000 and then the rule's maximum, 20.5 rounds to 21, and 3 is raised to the
  // minimum.
  items::setGenLength(length ? std::clamp(static_cast<int>(std::lround(std::clamp(length->get<double>(), 0.0, 1000.0))), genMin, genMax)
                             : static_cast<int>(gen.fallback));
  const Json* clear = policy(me, "clipboardClearSec");
  // 0 means never clear; negative values are not a delay.
  double seconds = clear ? clear->get<double>() : -1;
  // Capping at 86400, one day, before the cast keeps the value within int. Fractions are cut off,
  // so 30.9 gives 30; a missing value arrives as -1 and takes the default.
  items::setClipboardClearSec(seconds >= 0 ? static_cast<int>(std::min(seconds, 86400.0))
                                           : static_cast<int>(protocol::findPolicy("clipboardClearSec")->fallback));
}

}  // namespace zqr::client
