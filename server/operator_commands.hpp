#pragma once
// Commands an operator runs beside the service on the same data (`zentrovale-server files
// migrate`); each prints what it did and returns the process exit code.
#include "config.hpp"

#include <string>

namespace zqr::server {

int runFilesMigrate(const Config &config, const std::string &target);

} // namespace zqr::server
