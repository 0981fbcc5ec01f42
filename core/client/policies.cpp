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
