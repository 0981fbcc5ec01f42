/*
 * Answers health checks with a fixed 200 and status ok, without sign-in.
 */
#include "routes/routes.hpp"

namespace zqr::server::routes {

void addHealthRoutes(http::Router &router) {
  router.add("GET", "/health", [](http::Context &ctx) { ctx.json(200, {{"status", "ok"}}); }, {.auth = false});
}

} // namespace zqr::server::routes
