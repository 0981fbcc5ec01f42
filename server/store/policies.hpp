#pragma once
// The organisation's policies: defaults, the saved overrides, and the ranges a save is
// checked against. The apps apply most of them; the service enforces the sharing and
// Travel Mode rules.
#include "db/database.hpp"

#include <nlohmann/json.hpp>
#include <string>

namespace zqr::server::store {

nlohmann::json defaultPolicies();
// The defaults overlaid with what the organisation saved.
nlohmann::json effectivePolicies(db::Connection &db, const std::string &teamId);
// A policies object as sent by an administrator: known keys only, numbers within their
// ranges, flags as booleans (else 400 "bad_field"). Returns it as it will be saved.
nlohmann::json checkPolicies(const nlohmann::json &body);

} // namespace zqr::server::store
