// The unlock agent and the commands that read through it (read, run, inject), against the
// reference service: unlock once, then work without the password.
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>

#include "cli_service_fixture.hpp"
#include "runtime/tests/other_user.hpp"

namespace {

using nlohmann::json;
using zqr::cli::testing::CliTest;
using zqr::cli::testing::Result;

// Tests the unlock agent end to end: one command unlocks with the password, and later ones get no
// password on stdin, so they can succeed only through the agent. The fixture signs up an account
// and stores one item, whose password is the value searched for wherever output must not reveal
// it. Each test starts its own agent in a runtime folder of its own, and the teardown locks the
// devices so that no agent outlives its test. Commands given a password sign in by themselves,
// which also lets items be made before unlocking.
constexpr const char* kSecret = "db-s3cret-Value";

class AgentTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    // A skip in the base class only returns from its own SetUp, so without this check the signup
    // would run with no service behind it.
    if (IsSkipped()) return;
    // Must come before any command starts an agent, since the tests look for the socket in this
    // folder.
    useOwnRuntimeFolder();
    auto up = zqr("laptop", "signup --email ann@example.com --name Ann --password-stdin", "pw-1\n");
    ASSERT_EQ(up.exit, 0) << up.err;
    accountKey = up.out.substr(0, up.out.find('\n'));
    // The custom label “Deploy: token” is what a reference addresses as section Deploy, field
    // token.
    item = create(R"({"type":"login","title":"Database","fields":{"username":"dbadmin","password":")" +
                  std::string(kSecret) +
                  R"("},"custom":[{"label":"Deploy: token","type":"concealed","value":"tok-77"}]})");
  }
  void TearDown() override {
    // The service is unset when the test was skipped early; otherwise the agents are stopped while
    // it is still there to answer them.
    if (service) {
      for (const char* device : {"laptop", "desktop"}) zqr(device, "lock");
    }
    CliTest::TearDown();
  }

  // Signs in with the password each time, so it works with or without an agent. The vault id is
  // looked up on the first call and then kept.
  std::string create(const std::string& itemJson) {
    if (vault.empty()) vault = json::parse(zqr("laptop", "vault list --json --password-stdin", "pw-1\n").out)[0]["id"];
    auto made = zqr("laptop", "item create --vault " + vault + " --password-stdin", "pw-1\n" + itemJson);
    EXPECT_EQ(made.exit, 0) << made.err;
    return made.out.substr(0, made.out.find('\n'));
  }

  // Returns the first socket in the folder, or an empty path if there is none; it relies on a
  // single agent running at a time.
  std::filesystem::path socketFile() {
    for (auto& entry : std::filesystem::directory_iterator(runtime / "zentrovale"))
      if (entry.path().extension() == ".sock") return entry.path();
    return {};
  }

  std::string vault, item, accountKey;
};

TEST_F(AgentTest, UnlockOnceThenReadRunAndInjectWithoutThePassword) {
  auto unlocked = zqr("laptop", "unlock --password-stdin", "pw-1\n");
  ASSERT_EQ(unlocked.exit, 0) << unlocked.err;
  // No --timeout was given, so this is the default of 10m put into words.
  EXPECT_NE(unlocked.err.find("Locks after 10 minutes"), std::string::npos) << unlocked.err;
  struct stat st {};
  ASSERT_EQ(::stat(socketFile().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // No password on stdin from here on: only the agent can answer.
  auto read = zqr("laptop", "read zqr://Private/Database/password");
  ASSERT_EQ(read.exit, 0) << read.err;
  EXPECT_EQ(read.out, std::string(kSecret) + "\n");
  // -n leaves out the final newline, and the four-part reference reaches the custom field through
  // its section.
  EXPECT_EQ(zqr("laptop", "read -n zqr://Private/Database/Deploy/token").out, "tok-77");
  EXPECT_EQ(zqr("laptop", "read zqr://Private/" + item + "/username").out, "dbadmin\n");
  auto asJson = json::parse(zqr("laptop", "read --format json zqr://Private/Database/password").out);
  EXPECT_EQ(asJson["value"], kSecret);
  auto listed = zqr("laptop", "item list --format json");
  ASSERT_EQ(listed.exit, 0) << listed.err;
  EXPECT_EQ(json::parse(listed.out)[0]["title"], "Database");
  EXPECT_EQ(listed.out.find(kSecret), std::string::npos);
  // Neither a password nor the stdin flag is given, so this can succeed only by finding the agent
  // already running.
  EXPECT_EQ(zqr("laptop", "unlock").exit, 0);  // reuses the running agent

  // run: references in the environment and an env file; the child's output is masked and its
  // exit status is ours.
  std::ofstream(work / "app.env") << "# deploy\nDB_USER=zqr://Private/Database/username\nPLAIN='as is'\n";
  ::setenv("DB_PASSWORD", "zqr://Private/Database/password", 1);
  // The single quotes keep the variables for the inner sh, so what it prints are the resolved
  // values and not the references.
  auto ran = zqr("laptop", "run --env-file " + (work / "app.env").string() +
                               " -- sh -c 'echo \"$DB_USER:$DB_PASSWORD $PLAIN\"; echo \"err $DB_PASSWORD\" >&2; exit 7'");
  EXPECT_EQ(ran.exit, 7) << ran.err;
  // Every resolved value counts as a secret, the user name too.
  EXPECT_EQ(ran.out, "<concealed by zqr>:<concealed by zqr> as is\n");
  EXPECT_EQ(ran.err, "err <concealed by zqr>\n");
  auto plain = zqr("laptop", "run --no-masking -- sh -c 'echo $DB_PASSWORD'");
  EXPECT_EQ(plain.out, std::string(kSecret) + "\n");
  ::unsetenv("DB_PASSWORD");
  // A child ended by a signal is reported as shells do it, 128 plus the signal's number: 143 for
  // SIGTERM, which is 15.
  EXPECT_EQ(zqr("laptop", "run -- sh -c 'kill -TERM $$'").exit, 128 + SIGTERM);

  // inject: references filled, other braces kept, the file readable by its owner alone.
  std::ofstream(work / "config.tpl") << "user={{ zqr://Private/Database/username }}\npass={{zqr://Private/Database/password}}\n"
                                        "name={{ .Values.name }}\n";
  auto out = work / "config.ini";
  // The target already exists and gets a wider mode, so the checks below cover replacing its
  // content and narrowing 0644 to 0600.
  std::ofstream(out) << "old";
  ::chmod(out.c_str(), 0644);
  auto injected = zqr("laptop", "inject -i " + (work / "config.tpl").string() + " -o " + out.string());
  ASSERT_EQ(injected.exit, 0) << injected.err;
  EXPECT_EQ(zqr::cli::testing::slurp(out), "user=dbadmin\npass=" + std::string(kSecret) + "\nname={{ .Values.name }}\n");
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AgentTest, ReferencesThatDoNotNameOneFieldAreRefused) {
  // Two items with the same title but different passwords: picking either one could hand out the
  // wrong secret, so the title must be refused.
  create(R"({"type":"login","title":"Twin","fields":{"password":"one"}})");
  create(R"({"type":"login","title":"Twin","fields":{"password":"two"}})");
  ASSERT_EQ(zqr("laptop", "unlock --password-stdin", "pw-1\n").exit, 0);
  struct Case {
    const char* reference;
    const char* error;
  } cases[] = {
      {"zqr://Private/Twin/password", "two items match"},
      {"zqr://Elsewhere/Database/password", "no such vault"},
      {"zqr://Private/Database/pin", "no such field"},
  };
  for (const auto& c : cases) {
    auto read = zqr("laptop", std::string("read ") + c.reference);
    EXPECT_EQ(read.exit, 1) << c.reference;
    // Stdout stays empty on failure, so a script that captures the value never takes an error text
    // for a secret.
    EXPECT_EQ(read.out, "") << c.reference;
    EXPECT_NE(read.err.find(c.error), std::string::npos) << c.reference << ": " << read.err;
  }
  ::setenv("TWIN", "zqr://Private/Twin/password", 1);
  // References are resolved before the program starts; if one fails, “started” must never be
  // printed.
  auto ran = zqr("laptop", "run -- sh -c 'echo started'");
  ::unsetenv("TWIN");
  EXPECT_EQ(ran.exit, 1);
  EXPECT_EQ(ran.out, "") << "the program ran without its secret";
  EXPECT_NE(ran.err.find("two items match"), std::string::npos) << ran.err;
}

TEST_F(AgentTest, AnItemChangedOnAnotherDeviceIsReadFresh) {
  ASSERT_EQ(zqr("laptop", "unlock --password-stdin", "pw-1\n").exit, 0);
  // Has the agent serve the old value once, so that a copy it kept would show up in the last read.
  EXPECT_EQ(zqr("laptop", "read zqr://Private/Database/password").out, std::string(kSecret) + "\n");

  // The desktop signs in as a separate device, so the laptop's agent has no part in the change.
  auto in = zqrWithMailedCode("desktop", "signin --email ann@example.com --password-stdin", "ann@example.com",
                              accountKey + "\npw-1\n");
  ASSERT_EQ(in.exit, 0) << in.err;
  auto entry = json::parse(zqr("desktop", "item get " + item + " --json --password-stdin", "pw-1\n").out);
  entry["item"]["fields"]["password"] = "rotated-on-desktop";
  auto edited = zqr("desktop", "item edit " + item + " --password-stdin", "pw-1\n" + entry.dump());
  ASSERT_EQ(edited.exit, 0) << edited.err;

  // At once, without waiting for the agent's next poll.
  EXPECT_EQ(zqr("laptop", "read zqr://Private/Database/password").out, "rotated-on-desktop\n");
}

TEST_F(AgentTest, TheAgentLocksWhenIdleOrToldAndCommandsSaySo) {
  ASSERT_EQ(zqr("laptop", "unlock --timeout 2s --password-stdin", "pw-1\n").exit, 0);
  EXPECT_EQ(zqr("laptop", "read zqr://Private/Database/password").exit, 0);
  // Remembered while the agent runs, because the socket is gone once it locks and could not be
  // looked up then.
  const auto socket = socketFile();
  // Waits up to 100 times 100 ms, 10 seconds in all, for a 2 second timeout, and stops as soon as
  // the socket disappears.
  for (int i = 0; i < 100 && std::filesystem::exists(socket); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(socket)) << "still unlocked after its idle time";
  auto idle = zqr("laptop", "read zqr://Private/Database/password");
  EXPECT_EQ(idle.exit, 1);
  EXPECT_EQ(idle.out, "");
  EXPECT_NE(idle.err.find("Locked after 2 seconds without use. Run “zqr unlock” again."), std::string::npos)
      << idle.err;
  // A script may still sign in for one command.
  EXPECT_EQ(zqr("laptop", "read --password-stdin zqr://Private/Database/password", "pw-1\n").out,
            std::string(kSecret) + "\n");

  ASSERT_EQ(zqr("laptop", "unlock --password-stdin", "pw-1\n").exit, 0);
  EXPECT_EQ(zqr("laptop", "read zqr://Private/Database/password").exit, 0);
  EXPECT_EQ(zqr("laptop", "lock").exit, 0);
  auto locked = zqr("laptop", "read zqr://Private/Database/password");
  EXPECT_EQ(locked.exit, 1);
  // A lock on request gets its own message, without the idle time named in the one above.
  EXPECT_NE(locked.err.find("Locked. Run “zqr unlock”"), std::string::npos) << locked.err;
}

TEST_F(AgentTest, AnotherUserIsRefusedEvenWhenTheSocketIsOpenToAll) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  ASSERT_EQ(zqr("laptop", "unlock --password-stdin", "pw-1\n").exit, 0);
  const auto socket = socketFile();
  // Opens the folders and then the socket to everyone, so file permissions no longer keep the
  // other user out and the refusal has to come from the agent.
  for (const auto& folder : {work, runtime, runtime / "zentrovale"}) ::chmod(folder.c_str(), 0755);
  ::chmod(socket.c_str(), 0666);

  // Talks to the socket directly as user 65534, which tests the agent's own check rather than
  // anything the command line does first.
  auto answer = zqr::testing::askAsUser(65534, socket, R"({"op":"resolve","refs":["zqr://Private/Database/password"]})");
  EXPECT_NE(answer.find("\"code\":\"refused\""), std::string::npos) << answer;
  EXPECT_EQ(answer.find(kSecret), std::string::npos);

  // The command line run as that user gets nothing either.
  auto other = shell("setpriv --reuid 65534 --regid 65534 --clear-groups " + base("laptop") +
                       " read zqr://Private/Database/password");
  EXPECT_NE(other.exit, 0);
  EXPECT_EQ(other.out.find(kSecret), std::string::npos);
  // The owner still can.
  EXPECT_EQ(zqr("laptop", "read zqr://Private/Database/password").out, std::string(kSecret) + "\n");
}

}  // namespace
