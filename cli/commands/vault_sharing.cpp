// zqr vault create | share | unshare | rotate: vaults and who may use them, for scripts. Taking
// access away gives the vault a new key before the command returns.
#include <iostream>

#include "client/org_labels.hpp"
#include "client_session.hpp"
#include "org_lookup.hpp"

namespace zqr::cli {
namespace {

using client::Json;

// Whom a grant is for: exactly one of --member EMAIL, --group ID or --everyone.
struct Grantee {
  std::string member;
  std::string group;
  bool everyone = false;
};

// The three options are registered independently of each other. That exactly one of them is given
// is enforced later, by granteeKey.
void addGranteeFlags(CLI::App* cmd, Grantee& g) {
  cmd->add_option("--member", g.member, "A member's e-mail address");
  cmd->add_option("--group", g.group, "A group id");
  cmd->add_flag("--everyone", g.everyone, "Everyone in the organisation (except guests)");
}

// The grant's kind and id; a member is found by e-mail in the organisation record.
std::pair<std::string, std::string> granteeKey(ClientSession& session, const Grantee& g) {
  // Counts the ways used: --member with --everyone gives 2, none of them gives 0, and both are
  // refused. An empty value counts as not given.
  const int chosen = (g.member.empty() ? 0 : 1) + (g.group.empty() ? 0 : 1) + (g.everyone ? 1 : 0);
  if (chosen != 1) throw UserError("Name exactly one of --member, --group or --everyone.");
  // Everyone has no id of its own. The empty string must stay the same wherever such a grant is
  // built, because withGrant compares kind and id together.
  if (g.everyone) return {"everyone", ""};
  // A group id is passed on as typed, without a lookup. Only a member costs a request, to turn the
  // e-mail address into an account id.
  if (!g.group.empty()) return {"group", g.group};
  Json team = session.run(session.client().team());
  const Json& member = findMember(team, g.member);
  // A person can be in the organisation record before having an account. A grant needs the account
  // id, so sharing has to wait until there is one.
  if (!member.contains("accountId") || !member["accountId"].is_string())
    throw UserError(g.member + " hasn’t created an account yet.");
  return {"member", member["accountId"].get<std::string>()};
}

// The vault's grants with the grantee's entry replaced (or dropped for 0).
Json withGrant(const Json& grants, const std::pair<std::string, std::string>& key, int perms) {
  // Starts as an array, so that a result without grants is an empty list and not null.
  Json out = Json::array();
  for (const auto& g : grants)
    if (!(g.value("kind", "") == key.first && g.value("id", "") == key.second)) out.push_back(g);
  // A level of 0 adds nothing back, so the same function serves for removal. A changed grant moves
  // to the end, while the others keep their order.
  if (perms > 0) out.push_back({{"kind", key.first}, {"id", key.second}, {"perms", perms}});
  return out;
}

struct CreateArgs : UnlockFlags {
  std::string name, description, parent, everyone;
  bool shared = false;
};

// Both bases are passed on separately, to addUnlockFlags and to addGranteeFlags. The unshare
// command uses this type too, but offers no --access and does not read that field.
struct ShareArgs : UnlockFlags, Grantee {
  std::string vault;
  std::string access = "edit";
};

struct VaultArgs : UnlockFlags {
  std::string vault;
};

// Must run before a command looks up vaults in the client. The password input lives only for the
// length of this call.
void unlock(ClientSession& session, const UnlockFlags& flags) {
  SecretInput input(flags.passwordStdin);
  session.unlock(input, flags.email);
}

CommandRegistration reg([](CLI::App& app, GlobalOptions& global) {
  auto* vault = commandGroup(app, "vault", "Vaults");

  auto create = std::make_shared<CreateArgs>();
  auto* vc = vault->add_subcommand("create", "Create a vault and print its id");
  vc->add_option("name", create->name, "Vault name")->required();
  vc->add_option("--description", create->description, "Description");
  vc->add_option("--parent", create->parent, "Show it inside this vault (id or name)");
  vc->add_flag("--shared", create->shared, "A shared vault of your organisation (administrators)");
  vc->add_option("--everyone", create->everyone, "With --shared: what everyone gets (none, view, copy, edit)");
  addUnlockFlags(vc, *create);
  vc->callback([create, &global] {
    ClientSession session(global);
    unlock(session, *create);
    auto& c = session.client();
    std::optional<std::string> parent;
    // The parent is resolved to an id before anything is created. Without --parent the optional
    // stays empty.
    if (!create->parent.empty()) parent = findVault(c, create->parent).id;
    std::string id;
    if (create->shared) {
      Json grants = Json::array();
      // Without --everyone the level is 0, which adds no grant, so the shared vault is requested
      // with an empty list.
      const int everyone = create->everyone.empty() ? 0 : parseAccess(create->everyone);
      if (everyone > 0) grants.push_back({{"kind", "everyone"}, {"id", ""}, {"perms", everyone}});
      id = session.run(c.createSharedVault(create->name, create->description, std::move(grants), parent));
    } else {
      // Refused instead of ignored, so nobody is left believing that a private vault was opened to
      // everyone.
      if (!create->everyone.empty()) throw UserError("--everyone needs --shared.");
      id = session.run(c.createVault(create->name, create->description, parent));
    }
    std::cout << id << "\n";
  });

  auto share = std::make_shared<ShareArgs>();
  auto* vs = vault->add_subcommand("share", "Give a member, a group or everyone access to a vault");
  vs->add_option("vault", share->vault, "Vault id or name")->required();
  addGranteeFlags(vs, *share);
  vs->add_option("--access", share->access, "none, view, copy, edit (default), manage, or a number");
  addUnlockFlags(vs, *share);
  vs->callback([share, &global] {
    ClientSession session(global);
    unlock(session, *share);
    auto& c = session.client();
    const client::Vault& v = findVault(c, share->vault);
    // Copied because v refers to a vault held elsewhere, and the requests below may change what
    // the client holds before the name is printed.
    const std::string id = v.id, name = v.name;
    const bool isPrivate = v.kind != "shared";
    // Read before granteeKey, so a bad access level fails without the request for the organisation
    // record.
    const int perms = parseAccess(share->access);
    auto key = granteeKey(session, *share);
    if (isPrivate) {
      // A vault that is not shared yet has no grants to preserve, so the list starts out empty and
      // holds at most the new one.
      session.run(c.shareVault(id, withGrant(Json::array(), key, perms)));
    } else {
      // The list is sent as a whole, so the present grants are fetched first and the other
      // grantees' entries carried over.
      Json grants = session.run(c.vaultAccess(id));
      session.run(c.setVaultAccess(id, withGrant(grants, key, perms)));
    }
    // granteeKey let exactly one way through, so without --everyone one of the two strings is
    // empty and joining them prints the other.
    std::cerr << "“" << name << "”: " << (share->everyone ? std::string("everyone") : share->member + share->group)
              << " now has " << client::accessLabel(perms) << ".\n";
  });

  auto unshare = std::make_shared<ShareArgs>();
  auto* vu = vault->add_subcommand("unshare", "Take a member's, a group's or everyone's access away (the vault gets a new key)");
  vu->add_option("vault", unshare->vault, "Vault id or name")->required();
  addGranteeFlags(vu, *unshare);
  addUnlockFlags(vu, *unshare);
  vu->callback([unshare, &global] {
    ClientSession session(global);
    unlock(session, *unshare);
    auto& c = session.client();
    const client::Vault& v = findVault(c, unshare->vault);
    if (v.kind != "shared") throw UserError("“" + v.name + "” isn’t shared.");
    const std::string id = v.id, name = v.name;
    auto key = granteeKey(session, *unshare);
    Json grants = session.run(c.vaultAccess(id));
    Json remaining = withGrant(grants, key, 0);
    // With a level of 0 withGrant can only drop entries, so an unchanged size means nothing
    // matched: 3 grants in and 3 out is an error, 3 in and 2 out is a removal. The check comes
    // before the change is sent.
    if (remaining.size() == grants.size()) throw UserError("That access isn’t granted on “" + name + "”.");
    session.run(c.setVaultAccess(id, std::move(remaining)));
    std::cerr << "Access removed from “" << name << "”.\n";
  });

  auto rotate = std::make_shared<VaultArgs>();
  auto* vr = vault->add_subcommand("rotate", "Give a vault a new key and encrypt its items again");
  vr->add_option("vault", rotate->vault, "Vault id or name")->required();
  addUnlockFlags(vr, *rotate);
  vr->callback([rotate, &global] {
    ClientSession session(global);
    unlock(session, *rotate);
    auto& c = session.client();
    // Only the id is kept, because the vault is looked up afresh after the rotation.
    const std::string id = findVault(c, rotate->vault).id;
    session.run(c.rotateVault(id));
    // The second lookup picks up the key version held after the rotation. If the client no longer
    // holds the vault, the command ends without a message.
    if (auto v = c.vaults().find(id); v != c.vaults().end())
      std::cerr << "“" << v->second.name << "” now uses key version " << v->second.keyVersion << ".\n";
  });
});

}  // namespace
}  // namespace zqr::cli
