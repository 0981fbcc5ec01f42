#pragma once
// Commands an operator runs beside the service on the same data (`zentrovale-server files
// migrate`, `backup`, `restore`, `verify`); each prints what it did and returns the process exit code.
#include "config.hpp"

#include <string>

namespace zqr::server {

int runFilesMigrate(const Config &config, const std::string &target);
int runBackup(const Config &config, const std::string &file);
int runRestore(const Config &config, const std::string &file);
int runVerify(const std::string &file);

} // namespace zqr::server
