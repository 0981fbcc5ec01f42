// Vault settings, access grants and key work: shared vaults, editing and deleting vaults, who may
// use a vault, handing keys out and replacing them.
#include "bridge/client_holder.hpp"

namespace {
using nlohmann::json;
using zqr::bridge::AsyncCommand;
using zqr::bridge::badArguments;
using zqr::bridge::Call;
using zqr::bridge::CoreSession;
using zqr::bridge::holder;
using zqr::bridge::optionalString;
using zqr::bridge::requireString;
using zqr::bridge::settle;
using zqr::bridge::SyncCommand;
using zqr::bridge::TypeRegistration;
using zqr::bridge::unlockedClient;

// What a call that ends in key work can fail with, besides the service's own refusals.
const std::vector<std::string> kKeyWorkErrors = {
    "ApiError", "locked", "bad_arguments",
    "Couldn’t verify the keys of everyone in this vault, so its key wasn’t replaced. Ask an administrator to "
    "check the People list.",
    "Couldn’t replace this vault’s key because it kept changing. Try again."};

// This text has to stay in step with grantsArgument, which checks the same shape by hand. A new
// kind must be added here and to the known kinds there, and to the everyone cases as well if it is
// to work without an id of its own.
TypeRegistration grantType({
    .name = "Grant",
    .ts = "{ kind: 'everyone' | 'group' | 'member'; id: string; perms: number }",
});

// The grants argument: a list of {kind, id, perms} with a known kind and a permission value of
// 0 to 255; anything else is the caller's mistake.
json grantsArgument(const json& args) {
  // A missing list and an explicit null both fail, since null is not an array. An empty list
  // passes and comes out as an empty array, so callers can be handed no grants at all.
  auto it = args.find("grants");
  if (it == args.end() || !it->is_array()) throw badArguments("Missing argument: grants (a list)");
  json out = json::array();
  for (const auto& g : *it) {
    if (!g.is_object()) throw badArguments("Each grant must be an object");
    // g is const, and nlohmann's operator[] on a const object needs the key to exist, so value()
    // with a null default tests it first. A missing or non-text kind becomes empty text, which
    // then fails the comparison with the known kinds.
    const auto kind = g.value("kind", json()).is_string() ? g["kind"].get<std::string>() : std::string();
    if (kind != "everyone" && kind != "group" && kind != "member")
      throw badArguments("A grant's kind must be everyone, group or member");
    // The id member has to be present even for everyone, where its content is then ignored: {kind:
    // 'everyone', perms: 1} is refused for lacking it.
    if (!g.contains("id") || !g["id"].is_string()) throw badArguments("A grant's id must be text");
    if (kind != "everyone" && g["id"].get_ref<const std::string&>().empty())
      throw badArguments("A group or member grant needs an id");
    // The type is tested before get<int>(), so text gets this message instead of a json exception.
    // A value held as floating point, such as 7.0, is refused too, although it is a whole number.
    if (!g.contains("perms") || !g["perms"].is_number_integer() || g["perms"].get<int>() < 0 || g["perms"].get<int>() > 255)
      throw badArguments("A grant's perms must be a number from 0 to 255");
    // The grant is rebuilt from its three known members, so extra members the caller sent go no
    // further. For everyone the caller's id is dropped and a fixed one is put in its place.
    out.push_back({{"kind", kind}, {"id", kind == "everyone" ? json("") : g["id"]}, {"perms", g["perms"]}});
  }
  return out;
}

// Reads and checks the arguments before asking for the client, so a malformed grant ends the call
// before anything is created. What the handler throws is caught in Dispatcher::invokeHere, which
// rejects the call with it.
AsyncCommand createSharedVault(
    {.name = "createSharedVault",
     .summary = "Creates a shared vault with the given grants (optionally nested under `parentId`); its key is "
                "sealed to the creator, and the key work that follows hands it to everyone the grants admit. "
                "Answers its id.",
     .args = "{ name: string; description?: string; grants: Grant[]; parentId?: string | null }",
     .result = "{ id: string }",
     .errors = {"ApiError", "locked", "bad_arguments"}},
    [](std::shared_ptr<Call> call) {
      const auto& args = call->args();
      auto name = requireString(args, "name");
      auto description = optionalString(args, "description").value_or("");
      auto grants = grantsArgument(args);
      auto parent = optionalString(args, "parentId");
      auto c = unlockedClient(call->session());
      // The locals are moved into the client call and must not be read after this line. The lambda
      // shapes the new id into the object that .result declares.
      settle(call, c->createSharedVault(std::move(name), std::move(description), std::move(grants), std::move(parent)),
             [](std::string id) { return json{{"id", std::move(id)}}; });
    });

// Collects the requested changes in a VaultChanges, where a field left unset stands for one the
// caller did not send. With {vaultId: 'v1', travelSafe: false} the flag is set to false, while
// parentId stays unset.
AsyncCommand updateVault(
    {.name = "updateVault",
     .summary = "Changes a vault's name, description, travel flag or parent (null: top level); absent fields stay "
                "as they are. A vault this client does not hold is left alone.",
     .args = "{ vaultId: string; name?: string; description?: string; travelSafe?: boolean; parentId?: string | null }",
     .result = "null",
     .errors = {"ApiError", "locked", "bad_arguments"}},
    [](std::shared_ptr<Call> call) {
      const auto& args = call->args();
      auto vaultId = requireString(args, "vaultId");
      zqr::client::VaultChanges changes;
      changes.name = optionalString(args, "name");
      changes.description = optionalString(args, "description");
      // Null counts as absent here, unlike for parentId below, where null is a request of its own.
      if (auto t = args.find("travelSafe"); t != args.end() && !t->is_null()) {
        if (!t->is_boolean()) throw badArguments("travelSafe must be true or false");
        changes.travelSafe = t->get<bool>();
      }
      if (auto p = args.find("parentId"); p != args.end()) {
        // parentId has three states, so it is an optional inside an optional. An absent argument
        // leaves the outer one empty (no change), null fills it with an empty inner one (top
        // level), and 'v2' fills both. Assigning std::nullopt instead would clear the outer one
        // and turn a move to the top level into no change.
        if (p->is_null()) changes.parentId = std::optional<std::string>();
        else if (p->is_string()) changes.parentId = std::optional<std::string>(p->get<std::string>());
        else throw badArguments("parentId must be text or null");
      }
      auto c = unlockedClient(call->session());
      settle(call, c->updateVault(std::move(vaultId), std::move(changes)));
    });

// The client is fetched before vaultId is read, the reverse of the commands that take grants: if
// unlockedClient throws, that error is reported even when vaultId is missing too.
AsyncCommand deleteVault(
    {.name = "deleteVault",
     .summary = "Deletes a vault and its items for everyone; vaults inside it move to the top level.",
     .args = "{ vaultId: string }",
     .errors = {"ApiError", "locked", "bad_arguments"}},
    [](std::shared_ptr<Call> call) {
      auto c = unlockedClient(call->session());
      settle(call, c->deleteVault(requireString(call->args(), "vaultId")));
    });

AsyncCommand deleteOrphanVault(
    {.name = "deleteOrphanVault",
     .summary = "An administrator deletes a shared vault whose key nobody holds any more.",
     .args = "{ vaultId: string }",
     .errors = {"ApiError", "locked", "bad_arguments"}},
    [](std::shared_ptr<Call> call) {
      auto c = unlockedClient(call->session());
      settle(call, c->deleteOrphanVault(requireString(call->args(), "vaultId")));
    });

AsyncCommand vaultAccess(
    {.name = "vaultAccess",
     .summary = "Who may use a shared vault: its grants to everyone, groups and people.",
     .args = "{ vaultId: string }",
     .result = "{ grants: Grant[] }",
     .errors = {"ApiError", "locked", "bad_arguments"}},
    [](std::shared_ptr<Call> call) {
      auto c = unlockedClient(call->session());
      // The client's list is wrapped as it comes, without the checks that grantsArgument makes on
      // incoming grants.
      settle(call, c->vaultAccess(requireString(call->args(), "vaultId")),
             [](json grants) { return json{{"grants", std::move(grants)}}; });
    });

// The list sent is the whole new set and not an addition, so a caller adding one person must send
// the existing grants as well. kKeyWorkErrors is read while this object is constructed; it has to
// stay defined above, because objects at namespace scope in one file are initialised in order.
AsyncCommand setVaultAccess(
    {.name = "setVaultAccess",
     .summary = "Replaces a vault's grants, then runs the key work: new people get the key, and the vault gets a "
                "new key when someone lost access.",
     .args = "{ vaultId: string; grants: Grant[] }",
     .errors = kKeyWorkErrors},
    [](std::shared_ptr<Call> call) {
      auto vaultId = requireString(call->args(), "vaultId");
      auto grants = grantsArgument(call->args());
      auto c = unlockedClient(call->session());
      settle(call, c->setVaultAccess(std::move(vaultId), std::move(grants)));
    });

AsyncCommand shareVault(
    {.name = "shareVault",
     .summary = "Turns a private vault (with its items) into a shared one with the given grants, then runs the key "
                "work.",
     .args = "{ vaultId: string; grants: Grant[] }",
     .errors = {"ApiError", "locked", "bad_arguments"}},
    [](std::shared_ptr<Call> call) {
      // Both arguments are checked before the client is fetched, so a bad grant leaves the vault
      // private.
      auto vaultId = requireString(call->args(), "vaultId");
      auto grants = grantsArgument(call->args());
      auto c = unlockedClient(call->session());
      settle(call, c->shareVault(std::move(vaultId), std::move(grants)));
    });

// Reads no arguments: whatever object the caller sends is ignored, and the run is not limited to
// one vault.
AsyncCommand processKeyWork(
    {.name = "processKeyWork",
     .summary = "Does all pending key work now (hands vault keys to people waiting for them, replaces the keys of "
                "vaults that lost someone); waits for a run already going and then runs once more.",
     .errors = {"ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      auto c = unlockedClient(call->session());
      settle(call, c->processKeyWork());
    });

// Declares the same error list as setVaultAccess, so an edit to kKeyWorkErrors changes what both
// commands announce.
AsyncCommand rotateVault(
    {.name = "rotateVault",
     .summary = "Gives a vault a new key: every item is encrypted again and the key sealed to everyone who may use "
                "it (retried up to four times while the vault keeps changing).",
     .args = "{ vaultId: string }",
     .errors = kKeyWorkErrors},
    [](std::shared_ptr<Call> call) {
      auto c = unlockedClient(call->session());
      settle(call, c->rotateVault(requireString(call->args(), "vaultId")));
    });

SyncCommand parentOptions(
    {.name = "parentOptions",
     .summary = "The vaults that may hold a vault (or, without `vaultId`, a new one): managed by the user, not the "
                "vault or one inside it, and within six levels; depth-first with each one's depth.",
     .args = "{ vaultId?: string }",
     .result = "{ options: { id: string; name: string; depth: number }[] }",
     .errors = {"locked"}},
    [](const json& args, CoreSession& s) -> json {
      auto c = unlockedClient(s);
      json options = json::array();
      // An absent vaultId goes on as an empty optional, which asks for the parents of a new vault.
      // The order must be kept, since the flat list shows nesting by depth alone: rows with depths
      // 0, 1, 1, 0 read as a vault with two inside it, followed by another.
      for (const auto& node : c->parentOptions(optionalString(args, "vaultId")))
        options.push_back({{"id", node.vault->id}, {"name", node.vault->name}, {"depth", node.depth}});
      return {{"options", std::move(options)}};
    });

}  // namespace
