/*
 * Answers a lookup of breach data by a short prefix and refuses a malformed prefix with
 * bad_prefix.
 */
#include "http/errors.hpp"
#include "routes/routes.hpp"
#include "services.hpp"

namespace zqr::server::routes {

void addBreachRoutes(http::Router &router) {
  router.add("GET", "/v1/breach/{prefix}", [](http::Context &ctx) {
    auto range = ctx.services().breach.range(ctx.param("prefix"));
    if (!range) http::badRequest("bad_prefix", "A breach range is asked for with five hexadecimal digits.");
    // `available` lets a client tell a range without hits from a service that holds no data.
    ctx.json(200, {{"range", *range}, {"available", ctx.services().breach.holdsData()}});
  });
}

} // namespace zqr::server::routes
