#pragma once
// The organisation's policies that tune the item tools for the whole process: the generator's
// default length (`genLength`) and the clipboard clear delay (`clipboardClearSec`).
#include "client/types.hpp"

namespace zqr::client {

// Reads both values from an account record ({team: {policies}}) into the item tools' settings.
// A missing or unusable value restores its default (20 characters, 90 seconds); a length outside
// the 8 to 64 the policy editor allows is brought into that range.
void applyToolPolicies(const Json& me);

}  // namespace zqr::client
