// zqr org members | events | invite | join | confirm | remove | fingerprint | policy get|set: running a
// family or team from the command line, and joining one with the account this device remembers.
// Confirming shows the member's key fingerprint first, to compare with
// the one in their Settings; nothing is signed until the administrator says it matches. The
// organisation's fingerprint is the owner's keys as this device pinned them, with any warnings
// about keys that no longer chain to them.
#include <chrono>
#include <iostream>
#include <thread>

#include "client/org_labels.hpp"
#include "client/policies.hpp"
#include "client_session.hpp"
#include "org_lookup.hpp"

namespace zqr::cli {
namespace {

using client::Json;

// Gives an empty string for a missing key, a null, a value of another type or a j that is no
// object, so callers test for empty instead of checking the shape. contains() has to come before
// j[key], because indexing a const Json with an absent key is undefined.
std::string text(const Json& j, const char* key) {
  return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// Reads team["team"]["plan"] from the answer of team(). If a level is missing, planKind gets a
// null Json and decides what that means.
std::string planOf(const Json& team) {
  return client::planKind(team.is_object() && team.contains("team") && team["team"].is_object()
                              ? team["team"].value("plan", Json())
                              : Json());
}

// For commands that read nothing more after unlocking. join and confirm make their own
// SecretInput, since they ask for other lines as well.
void unlock(ClientSession& session, const UnlockFlags& flags) {
  SecretInput input(flags.passwordStdin);
  session.unlock(input, flags.email);
}

struct MembersArgs : UnlockFlags {
  bool json = false;
};
// `who` is the member's address; the inherited `email` picks the remembered account.
struct InviteArgs : UnlockFlags {
  std::string who, role = "member";
};
struct JoinArgs : UnlockFlags {
  bool leave = false;
};
// Used by confirm and remove; only confirm registers --yes, so for remove it stays false.
struct MemberArgs : UnlockFlags {
  std::string who;
  bool yes = false;
};
struct EventsArgs : UnlockFlags {
  std::string since;
  bool follow = false;
  int interval = 10;
};
struct PolicyArgs : UnlockFlags {
  // Keys and values lie flat in one list, as typed: "autoLockMin", "5", "allowExport", "false".
  std::vector<std::string> pairs;
};

// A policy value as typed: true/false, or a whole number.
Json policyValue(const std::string& key, const std::string& value) {
  // The type of the default decides how the text is read: a boolean default takes true/on or
  // false/off, and every other type takes a whole number. A key without a default is refused, so a
  // misspelt name can't be saved as a new policy.
  const Json defaults = client::policyDefaults();
  if (!defaults.contains(key)) throw UserError("Unknown policy: " + key);
  if (defaults[key].is_boolean()) {
    if (value == "true" || value == "on") return true;
    if (value == "false" || value == "off") return false;
    throw UserError("Policy " + key + " must be true or false");
  }
  try {
    std::size_t used = 0;
    long long n = std::stoll(value, &used);
    // stoll stops at the first character it can't use, so the count has to match: "5m" gives 5
    // with used 1 against a size of 2 and is refused. Text without digits, or a number too large,
    // throws and reaches the same error. Ranges are not checked here.
    if (used == value.size()) return n;
  } catch (const std::exception&) {
  }
  throw UserError("Policy " + key + " must be a whole number");
}

CommandRegistration reg([](CLI::App& app, GlobalOptions& global) {
  auto* org = commandGroup(app, "org", "Your family or team");

  auto members = std::make_shared<MembersArgs>();
  auto* om = org->add_subcommand("members", "List the members with their roles and statuses");
  om->add_flag("--json", members->json, "Print JSON");
  addUnlockFlags(om, *members);
  om->callback([members, &global] {
    ClientSession session(global);
    unlock(session, *members);
    Json team = session.run(session.client().team());
    const std::string plan = planOf(team);
    const Json list = team.value("members", Json::array());
    // The JSON form prints the member records as received, while the table below turns status and
    // role into labels.
    if (members->json) {
      std::cout << list.dump(2) << "\n";
      return;
    }
    for (const auto& m : list) {
      auto badge = client::statusBadge(text(m, "status"), m.value("inviteExpired", false));
      std::cout << text(m, "email") << "\t" << text(m, "name") << "\t" << client::roleLabel(text(m, "role"), plan)
                << "\t" << badge.label << "\n";
    }
  });

  auto events = std::make_shared<EventsArgs>();
  auto* oe = org->add_subcommand("events",
                                 "Print the organisation's activity as JSON lines, oldest first, for a log shipper; "
                                 "each line's cursor is where the next run goes on");
  oe->add_option("--since", events->since, "Start after the entry with this cursor (default: from the first)");
  oe->add_flag("--follow", events->follow, "Keep going: print new entries as they come");
  // The lower bound matters: a zero interval would make --follow ask again without any pause.
  oe->add_option("--interval", events->interval, "Seconds between asks with --follow")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600));
  addUnlockFlags(oe, *events);
  oe->callback([events, &global] {
    ClientSession session(global);
    unlock(session, *events);
    std::string cursor = events->since;
    // Reads page by page until an empty one comes. With --since c1, a page ending in c3 makes the
    // next request start after c3; if that page is empty, a plain run ends and --follow sleeps,
    // then asks again from c3.
    for (;;) {
      Json page = session.run(session.client().teamEvents(cursor));
      for (const auto& entry : page) {
        std::cout << entry.dump() << "\n";
        // Set for each entry, so after the loop it holds the cursor of the last one printed, and
        // the next request neither repeats nor skips a line.
        cursor = text(entry, "cursor");
      }
      // Output into a pipe is buffered; without the flush a log shipper could wait through the
      // sleeps before it sees lines already printed.
      std::cout.flush();
      if (!page.empty()) continue;  // a full page may have more behind it
      if (!events->follow) return;
      std::this_thread::sleep_for(std::chrono::seconds(events->interval));
    }
  });

  auto invite = std::make_shared<InviteArgs>();
  auto* oi = org->add_subcommand("invite", "Invite someone and print the invitation link");
  oi->add_option("email", invite->who, "Their e-mail address")->required();
  // The allowed roles come from the client's own list; the default is not checked against it, as
  // CLI11 checks only what was typed.
  oi->add_option("--role", invite->role, "member (default), admin or guest")
      ->check(CLI::IsMember(client::assignableRoles()));
  addUnlockFlags(oi, *invite);
  oi->callback([invite, &global] {
    ClientSession session(global);
    unlock(session, *invite);
    Json result = session.run(session.client().invite(invite->who, invite->role));
    // A missing "emailed" counts as not sent, so the user is told to pass the link on. The link is
    // printed in both cases, alone on stdout.
    if (result.value("emailed", false)) std::cerr << "We emailed an invitation to " << text(result, "email") << ".\n";
    else std::cerr << "We couldn’t send the email. Send " << text(result, "email") << " this link yourself:\n";
    std::cout << text(result, "link") << "\n";
  });

  auto join = std::make_shared<JoinArgs>();
  auto* oj = org->add_subcommand("join", "Join a family or team through an invitation with your existing account");
  oj->add_flag("--leave", join->leave, "Leave the family or team you are in now (joining another one needs this)");
  addUnlockFlags(oj, *join);
  oj->footer("The invitation's link or token is asked for without echo (with --password-stdin, the first line of "
             "standard input, before the password).");
  oj->callback([join, &global] {
    SecretInput input(join->passwordStdin);
    // The token is a secret like the password: never an argument.
    const std::string token = invitationToken(input.password("Invitation link or token: "));
    ClientSession session(global);
    session.unlock(input, join->email);
    auto& c = session.client();
    // Fetched before anything changes, because the team name is needed for the refusal below and
    // the plan for the closing message.
    const Json invitation = session.run(c.invitation(token));
    const std::string orgName = text(invitation, "teamName");
    const Json& team = c.me().value("team", Json::object());
    // Stays empty when the current plan has no members, so --leave has no effect then. Otherwise
    // it carries the id of the team to leave, and without --leave the command stops before
    // joining.
    std::optional<std::string> leave;
    if (client::planHasMembers(client::planKind(team.value("plan", Json())))) {
      if (!join->leave)
        throw UserError("Joining " + orgName + " means leaving " + text(team, "name") +
                        ". Run the command again with --leave to leave it.");
      leave = text(team, "id");
    }
    session.run(c.joinOrganisation(token, leave));
    // Has to follow the join and come before trustState(), so that the state read next is fetched
    // with the new membership in place.
    session.run(c.refreshTrust());
    const Json state = c.trustState();
    // The wording follows the plan in the invitation, not that of the team the account was in
    // before.
    const std::string who = client::orgWord(client::planKind(invitation.value("plan", Json()))) == "family" ? "A family organizer"
                                                                                            : "An administrator";
    std::cerr << "You’ve joined " << orgName << ". " << who << " needs to confirm you before shared vaults appear.\n";
    // Without pinned keys there is no root to show, so the fingerprint and the advice are left out
    // and the join still succeeds.
    if (state.value("pinned", false)) {
      std::cout << "Organisation fingerprint: " << text(state["root"], "fingerprint") << "\n";
      std::cerr << "Ask " << text(state["root"], "name")
                << " to read the fingerprint in their admin console. If it’s the same, your vaults are safe from anyone "
                   "who runs the service.\n";
    }
  });

  auto confirm = std::make_shared<MemberArgs>();
  auto* oc = org->add_subcommand("confirm", "Confirm a member who accepted an invitation, after comparing fingerprints");
  oc->add_option("email", confirm->who, "Their e-mail address")->required();
  oc->add_flag("--yes", confirm->yes, "Don't ask whether the fingerprint matches (you compared it already)");
  addUnlockFlags(oc, *confirm);
  oc->callback([confirm, &global] {
    ClientSession session(global);
    SecretInput input(confirm->passwordStdin);
    session.unlock(input, confirm->email);
    auto& c = session.client();
    Json team = session.run(c.team());
    // An unknown address throws here. The record is copied out of the team answer and used for
    // both the display and the confirmation.
    const Json member = findMember(team, confirm->who);
    const std::string fingerprint = text(member, "fingerprint");
    // Both are needed: an invitation not yet taken up has no account, and without a fingerprint
    // there would be nothing to compare.
    if (text(member, "accountId").empty() || fingerprint.empty())
      throw UserError("This person hasn’t created an account yet.");
    // Printed with --yes too, so the output shows which key was confirmed.
    std::cout << "Their key fingerprint: " << fingerprint << "\n";
    if (!confirm->yes) {
      std::string answer = input.line("Does it match the one in their Settings? Type yes to confirm: ");
      // Only the exact word counts; "y", "Yes" or an empty line stops the command with nothing
      // confirmed. With piped input the answer is the line after the password and any device code.
      if (answer != "yes") throw UserError("Not confirmed.");
    }
    // Gets the same record whose fingerprint was just shown. Fetching the team again here could
    // confirm a key that nobody compared.
    session.run(c.confirmMember(member));
    std::cerr << "Confirmed " << (text(member, "name").empty() ? confirm->who : text(member, "name")) << ".\n";
  });

  auto fingerprint = std::make_shared<UnlockFlags>();
  auto* of = org->add_subcommand("fingerprint", "Print the organisation's fingerprint to compare with its owner, and any trust warnings");
  addUnlockFlags(of, *fingerprint);
  of->callback([fingerprint, &global] {
    ClientSession session(global);
    unlock(session, *fingerprint);
    auto& c = session.client();
    session.run(c.refreshTrust());
    const Json state = c.trustState();
    // Printed before the pinned check, so the warnings are seen even when the command then ends in
    // an error.
    for (const auto& w : state.value("warnings", Json::array())) std::cerr << text(w, "message") << "\n";
    if (!state.value("pinned", false)) throw UserError("This device hasn’t pinned your organisation’s keys yet.");
    const Json& root = state["root"];
    std::cout << "Organisation fingerprint: " << text(root, "fingerprint") << "\n";
    // The advice is left out when the root is the account itself, as there is nobody else to ask.
    if (text(root, "accountId") != c.accountId())
      std::cerr << "Ask " << text(root, "name")
                << " to read the fingerprint in their admin console. If it’s the same, your vaults are safe from anyone "
                   "who runs the service.\n";
  });

  auto remove = std::make_shared<MemberArgs>();
  auto* orm = org->add_subcommand("remove", "Remove a member or withdraw an invitation (their vaults get new keys)");
  orm->add_option("email", remove->who, "Their e-mail address")->required();
  addUnlockFlags(orm, *remove);
  orm->callback([remove, &global] {
    ClientSession session(global);
    unlock(session, *remove);
    auto& c = session.client();
    Json team = session.run(c.team());
    const Json member = findMember(team, remove->who);
    const std::string account = text(member, "accountId");
    // A record without an account id is an open invitation and is addressed by its e-mail, in the
    // record's own spelling; a member who has an account is removed by id. The message below makes
    // the same distinction.
    session.run(c.removeMember(account.empty() ? text(member, "email") : account));
    std::cerr << (account.empty() ? "Withdrew the invitation for " : "Removed ") << remove->who << ".\n";
  });

  auto* policy = org->add_subcommand("policy", "The organisation's policies");
  policy->require_subcommand(1);
  auto get = std::make_shared<UnlockFlags>();
  auto* pg = policy->add_subcommand("get", "Print the policies in effect (defaults with what was saved)");
  addUnlockFlags(pg, *get);
  pg->callback([get, &global] {
    ClientSession session(global);
    unlock(session, *get);
    // policies() is not a coroutine and needs no run(): it gives what the client holds, which is
    // why the unlock comes first.
    std::cout << session.client().policies().dump(2) << "\n";
  });
  auto set = std::make_shared<PolicyArgs>();
  auto* ps = policy->add_subcommand("set", "Change policies: KEY VALUE pairs, e.g. autoLockMin 5 allowExport false");
  ps->add_option("pairs", set->pairs, "KEY VALUE ...")->required();
  addUnlockFlags(ps, *set);
  ps->callback([set, &global] {
    // Checked before the password is asked for: three words, such as "autoLockMin 5 allowExport",
    // end the command at once.
    if (set->pairs.size() % 2 != 0) throw UserError("Give each policy as a KEY VALUE pair.");
    ClientSession session(global);
    unlock(session, *set);
    auto& c = session.client();
    // Every value is saved, as the policy form does: the ones not named keep their effective value.
    Json policies = c.policies();
    // A key given twice keeps its last value. One bad key or value throws before savePolicies, so
    // none of the pairs is saved.
    for (std::size_t i = 0; i < set->pairs.size(); i += 2) policies[set->pairs[i]] = policyValue(set->pairs[i], set->pairs[i + 1]);
    // Looks at the complete set rather than the changed keys alone, and also runs before the save.
    if (auto problem = client::policyProblem(policies)) throw UserError(*problem);
    session.run(c.savePolicies(policies));
    // Asks the client again instead of printing the local copy, so the output is what the client
    // holds after the save.
    std::cout << c.policies().dump(2) << "\n";
  });
});

}  // namespace
}  // namespace zqr::cli
