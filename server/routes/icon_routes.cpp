// Website icons for the item lists (session): the service fetches them so the sites never see the
// person's address, and answers a miss quickly with the same day-long cache header as a hit, so
// clients do not ask again.
#include "http/errors.hpp"
#include "routes/routes.hpp"
#include "services.hpp"

namespace zqr::server::routes {

void addIconRoutes(http::Router &router) {
  router.add("GET", "/v1/icons/{host}", [](http::Context &ctx) {
    ctx.response().set_header("Cache-Control", "private, max-age=86400");
    const auto host = icons::normalizeHost(ctx.param("host"));
    std::optional<icons::Icon> icon;
    if (host && ctx.services().icons.enabled()) icon = ctx.services().icons.icon(*host);
    if (!icon) http::notFound("No icon for this site.");
    ctx.response().set_header("X-Content-Type-Options", "nosniff");
    ctx.bytes(std::move(icon->bytes), icon->contentType);
  });
}

} // namespace zqr::server::routes
