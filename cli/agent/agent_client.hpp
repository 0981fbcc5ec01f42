#pragma once
// The command's side of the agent: ask the running agent, or, when none runs, sign in for this
// one command as before (unless the agent locked itself: then say so rather than prompt).
#include <optional>
#include <string>
#include <vector>

#include "client/types.hpp"
#include "command_registry.hpp"

namespace zqr::cli::agent {

// The agent's answer to `request`, or nothing when no agent runs for this service and store
// (or it holds another account than `email`). Throws UserError with the agent's refusal.
std::optional<client::Json> askAgent(const GlobalOptions& global, const std::string& email, client::Json request);

// A read-only vault query (see vault_queries.hpp) through the agent, else through a one-shot
// sign-in that asks for the master password (`passwordStdin`: from the first stdin line).
client::Json query(const GlobalOptions& global, const std::string& email, bool passwordStdin, client::Json request);

}  // namespace zqr::cli::agent

namespace zqr::cli::agent {

// The values of secret references, in order, through `query`.
std::vector<std::string> resolve(const GlobalOptions& global, const std::string& email, bool passwordStdin,
                                 const std::vector<std::string>& references);

}  // namespace zqr::cli::agent
