// The organisation: its record, activity and reports, name and logo, invitations (and the
// invitation lookup of the sign-up screen), members, groups, policies, Travel Mode, and how
// plans, roles, statuses and vault permissions read.
#include "bridge/client_holder.hpp"
#include "client/org_labels.hpp"
#include "client/policies.hpp"
#include "protocol/rules.hpp"

namespace {
using nlohmann::json;
using zqr::bridge::AsyncCommand;
using zqr::bridge::badArguments;
using zqr::bridge::Call;
using zqr::bridge::CoreSession;
using zqr::bridge::EventRegistration;
using zqr::bridge::holder;
using zqr::bridge::optionalString;
using zqr::bridge::requireString;
using zqr::bridge::settle;
using zqr::bridge::SyncCommand;
using zqr::bridge::TypeRegistration;
using zqr::bridge::unlockedClient;
namespace client = zqr::client;

// Shared by the commands that change who can open which vaults, since each of them ends in key
// work that can fail after the change itself went through the service. The last two entries are
// whole messages rather than codes. The list stands above the commands because objects in one
// source file are built from top to bottom at start-up, and those commands read it while they are
// being built.
const std::vector<std::string> kChangeErrors = {
    "ApiError", "locked", "bad_arguments",
    "Couldn’t verify the keys of everyone in this vault, so its key wasn’t replaced. Ask an administrator to "
    "check the People list.",
    "Couldn’t replace this vault’s key because it kept changing. Try again."};

// "'member' | 'admin' | 'guest'": the roles an administrator may give, from the rules table.
std::string assignableRolesType() {
  std::string ts;
  // The first role finds `ts` empty and gets only its opening quote; later ones get the separator
  // in front, so no separator is left at either end. With member and admin, `ts` goes from
  // "'member'" to "'member' | 'admin'".
  for (auto role : zqr::protocol::assignableRoleOrder()) ts += (ts.empty() ? "'" : " | '") + std::string(role) + "'";
  return ts;
}

// The text comes from the rules table, so a change to the policies there reaches this type without
// an edit here. `OrgRecord` and `OrgCatalogue` refer to the type by this name.
TypeRegistration policiesType({
    .name = "Policies",
    .ts = zqr::protocol::policiesTypeScript(),
});
// Only `role` is promised, so code that reads a member must cope with each of the other fields
// being absent. The same record travels back whole as the argument of `confirmMember`, keys and
// signatures included.
TypeRegistration memberType({
    .name = "OrgMember",
    // A pending member or a guest reads only names, roles and keys of those who run the
    // organisation: no address or status.
    .ts = "{ accountId?: string; email?: string; name?: string; role: string; status?: string; inviteExpired?: boolean; "
          "recoveryStarted?: boolean; recoveryReady?: boolean; travel?: boolean; vaultCount?: number; "
          "publicKeys?: { box: string; sign: string }; fingerprint?: string; keySig?: string; signerSign?: string; "
          "roleSig?: string; roleVersion?: number }",
});
TypeRegistration groupType({.name = "OrgGroup", .ts = "{ id: string; name: string; memberIds: string[] }"});
TypeRegistration teamVaultType({
    .name = "OrgVault",
    .ts = "{ id: string; items: number; people: number; everyone: boolean; waiting: number; keyHolders: number; "
          "travelSafe: boolean; parentId?: string | null }",
});
// `team.policies` is partial: it holds what the organisation saved, not what applies. The
// `policies` command gives the complete set with the defaults filled in.
TypeRegistration teamRecordType({
    .name = "OrgRecord",
    .ts = "{ team: { name: string; plan: string; logo?: string | null; policies?: Partial<Policies> }; "
          "me: { accountId: string; role: string; admin: boolean }; members: OrgMember[]; groups: OrgGroup[]; "
          "vaults: OrgVault[] }",
});
TypeRegistration activityType({
    .name = "ActivityEntry",
    .ts = "{ at: string; action: string; actor?: { id: string; name: string; email: string } | null; "
          "targetKind?: string; targetId?: string; targetName?: string; meta?: Record<string, unknown> }",
});
// Two flat lists joined by `accountId`: `people` describes a person once, while `access` has a row
// for a vault and person together, with the permission value there.
TypeRegistration reportsType({
    .name = "OrgReports",
    .ts = "{ people: { accountId: string; lastSeenAt: string | null; recoveryReady: boolean; travel: boolean }[]; "
          "access: { vaultId: string; accountId: string; perms: number }[]; recovery: { enabled: boolean } }",
});
TypeRegistration invitationResultType(
    {.name = "InvitationResult", .ts = "{ emailed: boolean; email: string; link: string }"});
TypeRegistration invitationInfoType(
    {.name = "InvitationInfo", .ts = "{ invitedBy?: string; teamName?: string; plan?: string; role?: string }"});
// The key names here and those that `orgCatalogue` writes must be changed together. This side is
// plain text, so the C++ build doesn't notice when the two differ.
TypeRegistration catalogueType({
    .name = "OrgCatalogue",
    .ts = "{ plans: { plan: string; label: string; hasMembers: boolean; word: string }[]; "
          "roles: { role: string; familyLabel: string; teamLabel: string }[]; assignableRoles: string[]; "
          "statuses: { status: string; label: string; tone: string }[]; "
          "permissions: { name: string; bit: number; description: string }[]; "
          "presets: { name: string; perms: number; label: string }[]; policyDefaults: Policies }",
});

EventRegistration keyWorkEvent({
    .name = "keyWork",
    .summary = "A key-work run started (`running` true) or ended; the administration entry shows its marker while "
               "work runs or waits (see `keyWorkWaiting`).",
    .payload = "{ running: boolean }",
});
EventRegistration teamChangedEvent({
    .name = "teamChanged",
    .summary = "The organisation changed through this client (members, groups, access, policies, name, logo, "
               "Travel Mode); administration screens fetch their record again.",
    .payload = "{}",
});

// Percent-encoding happens in the request; here an id only has to be present.
std::string memberIdArgument(const json& args) {
  // `setRole` and `removeMember` share this because their id may be an account id or, for an
  // invitation without an account, an e-mail. The text is therefore not held to one format; only
  // an empty one is refused, before any work starts.
  auto id = requireString(args, "memberId");
  if (id.empty()) throw badArguments("memberId must not be empty");
  return id;
}

// Accepts nothing but a JSON boolean: 0, 1, "true" and null are refused like an absent key. Travel
// Mode depends on this, because a forgotten flag read as false would bring vaults back onto a
// device. With { "on": 1 } the caller gets "Missing argument: on (true or false)".
bool requireFlag(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_boolean()) throw badArguments(std::string("Missing argument: ") + key + " (true or false)");
  return it->get<bool>();
}

AsyncCommand team(
    {.name = "team",
     .summary = "The organisation record: name, plan, logo and saved policies, the user's role and administrator "
                "flag, members (each with their key fingerprint when they have keys), groups and shared vaults.",
     .result = "OrgRecord",
     .errors = {"ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      auto c = unlockedClient(call->session());
      // The last argument turns the finished result into the command's answer, and here it passes
      // the JSON on unchanged. Commands that declare no `.result` leave it out. The handler itself
      // returns without waiting; `settle` holds on to the call so that it can be answered later.
      settle(call, c->team(), [](json record) { return record; });
    });

AsyncCommand teamActivity(
    {.name = "teamActivity",
     .summary = "The organisation's activity log, newest first.",
     .result = "ActivityEntry[]",
     .errors = {"ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      auto c = unlockedClient(call->session());
      settle(call, c->teamActivity(), [](json list) { return list; });
    });

AsyncCommand teamReports(
    {.name = "teamReports",
     .summary = "The organisation's reports: people (last sign-in, recovery, Travel Mode), vault access per person, "
                "and whether account recovery is set up.",
     .result = "OrgReports",
     .errors = {"ApiError", "locked"}},
    [](std::shared_ptr<Call> call) {
      auto c = unlockedClient(call->session());
      settle(call, c->teamReports(), [](json reports) { return reports; });
    });

AsyncCommand renameTeam(
    {.name = "renameTeam",
     .summary = "Renames the organisation; the account record (and the remembered account) follow at once.",
     .args = "{ name: string }",
     .errors = {"ApiError", "locked", "bad_arguments"}},
    [](std::shared_ptr<Call> call) {
      auto c = unlockedClient(call->session());
      // The name is read while the arguments of the client's method are being worked out, so a
      // missing name throws before the rename begins and no request is made for it.
      settle(call, c->renameTeam(requireString(call->args(), "name")));
    });

AsyncCommand setTeamLogo(
    {.name = "setTeamLogo",
     .summary = "Sets the organisation's logo (an image data URL) or, with null, removes it.",
     .args = "{ logo: string | null }",
     .errors = {"ApiError", "locked", "bad_arguments"}},
    [](std::shared_ptr<Call> call) {
      const auto& args = call->args();
      auto it = args.find("logo");
      // Three cases must stay apart: a text sets the logo, null leaves the optional empty and
      // removes it, and an absent key or another type is an error. Without the last case, a caller
      // who forgot the argument would delete the logo.
      std::optional<std::string> logo;
      if (it != args.end() && it->is_string()) logo = it->get<std::string>();
      else if (it == args.end() || !it->is_null()) throw badArguments("Missing argument: logo (text or null)");
      auto c = unlockedClient(call->session());
      settle(call, c->setTeamLogo(std::move(logo)));
    });

AsyncCommand invite(
    {.name = "invite",
     .summary = "Invites someone by e-mail (trimmed) with a role; answers whether the service e-mailed them and the "
                "invitation link to pass on.",
     .args = "{ email: string; role: string }",
     .result = "InvitationResult",
     .errors = {"ApiError", "locked", "bad_arguments"}},
    [](std::shared_ptr<Call> call) {
      // Both arguments are read before the client is asked for, so a malformed call is reported as
      // such whatever state the session is in.
      auto email = requireString(call->args(), "email");
      auto role = requireString(call->args(), "role");
      auto c = unlockedClient(call->session());
      settle(call, c->invite(std::move(email), std::move(role)), [](json result) { return result; });
    });

AsyncCommand invitation(
    {.name = "invitation",
     .summary = "The invitation behind a link's token (no sign-in needed): who invited, the organisation and its "
                "plan, and the role offered.",
     .args = "{ token: string }",
     .result = "InvitationInfo",
     .errors = {"ApiError", "bad_arguments"}},
    [](std::shared_ptr<Call> call) {
      auto token = requireString(call->args(), "token");
      if (token.empty()) throw badArguments("token must not be empty");
      // Takes the client straight from the holder instead of through `unlockedClient`, because the
      // sign-up screen asks before there is an account to unlock. That is also why "locked" is not
      // among the errors.
      auto c = holder(*call).ptr();
      settle(call, c->invitation(std::move(token)), [](json info) { return info; });
    });

AsyncCommand joinOrganisation(
    {.name = "joinOrganisation",
     .summary = "Joins the organisation of an invitation (its link's token) with the signed-in account, which then "
                "waits for an administrator's confirmation there; its own vaults come along. `leave` is the id of "
                "the family or team it is in now (`me.team.id`), which joining leaves: the service refuses without "
                "it (\"leave_organisation\"), and refuses an owner whose organisation still has other members "
                "(\"owner_has_members\"). The new organisation's root is pinned as at joining (see `trustState`).",
     .args = "{ token: string; leave?: string }",
     .errors = {"ApiError", "locked", "bad_arguments"}},
    [](std::shared_ptr<Call> call) {
      auto token = requireString(call->args(), "token");
      if (token.empty()) throw badArguments("token must not be empty");
      // An absent `leave` is not an error here: it goes on as an empty optional, and the service
      // decides whether the account has something to leave. The caller can then show what would be
      // left and call again with the id.
      auto leave = optionalString(call->args(), "leave");
      auto c = unlockedClient(call->session());
      settle(call, c->joinOrganisation(std::move(token), std::move(leave)));
    });

AsyncCommand confirmMember(
    {.name = "confirmMember",
     .summary = "Confirms a member: signs their public keys, exactly as in the given member record (compare its "
                "fingerprint first), with the administrator's key, then runs the key work that hands them their "
                "vault keys.",
     .args = "{ member: OrgMember }",
     .errors = kChangeErrors},
    [](std::shared_ptr<Call> call) {
      // The record is taken whole rather than by id, because the keys to be signed must be the
      // ones whose fingerprint the administrator compared. Looking them up again by id could sign
      // keys that nobody has compared. Only the outer shape is checked at this point.
      auto it = call->args().find("member");
      if (it == call->args().end() || !it->is_object()) throw badArguments("Missing argument: member (a member record)");
      auto c = unlockedClient(call->session());
      settle(call, c->confirmMember(*it));
    });

AsyncCommand suspendMember(
    {.name = "suspendMember",
     .summary = "Suspends a member; the vaults they could open get new keys before this returns.",
     .args = "{ accountId: string }",
     .errors = kChangeErrors},
    [](std::shared_ptr<Call> call) {
      auto c = unlockedClient(call->session());
      // Takes an `accountId`, not the looser `memberId` of `setRole` and `removeMember`: an
      // invitation without an account has nobody to suspend and is withdrawn with `removeMember`
      // instead.
      settle(call, c->suspendMember(requireString(call->args(), "accountId")));
    });

// The key work is needed because suspending gave the member's vaults new keys. Making the member
// active again doesn't bring those keys by itself; they have to be handed over afresh.
AsyncCommand reactivateMember(
    {.name = "reactivateMember",
     .summary = "Reactivates a suspended member, then runs the key work.",
     .args = "{ accountId: string }",
     .errors = kChangeErrors},
    [](std::shared_ptr<Call> call) {
      auto c = unlockedClient(call->session());
      settle(call, c->reactivateMember(requireString(call->args(), "accountId")));
    });

// The `role` type is put together at start-up from the rules table, so the roles offered to
// callers follow that table.
AsyncCommand setRole(
    {.name = "setRole",
     .summary = "Changes a member's role (`memberId`: the account id, or the e-mail of an invitation without an "
                "account), then runs the key work.",
     .args = "{ memberId: string; role: " + assignableRolesType() + " }",
     .errors = kChangeErrors},
    [](std::shared_ptr<Call> call) {
      auto id = memberIdArgument(call->args());
      auto role = requireString(call->args(), "role");
      // The TypeScript type binds only callers that are type-checked, so the value is tested again
      // here; "owner", for instance, is refused, as it is not a role that can be given. The error
      // text below spells the roles out by hand and has to be changed along with the table.
      const auto& roles = client::assignableRoles();
      if (std::find(roles.begin(), roles.end(), role) == roles.end())
        throw badArguments("role must be member, admin or guest");
      auto c = unlockedClient(call->session());
      settle(call, c->setRole(std::move(id), std::move(role)));
    });

AsyncCommand removeMember(
    {.name = "removeMember",
     .summary = "Removes a member (or, by e-mail, withdraws an invitation); the vaults they could open get new keys "
                "before this returns.",
     .args = "{ memberId: string }",
     .errors = kChangeErrors},
    [](std::shared_ptr<Call> call) {
      auto c = unlockedClient(call->session());
      // `memberIdArgument` runs before `removeMember` is entered, so an empty id ends the call
      // before anything is removed or any vault gets a new key.
      settle(call, c->removeMember(memberIdArgument(call->args())));
    });

AsyncCommand saveGroup(
    {.name = "saveGroup",
     .summary = "Creates a group (without `groupId`) or replaces a group's name and members, then runs the key work.",
     .args = "{ groupId?: string | null; name: string; memberIds: string[] }",
     .errors = kChangeErrors},
    [](std::shared_ptr<Call> call) {
      const auto& args = call->args();
      auto groupId = optionalString(args, "groupId");
      auto name = requireString(args, "name");
      // The list is the group's complete membership, not a set of additions. For an existing group
      // of A and B, sending only A drops B, and the key work that follows acts on that. An empty
      // list is accepted and gives a group without members, whereas a missing list is refused so
      // that it can't be taken for one.
      auto ids = args.find("memberIds");
      if (ids == args.end() || !ids->is_array()) throw badArguments("Missing argument: memberIds (a list)");
      std::vector<std::string> memberIds;
      // One wrong entry refuses the whole call: ["a", 7] throws at 7, and as the client hasn't
      // been called yet, the group stays as it was. Skipping the entry instead would silently take
      // a person out of the group.
      for (const auto& id : *ids) {
        if (!id.is_string()) throw badArguments("memberIds must hold account ids");
        memberIds.push_back(id.get<std::string>());
      }
      auto c = unlockedClient(call->session());
      settle(call, c->saveGroup(std::move(groupId), std::move(name), std::move(memberIds)));
    });

AsyncCommand deleteGroup(
    {.name = "deleteGroup",
     .summary = "Deletes a group, then runs the key work (vaults only its members could open get new keys).",
     .args = "{ groupId: string }",
     .errors = kChangeErrors},
    [](std::shared_ptr<Call> call) {
      auto c = unlockedClient(call->session());
      // Deleting can take vault access away from people, so this belongs with the commands that
      // declare `kChangeErrors`, not with the plain edits such as `renameTeam`.
      settle(call, c->deleteGroup(requireString(call->args(), "groupId")));
    });

// Answers at once from what the client holds instead of through a `Call`, so a screen can ask each
// time it draws. After `savePolicies` the new values show here once the account record has
// followed.
SyncCommand policies(
    {.name = "policies",
     .summary = "The effective policies: the defaults overlaid with what the organisation saved.",
     .result = "Policies"},
    [](const json&, CoreSession& s) -> json { return holder(s).client().policies(); });

AsyncCommand savePolicies(
    {.name = "savePolicies",
     .summary = "Saves the organisation's policies (every key known, numbers within the form's ranges); the account "
                "record follows, and with it every client's effective policies.",
     .args = "{ policies: Partial<Policies> }",
     .errors = {"ApiError", "locked", "bad_arguments"}},
    [](std::shared_ptr<Call> call) {
      auto it = call->args().find("policies");
      if (it == call->args().end() || !it->is_object()) throw badArguments("Missing argument: policies (an object)");
      // `policyProblem` gives a text only when something is wrong, and that text becomes the error
      // message as it stands. The check comes before the client is used, so a set with one bad
      // value is refused as a whole and no part of it is saved.
      if (auto problem = client::policyProblem(*it)) throw badArguments(*problem);
      auto c = unlockedClient(call->session());
      settle(call, c->savePolicies(*it));
    });

AsyncCommand setTravel(
    {.name = "setTravel",
     .summary = "Turns the user's Travel Mode on or off: on, vaults not safe for travel leave this device (keys and "
                "items); off, they come back.",
     .args = "{ on: boolean }",
     .errors = {"ApiError", "locked", "bad_arguments"}},
    [](std::shared_ptr<Call> call) {
      // Read before the client is asked for, so a missing or non-boolean flag stops the call while
      // the device's vaults are still untouched.
      bool on = requireFlag(call->args(), "on");
      auto c = unlockedClient(call->session());
      settle(call, c->setTravel(on));
    });

AsyncCommand setMemberTravel(
    {.name = "setMemberTravel",
     .summary = "An administrator turns a member's Travel Mode on or off.",
     .args = "{ accountId: string; on: boolean }",
     .errors = {"ApiError", "locked", "bad_arguments"}},
    [](std::shared_ptr<Call> call) {
      // Differs from `setTravel` in whom it acts on: that one has no account argument and changes
      // the signed-in user, this one names the member.
      auto id = requireString(call->args(), "accountId");
      bool on = requireFlag(call->args(), "on");
      auto c = unlockedClient(call->session());
      settle(call, c->setMemberTravel(std::move(id), on));
    });

SyncCommand isAdmin(
    {.name = "isAdmin",
     .summary = "True when signed in as an active owner or administrator.",
     .result = "boolean"},
    [](const json&, CoreSession& s) -> json { return holder(s).client().isAdmin(); });

SyncCommand memberStatus(
    {.name = "memberStatus",
     .summary = "The user's membership status: 'active', 'pending' (waiting for confirmation) or 'suspended'.",
     .result = "string"},
    [](const json&, CoreSession& s) -> json { return holder(s).client().memberStatus(); });

// Reads only fixed tables and leaves the session unused, so the answer doesn't depend on who is
// signed in or whether the client is unlocked. The lists keep the order of their tables, so
// reordering a table reorders what callers receive.
SyncCommand orgCatalogue(
    {.name = "orgCatalogue",
     .summary = "How organisations read: plans with their labels and wording, role labels, the roles that can be "
                "given, status badges, permission bits with descriptions, access presets and policy defaults.",
     .result = "OrgCatalogue"},
    [](const json&, CoreSession&) -> json {
      json plans = json::array();
      // Each inner pair starts with a text, which makes the JSON library build an object from the
      // braces; otherwise it would build an array of arrays. The lists below rely on the same
      // rule.
      for (const auto& p : zqr::protocol::planRules())
        plans.push_back({{"plan", p.plan}, {"label", p.label}, {"hasMembers", p.hasMembers}, {"word", p.word}});
      json roles = json::array();
      for (const auto& r : zqr::protocol::roleRules())
        roles.push_back({{"role", r.role}, {"familyLabel", r.familyLabel}, {"teamLabel", r.teamLabel}});
      json statuses = json::array();
      for (const auto& st : zqr::protocol::statusRules())
        statuses.push_back({{"status", st.status}, {"label", st.label}, {"tone", st.tone}});
      json permissions = json::array();
      for (const auto& p : client::permissionInfos())
        permissions.push_back({{"name", p.name}, {"bit", p.bit}, {"description", p.description}});
      // A preset's `perms` is a whole permission value, not a single bit like those in
      // `permissions`. It is the kind of number that `accessLabel` turns back into the preset's
      // label.
      json presets = json::array();
      for (const auto& p : client::accessPresets())
        presets.push_back({{"name", p.name}, {"perms", p.perms}, {"label", p.label}});
      return {{"plans", plans},           {"roles", roles},   {"assignableRoles", client::assignableRoles()},
              {"statuses", statuses},     {"permissions", permissions}, {"presets", presets},
              {"policyDefaults", client::policyDefaults()}};
    });

SyncCommand accessLabel(
    {.name = "accessLabel",
     .summary = "The label of a permission value: \"No access\", a preset's label, or \"Custom: \" and the names of "
                "the bits other than view.",
     .args = "{ perms: number }",
     .result = "string",
     .errors = {"bad_arguments"}},
    [](const json& args, CoreSession&) -> json {
      auto it = args.find("perms");
      // Only whole numbers pass: 3 is accepted, while 3.5 and the text "3" are refused, because a
      // permission value is a set of bits and rounding it would change which ones are set.
      if (it == args.end() || !it->is_number_integer()) throw badArguments("Missing argument: perms (a number)");
      return client::accessLabel(it->get<int>());
    });

SyncCommand roleLabel(
    {.name = "roleLabel",
     .summary = "A role's label in the wording of a plan (the signed-in organisation's plan when none is given).",
     .args = "{ role: string; plan?: string }",
     .result = "string",
     .errors = {"bad_arguments"}},
    [](const json& args, CoreSession& s) -> json {
      auto role = requireString(args, "role");
      auto plan = optionalString(args, "plan");
      // The session is looked at only when the caller gives no plan, so with a plan the label
      // doesn't depend on who is signed in.
      if (!plan) {
        const auto& me = holder(s).client().me();
        // The order of the tests matters: `contains` must come before `me["team"]`, since reading
        // a missing key of a constant JSON object is undefined, and `value` throws on anything
        // that isn't an object. If any step fails, `planKind` gets null and picks the wording for
        // an unknown plan, so a label comes back even without an organisation.
        plan = client::planKind(me.is_object() && me.contains("team") && me["team"].is_object()
                                    ? me["team"].value("plan", json())
                                    : json());
      }
      return client::roleLabel(role, *plan);
    });

}  // namespace
