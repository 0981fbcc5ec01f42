/*
 * Links the grouping and matching of breach queries to the network call, gathering all answers in
 * one map.
 */
#include "items/breach_check.hpp"

#include "api/api_client.hpp"

namespace zqr::items {

asio::awaitable<BreachCounts> checkBreaches(api::ApiClient& api, std::span<const HealthEntry> entries) {
  const std::vector<BreachQuery> queries = breachQueries(entries);
  BreachCounts counts;
  for (const auto& query : queries) {
    const nlohmann::json answer = co_await api.breachRange(query.prefix);
    const auto range = answer.is_object() ? answer.find("range") : answer.end();
    // The view points into answer, which lives until the end of this pass. A missing or non-string
    // range becomes empty text, giving each member a count of 0.
    const std::string_view text =
        range != answer.end() && range->is_string() ? std::string_view(range->get_ref<const std::string&>()) : "";
    applyBreachRange(query, text, counts);
  }
  co_return counts;
}

}  // namespace zqr::items
