/*
 * Turns the entries into prefix queries, awaits one range answer at a time and folds each into a
 * single count map, so a throw part-way discards the counts gathered so far.
 */
#include "items/breach_check.hpp"

#include <stdexcept>

#include "api/api_client.hpp"

namespace zqr::items {

asio::awaitable<BreachCounts> checkBreaches(api::ApiClient& api, std::span<const HealthEntry> entries) {
  const std::vector<BreachQuery> queries = breachQueries(entries);
  BreachCounts counts;
  for (const auto& query : queries) {
    const nlohmann::json answer = co_await api.breachRange(query.prefix);
    // Services that predate the member hold data by definition of the route.
    if (answer.is_object() && answer.value("available", true) == false) throw std::runtime_error(kNoBreachData);
    const auto range = answer.is_object() ? answer.find("range") : answer.end();
    // The view points into `answer`, which outlives its use below; a missing or non-string range
    // reads as empty text.
    const std::string_view text =
        range != answer.end() && range->is_string() ? std::string_view(range->get_ref<const std::string&>()) : "";
    applyBreachRange(query, text, counts);
  }
  co_return counts;
}

}  // namespace zqr::items
