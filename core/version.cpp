#include "version.hpp"

namespace zqr {
std::string productVersion() { return kVersion; }
}  // namespace zqr
