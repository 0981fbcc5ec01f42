#pragma once
// The organisation's policies: their defaults, the effective values (defaults overlaid with what
// an administrator saved), and the item tools' process-wide settings that follow them (the
// generator's default length and the clipboard clear delay).
#include <optional>
#include <string>

#include "client/types.hpp"

namespace zqr::client {

// Every policy key with its default value.
Json policyDefaults();

// The defaults with every key the organisation saved (`me.team.policies`) copied over them.
Json effectivePolicies(const Json& me);

// Why a policies object cannot be saved (an unknown key, a value of the wrong type, a number
// outside the form's range), or nothing when it can.
std::optional<std::string> policyProblem(const Json& policies);

// One boolean policy of an account record, its default when absent or not a boolean.
bool policyFlag(const Json& me, const char* key);

// Reads both values from an account record ({team: {policies}}) into the item tools' settings.
// A missing or unusable value restores its default (20 characters, 90 seconds); a length outside
// the 8 to 64 the policy editor allows is brought into that range.
void applyToolPolicies(const Json& me);

}  // namespace zqr::client
