/*
 * Gathers the route-adding functions of the separate areas behind one call, so that start-up code
 * can hand over a single router and have them each add their paths, methods and handlers to it.
 */
#pragma once
// Each file in routes/ adds the routes of one area.
#include "http/router.hpp"

namespace zqr::server::routes {

void addHealthRoutes(http::Router &router);
void addSignInRoutes(http::Router &router);
void addAccountRoutes(http::Router &router);
void addDeviceAndActivityRoutes(http::Router &router);
void addVaultRoutes(http::Router &router);
void addSharedVaultRoutes(http::Router &router);
void addTeamRoutes(http::Router &router);
void addMemberRoutes(http::Router &router);
void addInvitationRoutes(http::Router &router);
void addGroupRoutes(http::Router &router);
void addItemRoutes(http::Router &router);
void addFileRoutes(http::Router &router);
void addBreachRoutes(http::Router &router);
void addIconRoutes(http::Router &router);
// Shares the /v1/team/members/{accountId} prefix with addMemberRoutes: escrow and recovery are
// added here, confirm, suspend, reactivate and travel there, so check both before adding a path
// below it.
void addRecoveryRoutes(http::Router &router);
void addShareLinkRoutes(http::Router &router);
void addIdpRoutes(http::Router &router);

// Inline because the body sits in a header that several source files may include. A new area needs
// a call here as well as its declaration above: without the call it still compiles, but this
// function leaves its routes out.
inline void addAllRoutes(http::Router &router) {
  addHealthRoutes(router);
  addSignInRoutes(router);
  addAccountRoutes(router);
  addDeviceAndActivityRoutes(router);
  addVaultRoutes(router);
  addSharedVaultRoutes(router);
  addTeamRoutes(router);
  addMemberRoutes(router);
  addInvitationRoutes(router);
  addGroupRoutes(router);
  addItemRoutes(router);
  addFileRoutes(router);
  addBreachRoutes(router);
  addIconRoutes(router);
  addRecoveryRoutes(router);
  addShareLinkRoutes(router);
  addIdpRoutes(router);
}

} // namespace zqr::server::routes
