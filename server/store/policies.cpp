#include "store/policies.hpp"

#include "crypto/utf8_prefix.hpp"
#include "http/errors.hpp"
#include "http/json_fields.hpp"

namespace zqr::server::store {

namespace {

struct NumberPolicy {
  const char *key;
  std::int64_t fallback, min, max;
};
constexpr NumberPolicy kNumbers[] = {
    {"minMasterLen", 10, 8, 64},   {"autoLockMin", 10, 1, 240}, {"genLength", 20, 8, 64},
    {"clipboardClearSec", 90, 0, 600}, {"shareMaxDays", 30, 1, 30},
};

struct FlagPolicy {
  const char *key;
  bool fallback;
};
constexpr FlagPolicy kFlags[] = {
    {"allowExport", true},      {"allowShareLinks", true},    {"shareRequireEmail", false},
    {"allowTravelMode", true},  {"allowPasskeyUnlock", true}, {"allowBrowserFill", true},
    {"allowOffline", true},
    {"allowSshAgent", true},
};

} // namespace

nlohmann::json defaultPolicies() {
  nlohmann::json out = nlohmann::json::object();
  for (const auto &n : kNumbers) out[n.key] = n.fallback;
  for (const auto &f : kFlags) out[f.key] = f.fallback;
  return out;
}

nlohmann::json effectivePolicies(db::Connection &db, const std::string &teamId) {
  nlohmann::json out = defaultPolicies();
  auto st = db.query("SELECT policies FROM teams WHERE id = ?1", teamId);
  if (st.step()) {
    auto saved = nlohmann::json::parse(st.text(0), nullptr, false);
    if (saved.is_object())
      for (auto it = saved.begin(); it != saved.end(); ++it) out[it.key()] = it.value();
  }
  return out;
}

nlohmann::json checkPolicies(const nlohmann::json &body) {
  nlohmann::json out = nlohmann::json::object();
  for (auto it = body.begin(); it != body.end(); ++it) {
    const std::string &key = it.key();
    bool known = false;
    for (const auto &n : kNumbers) {
      if (key != n.key) continue;
      known = true;
      if (!it.value().is_number_integer()) http::badField(n.key);
      auto v = it.value().get<std::int64_t>();
      if (v < n.min || v > n.max)
        http::badRequest("bad_field", std::string(n.key) + " must be between " + std::to_string(n.min) + " and " +
                                          std::to_string(n.max) + ".");
      out[key] = v;
    }
    for (const auto &f : kFlags) {
      if (key != f.key) continue;
      known = true;
      if (!it.value().is_boolean()) http::badField(f.key);
      out[key] = it.value();
    }
    if (!known) http::badRequest("bad_field", "Unknown policy: " + std::string(crypto::utf8Prefix(key, 40)) + ".");
  }
  return out;
}

} // namespace zqr::server::store
