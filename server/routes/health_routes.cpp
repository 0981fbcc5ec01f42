// The health answer load balancers ask: whether this instance's database answers and
// its schema is the one this program writes.
#include "db/migrations.hpp"
#include "http/router.hpp"
#include "routes/routes.hpp"

#include <cstdio>

namespace zqr::server::routes {

namespace {

[[noreturn]] void unavailable(http::Json state) {
  state["status"] = "unavailable";
  throw http::HttpError(503, "unavailable", "The service isn’t ready to answer. Try again in a moment.",
                        std::move(state))
      .withHeader("Retry-After", std::to_string(http::kUnavailableRetrySeconds));
}

void health(http::Context &ctx) {
  int version = 0;
  try {
    version = ctx.db().backend().schemaVersion();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "health: %s\n", e.what());
    unavailable({{"database", "unreachable"}});
  }
  // An instance older than the database's schema must not serve it; one newer has not
  // migrated it yet (it does so at start, so this lasts only while another one starts).
  const int ours = db::schemaVersion();
  if (version != ours) unavailable({{"database", "ok"}, {"schema", version > ours ? "newer" : "older"}});
  ctx.json(200, {{"status", "ok"}, {"database", "ok"}, {"schema", "current"}});
}

} // namespace

void addHealthRoutes(http::Router &router) { router.add("GET", "/health", health, {.auth = false}); }

} // namespace zqr::server::routes
