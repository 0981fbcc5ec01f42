#pragma once
// The read-only questions a command asks about the unlocked vaults, answered the same way by
// the agent and by a command that signed in for itself: a request object in, an answer out.
//
//   {"op":"vaults"}                        → {"vaults":[{id,name,description,kind,isPrimary,perms,parentId}]}
//   {"op":"items","vault":ID?}             → {"items":[{id,vaultId,type,title,revision}]} (never secrets)
//   {"op":"item","id":ID}                  → {"item":{id,vaultId,revision,updatedAt,item}}
//   {"op":"resolve","refs":["zqr://…"]}    → {"values":["…"]}
#include "client/vault_client.hpp"

namespace zqr::cli {

// Throws UserError for an unknown vault, item or reference, or an unknown op.
client::Json answerQuery(client::VaultClient& c, const client::Json& request);

}  // namespace zqr::cli
