/*
 * Overlays a team's saved policies on the defaults and checks new ones against the shared rules
 * table before they are saved. Both directions rely on that table, so a policy has to be known
 * there to pass checkPolicies.
 */
#include "store/policies.hpp"

#include "crypto/utf8_prefix.hpp"
#include "http/errors.hpp"
#include "http/json_fields.hpp"
#include "protocol/rules.hpp"

namespace zqr::server::store {

nlohmann::json defaultPolicies() { return protocol::policyDefaults(); }

nlohmann::json effectivePolicies(db::Connection &db, const std::string &teamId) {
  auto st = db.query("SELECT policies FROM teams WHERE id = ?1", teamId);
  if (!st.step()) return protocol::policyDefaults();
  // With exceptions turned off, malformed stored text reaches overlayPolicies as a discarded JSON
  // value instead of throwing here.
  return protocol::overlayPolicies(nlohmann::json::parse(st.text(0), nullptr, false));
}

// `body` must be a JSON object, since key() throws on array elements. An empty object passes and
// gives an empty object.
nlohmann::json checkPolicies(const nlohmann::json &body) {
  nlohmann::json out = nlohmann::json::object();
  for (auto it = body.begin(); it != body.end(); ++it) {
    const std::string &key = it.key();
    const protocol::PolicyRule *rule = protocol::findPolicy(key);
    if (!rule) http::badRequest("bad_field", "Unknown policy: " + std::string(crypto::utf8Prefix(key, 40)) + ".");
    if (rule->kind == protocol::PolicyKind::Flag) {
      if (!it.value().is_boolean()) http::badField(key.c_str());
      out[key] = it.value();
      continue;
    }
    // A number written as 5.0 is refused, because only JSON integers pass.
    if (!it.value().is_number_integer()) http::badField(key.c_str());
    auto v = it.value().get<std::int64_t>();
    if (v < rule->min || v > rule->max)
      http::badRequest("bad_field", key + " must be between " + std::to_string(rule->min) + " and " +
                                        std::to_string(rule->max) + ".");
    out[key] = v;
  }
  return out;
}

} // namespace zqr::server::store
