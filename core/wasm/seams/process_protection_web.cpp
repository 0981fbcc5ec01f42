// Process protection on the web: a page has no core dumps and no debugger another program of
// the user could attach, so there is nothing to switch off (the native build's is
// core/crypto/process_protection.cpp).
#include "crypto/process_protection.hpp"

namespace zqr::crypto {

void protectProcess() noexcept {}

}  // namespace zqr::crypto
