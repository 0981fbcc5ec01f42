#pragma once
// Test support: runs the real zentrovale-server on a free loopback port with a fresh
// data directory, talks to it over HTTP, reads its outbox, and signs people up and in
// with the client side of SRP. With ZQR_TEST_POSTGRES_DIR set (a cluster started by
// scripts/pg-local.sh, see server/CMakeLists.txt) every server gets its own PostgreSQL
// database instead of SQLite, dropped when the server's test ends.
#include "crypto/bytes.hpp"
#include "db/database.hpp"
#include "testing/service_launcher.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zqr::server::testing {

using Json = nlohmann::json;

class TempDir {
public:
  TempDir();
  ~TempDir();
  const std::filesystem::path &path() const { return path_; }

private:
  std::filesystem::path path_;
};

struct Reply {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;
  Json json() const; // the body as JSON (an empty object when it isn't JSON)
};

// One test's database: a SQLite file in the data directory, or a PostgreSQL database of
// its own on the shared test cluster.
class TestDatabase {
public:
  explicit TestDatabase(const std::filesystem::path &dataDir);
  // On the cluster of `adminUrl` (a database of its own is made there), or SQLite when empty.
  TestDatabase(const std::filesystem::path &dataDir, std::string adminUrl);
  ~TestDatabase();
  TestDatabase(const TestDatabase &) = delete;
  TestDatabase &operator=(const TestDatabase &) = delete;
  const db::Location &location() const { return location_; }
  bool postgres() const { return !location_.postgresUrl.empty(); }

private:
  db::Location location_;
  std::string admin_;
  std::string name_;
};

// The test cluster's URL when the tests run on PostgreSQL, else empty.
std::string testPostgresUrl();

// A PostgreSQL cluster of one test's own (scripts/pg-local.sh), for tests that stop and
// start the database under a running service; deleted when this object ends.
class LocalPostgres {
public:
  LocalPostgres();
  ~LocalPostgres();
  LocalPostgres(const LocalPostgres &) = delete;
  LocalPostgres &operator=(const LocalPostgres &) = delete;
  const std::string &url() const { return url_; }
  void pause();  // the server stops; the data stays
  void resume(); // the same server again, on the same port

private:
  std::filesystem::path dir_;
  std::string url_;
};
// Whether this machine has PostgreSQL's programs (what LocalPostgres needs).
bool postgresInstalled();

// How a server starts when the defaults do not fit: the cluster its database goes on
// (instead of the test run's choice), and a step on its data folder before the first start
// (a small file system mounted there).
// With `sameDatabaseAs`, the server is another instance on that server's database but
// with a data folder of its own (as on another machine); the cluster is then that one's.
class ServerProcess;
struct ServerSetup {
  std::string postgresAdminUrl;
  std::function<void(const std::filesystem::path &dataDir)> prepareData;
  const ServerProcess *sameDatabaseAs = nullptr;
};

class ServerProcess {
public:
  explicit ServerProcess(std::vector<std::string> extraArgs = {});
  ServerProcess(const ServerSetup &setup, std::vector<std::string> extraArgs);
  // A second instance of the same service: the same data folder and database, its own
  // process and port (as behind a load balancer).
  ServerProcess(const ServerProcess &sibling, std::vector<std::string> extraArgs);
  ~ServerProcess();
  // Ends the process with SIGKILL, as a power cut would, without any clean-up.
  void kill9();
  // Starts the service again on the same data directory (on a new port).
  void restart();
  ServerProcess(const ServerProcess &) = delete;
  ServerProcess &operator=(const ServerProcess &) = delete;

  int port() const { return launcher_->port(); }
  int pid() const { return launcher_->pid(); }
  std::filesystem::path dataDir() const { return data_->path() / "data"; }
  std::filesystem::path outbox() const { return data_->path() / "data" / "outbox"; }
  const TestDatabase &database() const { return *database_; }
  // What the server wrote to stderr so far (its request log).
  std::string log() const { return launcher_->log(); }

  // One request; `token` adds the bearer header, `idem` the idempotency key.
  Reply request(const std::string &method, const std::string &path, const std::optional<Json> &body = std::nullopt,
                const std::string &token = {}, const std::string &idem = {}) const;
  Reply raw(const std::string &method, const std::string &path, const std::string &body,
            const std::string &contentType, const httplib::Headers &headers = {}) const;

private:
  void start();
  std::shared_ptr<TempDir> data_;
  std::shared_ptr<TestDatabase> database_;
  std::unique_ptr<zqr::testing::ServiceLauncher> launcher_;
};

// One of the server's operator commands (`files migrate`, `backup`, ...) run to its end:
// its exit code and what it printed (stdout and stderr).
struct CommandResult {
  int exitCode = -1;
  std::string output;
};
CommandResult runServerCommand(const std::vector<std::string> &args);
// The options that point a command at this server's data: --data and, on PostgreSQL, --database.
std::vector<std::string> dataOptions(const ServerProcess &server);
// A loopback TCP connection for tests that write HTTP bytes themselves. `from` is the
// source address: any of 127.0.0.0/8, so one test can be many callers.
class RawConnection {
public:
  explicit RawConnection(int port, const std::string &from = "127.0.0.1", int timeoutSeconds = 5);
  ~RawConnection();
  RawConnection(const RawConnection &) = delete;
  RawConnection &operator=(const RawConnection &) = delete;
  bool connected() const { return fd_ >= 0; }
  // False once the service has closed the connection (or on a time-out).
  bool send(const std::string &bytes);
  // Whether the service has sent something (or closed) not read yet.
  bool readable() const;
  // The next whole answer (head and Content-Length body); empty when none came.
  std::string readAnswer();
  // Waits up to `seconds` for the service to close the connection, dropping what it sends.
  bool closedWithin(int seconds);

private:
  int fd_ = -1;
  std::string pending_; // read but not yet handed out
};

// The status code of an answer's status line, or 0.
int statusOf(const std::string &answer);

// The process's resident memory (VmRSS), in bytes.
std::size_t residentBytes(int pid);

// The newest e-mail in the outbox sent to `to` (exact To header value), as text.
std::optional<std::string> latestMail(const std::filesystem::path &outbox, const std::string &to);
// The six-digit code in a message.
std::string codeIn(const std::string &mail);
std::size_t mailCount(const std::filesystem::path &outbox);

struct Device {
  std::string id;
  std::string secret;
  std::string name = "Test device";
  Json json() const;
};
Device newDevice();

// A person as the tests drive them: the SRP secret x stands in for what the client
// derives from the master password and account key (the service never sees either).
struct Person {
  std::string email;
  std::string accountId;
  std::string vaultId;
  crypto::Bytes srpX;
  crypto::Bytes signSk; // the private half of the published signing key (64 bytes)
  Device device;
  Json session;
  std::string token() const { return session.value("accessToken", ""); }
};

Json envelope(std::size_t ciphertextBytes = 48);
Json credentialsFor(const crypto::Bytes &srpX); // {kdf, srpSalt, srpVerifier, privBundle}

// Signs a new person up (POST /v1/auth/register) and returns them signed in; with an
// invitation token they join that organisation.
Person signUp(const ServerProcess &server, const std::string &email, const std::string &plan = "individual",
              const std::string &inviteToken = {});
// The sign-up body signUp sends (fresh keys, vault and device for `p`).
Json signUpBody(Person &p, const std::string &email, const std::string &plan);

// Confirms the person's own address with the code mailed for it (POST /v1/me/verify-email).
void confirmEmail(const ServerProcess &server, const Person &p);

// Organisations: `admin` invites `email` (POST /v1/team/invitations, confirming the
// admin's own address first when it is not yet) and returns the token of the answered link.
std::string inviteToken(const ServerProcess &server, const Person &admin, const std::string &email,
                        const std::string &role = "member");
// Invites, signs up through the invitation and, unless `confirm` is false, confirms the
// new member (signed as an administrator's client signs).
Person joinTeam(const ServerProcess &server, const Person &admin, const std::string &email,
                const std::string &role = "member", bool confirm = true);

// The keySig an administrator's client makes when confirming `accountId`: over the member's
// published keys, with the signing key of the account signed up as `signerAccountId`
// (random bytes when that account is unknown to this process, or the member is not visible).
std::string keySigFor(const ServerProcess &server, const std::string &signerAccountId,
                      const std::string &signerToken, const std::string &accountId);

// Shared vaults: creates one with these grants (the creator's key sealed as random bytes).
std::string createSharedVault(const ServerProcess &server, const Person &admin, const Json &grants,
                              const std::optional<std::string> &parentId = std::nullopt);
// Hands the current key of `vaultId` to everyone waiting for it, as a key holder's client would.
void shareWaitingKeys(const ServerProcess &server, const Person &holder, const std::string &vaultId);
// The vault records of GET /v1/vaults, by id.
std::map<std::string, Json> vaultsOf(const ServerProcess &server, const Person &p);

// Changes the database directly (for states tests cannot reach in time: expired
// invitations, closed accounts).
void sql(const ServerProcess &server, const std::string &statement);
// A connection to the server's database, for reading what it stored.
std::unique_ptr<db::Connection> openDatabase(const ServerProcess &server);

struct SignInResult {
  Reply reply;
  bool serverProofOk = false;
};
// srp/init then srp/verify with the given secret and device; the proof goes to
// `verifyOn` when given (another instance of the same service).
SignInResult signIn(const ServerProcess &server, const std::string &email, const crypto::Bytes &srpX,
                    const Device &device, const ServerProcess *verifyOn = nullptr);
// {challengeId, A, M1} for a credential change, made against the current verifier.
Json proofFor(const ServerProcess &server, const std::string &email, const crypto::Bytes &srpX);

} // namespace zqr::server::testing
