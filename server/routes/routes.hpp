#pragma once
// Each file in routes/ adds the routes of one area.
#include "http/router.hpp"

namespace zqr::server::routes {

void addHealthRoutes(http::Router &router);
void addSignInRoutes(http::Router &router);
void addAccountRoutes(http::Router &router);
void addDeviceAndActivityRoutes(http::Router &router);
void addVaultRoutes(http::Router &router);
void addItemRoutes(http::Router &router);
void addFileRoutes(http::Router &router);
void addBreachRoutes(http::Router &router);
void addRecoveryRoutes(http::Router &router);

inline void addAllRoutes(http::Router &router) {
  addHealthRoutes(router);
  addSignInRoutes(router);
  addAccountRoutes(router);
  addDeviceAndActivityRoutes(router);
  addVaultRoutes(router);
  addItemRoutes(router);
  addFileRoutes(router);
  addBreachRoutes(router);
  addRecoveryRoutes(router);
}

} // namespace zqr::server::routes
