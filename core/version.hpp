#pragma once
#include <string>
#include "zqr_version.hpp"

namespace zqr {
// The product version, as the desktop app, the command line and the service report it.
std::string productVersion();
}  // namespace zqr
