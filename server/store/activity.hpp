#pragma once
// The activity lists: the account's own (GET /v1/me/activity) and the organisation's
// (GET /v1/team/activity). One row per event, with the caller's address. Event names
// are the client's ("auth.signed_in", "member.invited", ...).
#include "db/database.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace zqr::server::store {

struct ActivityEvent {
  std::string accountId;
  std::string teamId;
  std::string action;
  std::string ip;
  std::string targetKind;
  std::string targetId;
  std::string targetName;          // a name the log shows as it is (a group's, ...)
  nlohmann::json meta = nullptr;   // details such as {"role": "admin"}
};

void recordActivity(db::Connection &db, const ActivityEvent &event);

} // namespace zqr::server::store
