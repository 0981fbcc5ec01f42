#pragma once
// The account's activity list (what GET /v1/me/activity shows): one row per event,
// with the caller's address. Event names are the client's ("auth.signed_in", ...).
#include "db/database.hpp"

#include <string>

namespace zqr::server::store {

struct ActivityEvent {
  std::string accountId;
  std::string teamId;
  std::string action;
  std::string ip;
  std::string targetKind;
  std::string targetId;
};

void recordActivity(db::Connection &db, const ActivityEvent &event);

} // namespace zqr::server::store
