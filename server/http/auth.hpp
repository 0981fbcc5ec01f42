#pragma once
#include "http/context.hpp"

namespace zqr::server::http {

// Checks the bearer access token of the request and returns its caller. An unknown or
// revoked token, and any token of a suspended member, answers 401 "unauthorized", an
// expired one 401 "token_expired".
Principal authenticate(Context &ctx);

} // namespace zqr::server::http
