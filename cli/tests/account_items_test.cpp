// zqr's account and item commands, run as a user would, against the reference service.
#include "cli_service_fixture.hpp"

#include <algorithm>
#include <sstream>

namespace {

using nlohmann::json;
using zqr::cli::testing::CliTest;

// Runs zqr command lines on named devices and checks exit status, stdout and stderr. Output feeds
// the next step: ids, account keys and invitation tokens are cut from what one command prints and
// passed to a later one, so the steps of a test cannot be reordered. Stdin is read line by line,
// the password usually first and then an item, a mailed code or a yes; signing in and joining read
// the account key or the token before the password. ASSERT guards steps that later ones build on,
// EXPECT the rest.
TEST_F(CliTest, SignUpThenWorkWithItems) {
  auto up = zqr("laptop", "signup --email ann@example.com --name Ann --password-stdin", "pw-1\n");
  ASSERT_EQ(up.exit, 0) << up.err;
  // rfind from position 0 can match only at the very start, so this is a prefix check: the account
  // key must be the first thing on stdout.
  EXPECT_EQ(up.out.rfind("ZQ1-", 0), 0u) << up.out;

  auto accounts = zqr("laptop", "accounts");
  EXPECT_EQ(accounts.exit, 0);
  EXPECT_NE(accounts.out.find("ann@example.com"), std::string::npos);
  EXPECT_EQ(accounts.out.find("ZQ1-"), std::string::npos);  // never the account key

  auto vaults = zqr("laptop", "vault list --json --password-stdin", "pw-1\n");
  ASSERT_EQ(vaults.exit, 0) << vaults.err;
  auto vaultId = json::parse(vaults.out)[0]["id"].get<std::string>();

  // Two lines on stdin: the password, then the item as JSON on a single line.
  auto created = zqr("laptop", "item create --vault " + vaultId + " --password-stdin",
                     "pw-1\n{\"type\":\"login\",\"title\":\"Mail\",\"fields\":{\"password\":\"s3cret\"}}\n");
  ASSERT_EQ(created.exit, 0) << created.err;
  // The new item's id is the first line of stdout; the list, get, edit and delete steps below all
  // use it.
  auto id = created.out.substr(0, created.out.find('\n'));

  auto list = zqr("laptop", "item list --password-stdin", "pw-1\n");
  EXPECT_NE(list.out.find(id + "\tlogin\tMail"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("s3cret"), std::string::npos);  // lists never show secrets

  auto got = zqr("laptop", "item get " + id + " --json --password-stdin", "pw-1\n");
  ASSERT_EQ(got.exit, 0) << got.err;
  auto entry = json::parse(got.out);
  EXPECT_EQ(entry["item"]["fields"]["password"], "s3cret");
  // Kept from before the first edit, so that it is out of date by the time the stale edit names
  // it.
  const auto readRevision = entry["revision"].get<int>();

  entry["item"]["title"] = "Mail (work)";
  // Sends back the whole entry as item get printed it, revision included; the stale edit further
  // down sends the bare item and names its revision by flag.
  auto edited = zqr("laptop", "item edit " + id + " --password-stdin", "pw-1\n" + entry.dump());
  ASSERT_EQ(edited.exit, 0) << edited.err;

  // The same read, edited again: someone saved in between.
  entry["item"]["title"] = "Mail (stale)";
  // The edit above has already moved the item past this revision, so saving must fail rather than
  // overwrite the newer title.
  auto stale = zqr("laptop", "item edit " + id + " --revision " + std::to_string(readRevision) + " --password-stdin",
                   "pw-1\n" + entry["item"].dump());
  EXPECT_EQ(stale.exit, 1);
  EXPECT_NE(stale.err.find("This item changed on another device."), std::string::npos) << stale.err;

  auto deleted = zqr("laptop", "item delete " + id + " --password-stdin", "pw-1\n");
  EXPECT_EQ(deleted.exit, 0) << deleted.err;
  // Asked for by id, a deleted item must fail like an unknown one, with status 1 and no content.
  auto gone = zqr("laptop", "item get " + id + " --password-stdin", "pw-1\n");
  EXPECT_EQ(gone.exit, 1);
  EXPECT_NE(gone.err.find("Item not found"), std::string::npos);
}

// A device that has never seen the account needs three things to sign in: the account key printed
// at signup, the password and the code mailed to the address.
TEST_F(CliTest, SignInOnAnotherDeviceWithTheMailedCode) {
  auto up = zqr("laptop", "signup --email bo@example.com --name Bo --password-stdin", "pw-1\n");
  ASSERT_EQ(up.exit, 0) << up.err;
  // Cut at the newline because the key becomes one line of the desktop's stdin.
  std::string key = up.out.substr(0, up.out.find('\n'));

  // The account key comes from stdin (or a no-echo prompt), before the password.
  auto in = zqrWithMailedCode("desktop", "signin --email bo@example.com --password-stdin", "bo@example.com",
                              key + "\npw-1\n");
  ASSERT_EQ(in.exit, 0) << in.err;
  auto list = zqr("desktop", "vault list --password-stdin", "pw-1\n");
  EXPECT_EQ(list.exit, 0) << list.err;
  // The vault is found by name on the new device, which shows that the sign-in gives access to
  // what signup set up on the laptop.
  EXPECT_NE(list.out.find("Private"), std::string::npos);
}

// A secret on the command line is visible to every user of the machine (ps, /proc/PID/cmdline).
TEST_F(CliTest, TheAccountKeyIsNeverTakenFromTheCommandLine) {
  auto up = zqr("laptop", "signup --email di@example.com --name Di --password-stdin", "pw-1\n");
  ASSERT_EQ(up.exit, 0) << up.err;
  std::string key = up.out.substr(0, up.out.find('\n'));
  // Taken before the attempt, so that a sign-in code mailed by it would show up as a difference.
  auto mailed = service->mailsTo("di@example.com");
  // The key is on stdin as well, so the failure can only come from the flag and not from a missing
  // key.
  auto flagged = zqr("desktop", "signin --email di@example.com --account-key " + key + " --password-stdin",
                     key + "\npw-1\n");
  EXPECT_EQ(flagged.exit, 2) << flagged.err;
  EXPECT_EQ(service->mailsTo("di@example.com"), mailed) << "the sign-in went ahead";
  // The help text must not offer the flag either, or people would try it and leave the key in
  // their shell history.
  auto help = zqr("desktop", "signin --help");
  EXPECT_EQ(help.out.find("--account-key"), std::string::npos) << help.out;
}

// Status 2 stands for a command line that does not parse, status 1 for a well-formed command that
// could not be carried out; scripts rely on the difference.
TEST_F(CliTest, ExitStatusesSeparateUserErrorsFromBadUsage) {
  EXPECT_EQ(zqr("laptop", "item get").exit, 2);
  // The plan name is checked while parsing, before any account is made; the next step depends on
  // that, since it expects a device without one.
  EXPECT_EQ(zqr("laptop", "signup --email x@example.com --name X --plan galactic --password-stdin", "pw\n").exit, 2);

  // Has to run before the signup below, while the laptop still holds no account.
  auto none = zqr("laptop", "item list --password-stdin", "pw\n");
  EXPECT_EQ(none.exit, 1);
  EXPECT_NE(none.err.find("No account on this device"), std::string::npos);

  ASSERT_EQ(zqr("laptop", "signup --email cy@example.com --name Cy --password-stdin", "right\n").exit, 0);
  auto wrong = zqr("laptop", "vault list --password-stdin", "wrong\n");
  EXPECT_EQ(wrong.exit, 1);
  EXPECT_FALSE(wrong.err.empty());
  // Only 7 characters follow the prefix where 28 are needed, so the message must name the key's
  // length and not blame the password.
  auto badKey = zqr("other", "signin --email cy@example.com --password-stdin", "ZQ1-0000000\nright\n");
  EXPECT_EQ(badKey.exit, 1);
  EXPECT_NE(badKey.err.find("An account key has 28 characters after “ZQ1”."), std::string::npos) << badKey.err;
}

// A team run from the command line: invite, join through the invitation, confirm after the
// fingerprint check, share a vault, take access away (a new key), policies.
TEST_F(CliTest, ATeamIsRunFromTheCommandLine) {
  auto up = zqr("owner", "signup --email olga@example.com --name Olga --plan business --team-name Ops --password-stdin",
                "pw-1\n");
  ASSERT_EQ(up.exit, 0) << up.err;
  EXPECT_NE(up.err.find("Confirm your address with “zqr account confirm-email”."), std::string::npos) << up.err;
  // Only a confirmed address invites.
  auto unconfirmed = zqr("owner", "org invite bob@example.com --password-stdin", "pw-1\n");
  // Status 1, not 2: the command line is fine, but the account is not yet allowed to do this.
  EXPECT_EQ(unconfirmed.exit, 1);
  EXPECT_NE(unconfirmed.err.find("Confirm your email address first"), std::string::npos) << unconfirmed.err;
  // The password line comes first, then the code from the latest mail to Olga.
  auto confirmedAddress =
      zqr("owner", "account confirm-email --password-stdin", "pw-1\n" + service->latestCode("olga@example.com") + "\n");
  ASSERT_EQ(confirmedAddress.exit, 0) << confirmedAddress.err;
  EXPECT_NE(confirmedAddress.err.find("Email confirmed."), std::string::npos) << confirmedAddress.err;
  auto invited = zqr("owner", "org invite bob@example.com --role member --password-stdin", "pw-1\n");
  ASSERT_EQ(invited.exit, 0) << invited.err;
  const auto at = invited.out.find("invite=");
  ASSERT_NE(at, std::string::npos) << invited.out;
  // “invite=” is 7 characters long, so the token starts at at + 7.
  std::string token = invited.out.substr(at + 7);
  // Cuts at the first character outside the URL-safe base64 alphabet. If the token runs to the end
  // of the output, find_first_not_of gives npos and substr keeps all of it.
  token = token.substr(0, token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-"));

  // The token is never an argument (the process list shows those to everyone on the machine).
  auto inArguments = zqr("bob", "signup --email bob@example.com --name Bob --invite " + token + " --password-stdin",
                         "pw-2\n");
  EXPECT_EQ(inArguments.exit, 2) << inArguments.err;
  // Here --invite has no value and only announces that the first stdin line is the token, ahead of
  // the password.
  auto joined = zqr("bob", "signup --email bob@example.com --name Bob --invite --password-stdin", token + "\npw-2\n");
  ASSERT_EQ(joined.exit, 0) << joined.err;
  // The organisation's fingerprint Bob pinned on joining is the one the owner reads out.
  auto ownerPrint = zqr("owner", "org fingerprint --password-stdin", "pw-1\n");
  auto bobPrint = zqr("bob", "org fingerprint --password-stdin", "pw-2\n");
  ASSERT_EQ(bobPrint.exit, 0) << bobPrint.err;
  EXPECT_NE(ownerPrint.out.find("Organisation fingerprint: "), std::string::npos) << ownerPrint.out;
  // The whole output is compared, so a difference in wording would fail as well as a different
  // fingerprint.
  EXPECT_EQ(bobPrint.out, ownerPrint.out);
  EXPECT_NE(bobPrint.err.find("Ask Olga to read the fingerprint in their admin console."), std::string::npos) << bobPrint.err;
  auto members = zqr("owner", "org members --password-stdin", "pw-1\n");
  // Joining alone does not make Bob a full member: his row stays in this state until the owner
  // confirms him below.
  EXPECT_NE(members.out.find("bob@example.com\tBob\tMember\tAwaiting confirmation"), std::string::npos) << members.out;

  // Answering no must leave Bob unconfirmed, with the fingerprint still shown; the confirmation
  // that follows starts from that state.
  auto refused = zqr("owner", "org confirm bob@example.com --password-stdin", "pw-1\nno\n");
  EXPECT_EQ(refused.exit, 1);
  EXPECT_NE(refused.out.find("Their key fingerprint: "), std::string::npos) << refused.out;
  EXPECT_NE(refused.err.find("Not confirmed."), std::string::npos) << refused.err;
  auto confirmed = zqr("owner", "org confirm bob@example.com --password-stdin", "pw-1\nyes\n");
  ASSERT_EQ(confirmed.exit, 0) << confirmed.err;

  auto created = zqr("owner", "vault create Deploy --shared --password-stdin", "pw-1\n");
  ASSERT_EQ(created.exit, 0) << created.err;
  auto shared = zqr("owner", "vault share Deploy --member bob@example.com --access view --password-stdin", "pw-1\n");
  ASSERT_EQ(shared.exit, 0) << shared.err;
  auto bobVaults = zqr("bob", "vault list --password-stdin", "pw-2\n");
  // The tabs pin the columns: the vault's name, then its kind.
  EXPECT_NE(bobVaults.out.find("\tDeploy\tshared"), std::string::npos) << bobVaults.out;

  auto unshared = zqr("owner", "vault unshare Deploy --member bob@example.com --password-stdin", "pw-1\n");
  ASSERT_EQ(unshared.exit, 0) << unshared.err;
  bobVaults = zqr("bob", "vault list --password-stdin", "pw-2\n");
  // Searches for the bare name, so the vault must not turn up in Bob's list in any form, not even
  // as locked.
  EXPECT_EQ(bobVaults.out.find("Deploy"), std::string::npos) << bobVaults.out;
  auto rotated = zqr("owner", "vault rotate Deploy --password-stdin", "pw-1\n");
  ASSERT_EQ(rotated.exit, 0) << rotated.err;
  // Taking access away gives the vault a new key as well, so the versions run 1 at creation, 2
  // after the unshare and 3 after this rotation.
  EXPECT_NE(rotated.err.find("now uses key version 3"), std::string::npos) << rotated.err;

  // Zero lies just below the allowed range of 1 to 240, so this tests its lower edge.
  auto badPolicy = zqr("owner", "org policy set autoLockMin 0 --password-stdin", "pw-1\n");
  EXPECT_EQ(badPolicy.exit, 1);
  EXPECT_NE(badPolicy.err.find("Policy autoLockMin must be a whole number from 1 to 240"), std::string::npos);
  // One command takes several name and value pairs; both must have arrived when Bob reads the
  // policies.
  auto setPolicy = zqr("owner", "org policy set autoLockMin 5 allowExport false --password-stdin", "pw-1\n");
  ASSERT_EQ(setPolicy.exit, 0) << setPolicy.err;
  auto policies = json::parse(zqr("bob", "org policy get --password-stdin", "pw-2\n").out);
  EXPECT_EQ(policies["autoLockMin"], 5);
  EXPECT_EQ(policies["allowExport"], false);
  // Not among the policies set above, so it must still have its default: setting some leaves the
  // others alone.
  EXPECT_EQ(policies["genLength"], 20);

  auto removed = zqr("owner", "org remove bob@example.com --password-stdin", "pw-1\n");
  ASSERT_EQ(removed.exit, 0) << removed.err;
  members = zqr("owner", "org members --password-stdin", "pw-1\n");
  EXPECT_EQ(members.out.find("bob@example.com"), std::string::npos) << members.out;

  // The organisation's log for a log shipper: JSON lines, oldest first; a later run goes on
  // after a line's cursor.
  auto linesOf = [](const std::string& out) {
    std::vector<json> lines;
    std::istringstream in(out);
    // json::parse throws on a line that is not JSON, so stray text on stdout fails the test.
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  };
  auto events = zqr("owner", "org events --password-stdin", "pw-1\n");
  ASSERT_EQ(events.exit, 0) << events.err;
  auto all = linesOf(events.out);
  // Guards the indexing below: all[1] has to exist, and at least two entries must follow it for
  // the comparison to mean something.
  ASSERT_GT(all.size(), 3u) << events.out;
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const json& e) { return e["action"] == "member.removed"; }));
  // Resumes after the second entry, so the first one expected back is all[2].
  auto rest = zqr("owner", "org events --since " + all[1]["cursor"].get<std::string>() + " --password-stdin", "pw-1\n");
  ASSERT_EQ(rest.exit, 0) << rest.err;
  // The same entries on, then the sign-in of this run itself.
  auto after = linesOf(rest.out);
  // Two entries are skipped and one sign-in is added: a first run of 10 lines gives 8 old ones and
  // 1 new one, 9 in all.
  ASSERT_EQ(after.size(), all.size() - 1) << rest.out;
  // Leaves out the last new entry, the sign-in, which the first run could not have seen.
  EXPECT_EQ(std::vector<json>(after.begin(), after.end() - 1), std::vector<json>(all.begin() + 2, all.end()));
  EXPECT_EQ(after.back()["action"], "auth.signed_in");
  // Removed, Bob keeps his account; invited again, he joins with it (the token read like a secret).
  auto tokenOf = [](const std::string& out) {
    // The same cut as for the first invitation, shared by the invitations that follow.
    std::string t = out.substr(out.find("invite=") + 7);
    return t.substr(0, t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-"));
  };
  invited = zqr("owner", "org invite bob@example.com --password-stdin", "pw-1\n");
  ASSERT_EQ(invited.exit, 0) << invited.err;
  auto rejoined = zqr("bob", "org join --password-stdin", tokenOf(invited.out) + "\npw-2\n");
  ASSERT_EQ(rejoined.exit, 0) << rejoined.err;
  EXPECT_NE(rejoined.err.find("You’ve joined Ops. An administrator needs to confirm you"), std::string::npos) << rejoined.err;
  // Equal to what the owner's command printed before Bob was removed, so removing and inviting him
  // again must not change the team's fingerprint.
  EXPECT_EQ(rejoined.out, ownerPrint.out) << "the team's root, pinned on joining";
  members = zqr("owner", "org members --password-stdin", "pw-1\n");
  // The earlier confirmation does not carry over: after rejoining, Bob has to be confirmed again.
  EXPECT_NE(members.out.find("bob@example.com\tBob\tMember\tAwaiting confirmation"), std::string::npos) << members.out;

  // Someone in a family leaves it only when they say so.
  ASSERT_EQ(zqr("carl", "signup --email carl@example.com --name Carl --plan families --team-name Carls --password-stdin",
                "pw-3\n")
                .exit,
            0);
  invited = zqr("owner", "org invite carl@example.com --password-stdin", "pw-1\n");
  // Without --leave this must stop before anything changes, and the message must name both the
  // team to join and the one to be left.
  auto held = zqr("carl", "org join --password-stdin", tokenOf(invited.out) + "\npw-3\n");
  EXPECT_EQ(held.exit, 1);
  EXPECT_NE(held.err.find("Joining Ops means leaving Carls. Run the command again with --leave to leave it."),
            std::string::npos)
      << held.err;
  // Uses the same token as the refused attempt, so a refusal must not use up the invitation.
  auto left = zqr("carl", "org join --leave --password-stdin", tokenOf(invited.out) + "\npw-3\n");
  ASSERT_EQ(left.exit, 0) << left.err;
}

// With a rotation pending, unlocking starts the key work in the background while the command
// rotates the vault itself; the command must not end its session under that work (a request
// answered after the loop was gone crashed the program now and then).
TEST_F(CliTest, RotatingWithARotationPendingEndsCleanly) {
  ASSERT_EQ(zqr("owner", "signup --email rita@example.com --name Rita --plan business --team-name Ops --password-stdin",
                "pw-1\n")
                .exit,
            0);
  ASSERT_EQ(zqr("owner", "vault create Deploy --shared --password-stdin", "pw-1\n").exit, 0);
  // The crash depended on timing, so one good run proves little; each round marks the vault
  // pending again to bring back the same starting point.
  for (int run = 0; run < 5; ++run) {
    // As after someone lost access while no key holder was online.
    ASSERT_EQ(shell("sqlite3 " + service->database().string() +
                    " \"UPDATE vaults SET rotate_pending = 1 WHERE kind = 'shared'\"")
                  .exit,
              0);
    auto rotated = zqr("owner", "vault rotate Deploy --password-stdin", "pw-1\n");
    EXPECT_EQ(rotated.exit, 0) << "run " << run << ": " << rotated.err;
    // The number is left out because it rises from one round to the next.
    EXPECT_NE(rotated.err.find("now uses key version"), std::string::npos) << rotated.err;
  }
}

}  // namespace
