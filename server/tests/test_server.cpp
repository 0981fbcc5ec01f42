/*
 * Starts real server processes for tests and drives them as a client would. A ServerProcess gets a
 * temporary folder and a TestDatabase, then launches the program on them; instances that share
 * either hold it by shared_ptr, so it goes away with the last holder. The account, team, vault and
 * sign-in helpers go through request(), which adds headers and calls raw(). signUpBody() stores
 * each signing key in a process-wide, mutex-guarded map, where keySigFor() finds it later to
 * confirm members. Code that makes random ids or keys needs crypto::initSodium() first, which
 * starting a server does.
 */
#include "test_server.hpp"
#include "test_provider.hpp"

#include "runtime/tests/build_paths.hpp"

#include "crypto/encoding.hpp"
#include "crypto/ids.hpp"
#include "crypto/key_set.hpp"
#include "crypto/random.hpp"
#include "crypto/sodium_init.hpp"
#include "crypto/srp.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace zqr::server::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zqr-server-test-XXXXXX").string();
  // mkdtemp replaces the X's in place and creates the folder, so it needs the string's own
  // writable buffer, and path_ is taken only afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps remove_all from throwing out of a destructor; whatever cannot be
  // deleted stays behind.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

Json Reply::json() const {
  // The final false makes parse return a discarded value instead of throwing, so an empty body, as
  // with a 204, becomes an empty object and callers can look up keys without checking first.
  Json parsed = Json::parse(body, nullptr, false);
  return parsed.is_discarded() ? Json::object() : parsed;
}

std::string testPostgresUrl() {
  const char *dir = std::getenv("ZQR_TEST_POSTGRES_DIR");
  // An unset or empty variable selects SQLite. Once it is set, a missing or empty url file throws,
  // so a broken cluster cannot turn a PostgreSQL run into a SQLite run unnoticed.
  if (!dir || !*dir) return {};
  std::ifstream in(std::filesystem::path(dir) / "url");
  std::string url;
  if (!std::getline(in, url) || url.empty())
    throw std::runtime_error(std::string("no PostgreSQL test cluster in ") + dir + " (scripts/pg-local.sh start)");
  return url;
}

TestDatabase::TestDatabase(const std::filesystem::path &dataDir) : TestDatabase(dataDir, testPostgresUrl()) {}

TestDatabase::TestDatabase(const std::filesystem::path &dataDir, std::string adminUrl) : admin_(std::move(adminUrl)) {
  // launcherFor() passes no option for this path, so the file name must match the one the service
  // uses inside its data folder; otherwise openDatabase() would look at a different file.
  location_.file = dataDir / "zentrovale.db";
  if (admin_.empty()) return;
  // Eight random bytes give 16 hex digits, so parallel test runs on one cluster do not collide,
  // and the name is a valid SQL identifier without quotes. name_ stays empty on SQLite, which is
  // how the destructor knows there is nothing to drop.
  name_ = "zqr_test_" + crypto::toHex(crypto::randomBytes(8));
  db::Connection(db::Location{{}, admin_}).exec("CREATE DATABASE " + name_);
  // Everything after the last slash is replaced: an admin URL ending in ":5432/postgres" becomes
  // one ending in ":5432/zqr_test_" plus the hex digits, with the same user, host and port.
  location_.postgresUrl = admin_.substr(0, admin_.rfind('/') + 1) + name_;
}

TestDatabase::~TestDatabase() {
  if (name_.empty()) return;
  try {
    // PostgreSQL refuses to drop the database a session is connected to, hence the admin
    // connection. FORCE ends sessions still open on it, such as one a test got from
    // openDatabase().
    db::Connection(db::Location{{}, admin_}).exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  } catch (const std::exception &) {
    // The cluster is deleted with the test run.
  }
}

namespace {
// The launcher of one instance: the data folder's database (PostgreSQL when the run has a
// cluster) and a log file of its own.
std::unique_ptr<zqr::testing::ServiceLauncher> launcherFor(const std::filesystem::path &dataDir,
                                                           const TestDatabase &database,
                                                           const std::filesystem::path &logFile,
                                                           std::vector<std::string> extraArgs) {
  std::vector<std::string> args;
  if (database.postgres()) args = {"--database", database.location().postgresUrl};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  return std::make_unique<zqr::testing::ServiceLauncher>(zqr::testing::ServiceLauncher::Options{
      .program = zqr::build_paths::serverProgram, .dataDir = dataDir, .logFile = logFile, .args = std::move(args)});
}
// Returns the raw wait status of std::system, not an exit code, so callers may only compare it
// with 0.
int runScript(const std::string &command) { return std::system(command.c_str()); }
} // namespace

// Looks only for the folder Debian-style packages install to; PostgreSQL in another place counts
// as not installed.
bool postgresInstalled() { return std::filesystem::exists("/usr/lib/postgresql"); }

LocalPostgres::LocalPostgres() {
  // A test may create this object before any ServerProcess, so the crypto library is set up here,
  // ahead of randomBytes.
  crypto::initSodium();
  dir_ = std::filesystem::temp_directory_path() / ("zqr-pg-test-" + crypto::toHex(crypto::randomBytes(6)));
  if (runScript(std::string(zqr::build_paths::pgLocalScript) + " start " + dir_.string() + " >/dev/null") != 0)
    throw std::runtime_error("scripts/pg-local.sh could not start a cluster");
  std::ifstream in(dir_ / "url");
  std::getline(in, url_);
}

LocalPostgres::~LocalPostgres() { runScript(std::string(zqr::build_paths::pgLocalScript) + " stop " + dir_.string()); }

void LocalPostgres::pause() {
  if (runScript(std::string(zqr::build_paths::pgLocalScript) + " pause " + dir_.string()) != 0)
    throw std::runtime_error("the test cluster did not stop");
}

void LocalPostgres::resume() {
  if (runScript(std::string(zqr::build_paths::pgLocalScript) + " resume " + dir_.string()) != 0)
    throw std::runtime_error("the test cluster did not start again");
}

ServerProcess::ServerProcess(std::vector<std::string> extraArgs)
    : ServerProcess(ServerSetup{testPostgresUrl(), nullptr}, std::move(extraArgs)) {}

// The order matters: prepareData must see the data folder before anything is written to it, and
// the database must exist before the launcher is given its URL and the service starts.
ServerProcess::ServerProcess(const ServerSetup &setup, std::vector<std::string> extraArgs)
    : data_(std::make_shared<TempDir>()) {
  crypto::initSodium(); // every test makes keys and proofs once its server runs
  std::filesystem::create_directories(dataDir());
  if (setup.prepareData) setup.prepareData(dataDir());
  // With sameDatabaseAs the other server's TestDatabase is shared and postgresAdminUrl is not
  // used. launcherFor() hands the location on only for PostgreSQL, so the other server has to be
  // on a cluster.
  database_ = setup.sameDatabaseAs ? setup.sameDatabaseAs->database_
                                   : std::make_shared<TestDatabase>(dataDir(), setup.postgresAdminUrl);
  launcher_ = launcherFor(dataDir(), *database_, data_->path() / "server.log", std::move(extraArgs));
  start();
}

// Sharing both pointers keeps the folder and the database alive until the last instance ends, in
// whatever order the instances are destroyed. The random log name keeps this instance's output
// apart from its sibling's, as both logs are in the same folder.
ServerProcess::ServerProcess(const ServerProcess &sibling, std::vector<std::string> extraArgs)
    : data_(sibling.data_), database_(sibling.database_) {
  launcher_ = launcherFor(dataDir(), *database_,
                          data_->path() / ("server-" + crypto::toHex(crypto::randomBytes(4)) + ".log"),
                          std::move(extraArgs));
  start();
}

void ServerProcess::kill9() { launcher_->kill9(); }

void ServerProcess::restart() {
  kill9();
  start();
}

// Port 0 lets the system pick a free port, so tests can run side by side. After restart() the port
// may differ: read port() again rather than keep an old value.
void ServerProcess::start() { launcher_->start("127.0.0.1:0"); }

// A clean stop: the service closes its database connections before the test drops them.
ServerProcess::~ServerProcess() { launcher_->terminate(); }

// Makes a new client for each call and reads port() then, so it keeps working after a restart. An
// HTTP error status is returned like any other reply; only a missing answer throws. For GET, body
// and contentType are ignored.
Reply ServerProcess::raw(const std::string &method, const std::string &path, const std::string &body,
                         const std::string &contentType, const httplib::Headers &headers) const {
  httplib::Client client("127.0.0.1", port());
  client.set_read_timeout(30, 0);
  // Starts as a failed result, so a method not handled below ends in the same exception as a
  // failed connection.
  httplib::Result res{nullptr, httplib::Error::Unknown};
  if (method == "GET")
    res = client.Get(path.c_str(), headers);
  else if (method == "POST")
    res = client.Post(path.c_str(), headers, body, contentType.c_str());
  else if (method == "PUT")
    res = client.Put(path.c_str(), headers, body, contentType.c_str());
  else if (method == "PATCH")
    res = client.Patch(path.c_str(), headers, body, contentType.c_str());
  else if (method == "DELETE")
    res = client.Delete(path.c_str(), headers, body, contentType.c_str());
  if (!res) throw std::runtime_error("request failed: " + method + " " + path);
  Reply r;
  r.status = res->status;
  r.body = res->body;
  // The map holds one value per name, so for a repeated header the last one read wins. Names keep
  // the spelling the server sent, and lookups are case-sensitive.
  for (const auto &[k, v] : res->headers) r.headers[k] = v;
  return r;
}

// Never throws: on a failure fd_ stays -1, connected() is false, and the other methods treat the
// connection as closed. The time-outs are set before connect, where on Linux the send time-out
// limits the connect as well.
RawConnection::RawConnection(int port, const std::string &from, int timeoutSeconds) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  timeval tv{timeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding before connecting is what sets the caller's address, for example 127.0.0.2. The source
  // port is left at 0 for the kernel to choose.
  if (::bind(fd, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr *>(&target), sizeof target) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

// send may take only part of the bytes, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a write to a closed connection into an error return; without it SIGPIPE would end the
// whole test process.
bool RawConnection::send(const std::string &bytes) {
  std::size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return fd_ >= 0;
}

// Cuts one answer off the front of pending_ and reads more only while it is incomplete. With a
// 15-character status line and "Content-Length: 2", the blank line is found at 34, so the answer
// is 34 + 4 + 2 = 40 bytes; bytes beyond that stay for the next call. An answer without
// Content-Length counts as having no body. On a close, error or time-out the result is empty and
// the partial bytes stay in pending_.
std::string RawConnection::readAnswer() {
  for (;;) {
    auto end = pending_.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::size_t length = 0;
      std::smatch m;
      // The two extra characters keep the line end of the last header, which the pattern needs
      // when Content-Length comes last.
      std::string head = pending_.substr(0, end + 2);
      if (std::regex_search(head, m, std::regex("\r\n[Cc]ontent-[Ll]ength: *([0-9]+)\r\n")))
        length = std::stoul(m[1]);
      if (pending_.size() >= end + 4 + length) {
        std::string answer = pending_.substr(0, end + 4 + length);
        pending_.erase(0, answer.size());
        return answer;
      }
    }
    char buffer[16384];
    ssize_t n = fd_ < 0 ? -1 : ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return {};
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

bool RawConnection::closedWithin(int seconds) {
  if (fd_ < 0) return true;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd_, POLLIN, 0};
    // Waiting in slices of 100 ms lets the loop check the deadline again, so a call can overrun it
    // by about one slice.
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[16384];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    // A result of 0 is an orderly close, and errors such as a reset also count as closed. EAGAIN
    // only means there was nothing to read after all, so the wait goes on.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
  }
  return false;
}

bool RawConnection::readable() const {
  // Bytes already moved into pending_ no longer show up in poll, so they are checked first; part
  // of an answer is enough to return true.
  if (fd_ < 0 || !pending_.empty()) return true;
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

int statusOf(const std::string &answer) {
  if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) return 0;
  // In "HTTP/1.1 204 No Content" the code starts at index 9, and atoi stops at the space after it.
  // The length check of 12 guarantees those three characters are there.
  return std::atoi(answer.c_str() + 9);
}

std::size_t residentBytes(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  // The kernel gives this value in kB: "VmRSS: 5120 kB" yields 5120 * 1024 = 5242880. The result
  // is 0 when the process is gone or has no such line.
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

// Without a body an empty string is sent, while Json::object() sends "{}". An empty token or idem
// leaves its header out altogether.
Reply ServerProcess::request(const std::string &method, const std::string &path, const std::optional<Json> &body,
                             const std::string &token, const std::string &idem) const {
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  if (!idem.empty()) headers.emplace("Idempotency-Key", idem);
  return raw(method, path, body ? body->dump() : std::string(), "application/json", headers);
}

CommandResult runServerCommand(const std::vector<std::string> &args) {
  std::string command = zqr::build_paths::serverProgram;
  for (const auto &arg : args) {
    std::string quoted = "'";
    // The command goes through a shell, so each argument is put in single quotes, and a quote
    // inside it closes, escapes and reopens them: a'b becomes 'a'\''b'. Spaces and $ therefore
    // reach the program unchanged.
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += " " + quoted + "'";
  }
  command += " 2>&1";
  CommandResult result;
  FILE *pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) result.output += buffer;
  int status = ::pclose(pipe);
  // -1 marks a run that did not end with a normal exit, which keeps it apart from real exit codes
  // 0 to 255.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::vector<std::string> dataOptions(const ServerProcess &server) {
  std::vector<std::string> out = {"--data", server.dataDir().string()};
  if (server.database().postgres()) {
    out.push_back("--database");
    out.push_back(server.database().location().postgresUrl);
  }
  return out;
}

std::size_t mailCount(const std::filesystem::path &outbox) {
  std::size_t n = 0;
  // directory_iterator throws on a missing folder, so an outbox that does not exist yet is counted
  // as no mail.
  if (!std::filesystem::exists(outbox)) return 0;
  for (const auto &e : std::filesystem::directory_iterator(outbox))
    if (e.path().extension() == ".eml") ++n;
  return n;
}

std::optional<std::string> latestMail(const std::filesystem::path &outbox, const std::string &to) {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::exists(outbox)) return std::nullopt;
  for (const auto &e : std::filesystem::directory_iterator(outbox))
    if (e.path().extension() == ".eml") files.push_back(e.path());
  // Sorting through reverse iterators puts the highest name first. The first match is the newest
  // mail only as long as the outbox file names sort in order of time.
  std::sort(files.rbegin(), files.rend());
  for (const auto &f : files) {
    std::ifstream in(f);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    // The line ends on both sides make this an exact match of the whole header value, so an
    // address that merely contains `to` is not taken for it.
    if (text.find("\r\nTo: " + to + "\r\n") != std::string::npos) return text;
  }
  return std::nullopt;
}

std::string codeIn(const std::string &mail) {
  // Skips the headers, whose dates and ids could hold six digits too. The message must contain the
  // blank line, as substr throws std::out_of_range without it.
  auto body = mail.substr(mail.find("\r\n\r\n"));
  std::smatch m;
  // The word boundaries demand exactly six digits: "123456." matches, while "1234567" does not.
  if (!std::regex_search(body, m, std::regex(R"(\b(\d{6})\b)"))) return {};
  return m[1];
}

Json Device::json() const { return {{"id", id}, {"secret", secret}, {"name", name}, {"platform", "linux"}}; }

Device newDevice() { return Device{crypto::newId(), crypto::randomToken(32)}; }

// Random bytes in place of real ciphertext: no key opens them, so a test can check only that the
// service stores them and returns them unchanged.
Json envelope(std::size_t ciphertextBytes) {
  return {{"v", 1}, {"n", crypto::toBase64(crypto::randomBytes(24))},
          {"c", crypto::toBase64(crypto::randomBytes(ciphertextBytes))}};
}

// srpX itself is not in the result, only the verifier made from it. The salts and kdf settings are
// just data to store here: the sign-in helpers use srpX directly and derive nothing from a
// password.
Json credentialsFor(const crypto::Bytes &srpX) {
  return {{"kdf",
           {{"alg", "argon2id13"},
            {"opslimit", 1},
            {"memlimit", 8388608},
            {"salt", crypto::toBase64(crypto::randomBytes(16))}}},
          {"srpSalt", crypto::toBase64(crypto::randomBytes(16))},
          {"srpVerifier", crypto::toBase64(crypto::makeVerifier(srpX))},
          {"privBundle", envelope(128)}};
}

namespace {
// Signing keys of everyone signed up in this process, by account: confirmations sign with them.
std::map<std::string, crypto::Bytes> &signingKeys() {
  static std::map<std::string, crypto::Bytes> keys;
  return keys;
}
// Hold this for every access to signingKeys(), since tests may sign people up from several
// threads.
std::mutex &signingKeysMutex() {
  static std::mutex mutex;
  return mutex;
}
} // namespace

// Asks for a code, takes it from the newest mail to this address and sends it back. There is no
// waiting or retry, so the mail must be in the outbox by the time the first request is answered.
void confirmEmail(const ServerProcess &server, const Person &p) {
  if (server.request("POST", "/api/v1/me/verify-email/send", Json::object(), p.token()).status != 204)
    throw std::runtime_error("no confirmation code for " + p.email);
  std::string code = codeIn(latestMail(server.outbox(), p.email).value_or(""));
  if (server.request("POST", "/api/v1/me/verify-email", Json{{"code", code}}, p.token()).status != 200)
    throw std::runtime_error("address not confirmed: " + p.email);
}

std::string keySigFor(const ServerProcess &server, const std::string &signerAccountId, const std::string &signerToken,
                      const std::string &accountId) {
  crypto::Bytes signSk;
  {
    // The key is copied out so that the lock is released before the HTTP requests below.
    std::lock_guard lock(signingKeysMutex());
    if (auto it = signingKeys().find(signerAccountId); it != signingKeys().end()) signSk = it->second;
  }
  const std::string teamId = server.request("GET", "/api/v1/me", std::nullopt, signerToken).json()["team"].value(
      "id", std::string());
  // Stays null when the account is not among the members the signer can see, which the is_object()
  // check below catches.
  Json keys;
  for (const auto &m : server.request("GET", "/api/v1/team", std::nullopt, signerToken).json().value("members", Json::array()))
    if (m.value("accountId", "") == accountId) keys = m.value("publicKeys", Json::object());
  // The fallback has the length of a real Ed25519 signature but does not verify, so a test can use
  // it to see how the service answers a bad one.
  if (signSk.empty() || teamId.empty() || !keys.is_object() || !keys.contains("box"))
    return crypto::toBase64(crypto::randomBytes(64));
  const std::string message =
      crypto::keySignatureMessage(teamId, accountId, keys["box"].get<std::string>(), keys["sign"].get<std::string>());
  return crypto::signDetached(crypto::textBytes(message), signSk);
}

// Fills in all of `p` except the session, so a test can change the returned body, post it itself
// and still have the matching secrets. Of the new key set only signSk is kept; the other private
// key is gone on return.
Json signUpBody(Person &p, const std::string &email, const std::string &plan) {
  crypto::initSodium();
  p.email = email;
  p.accountId = crypto::newId();
  p.vaultId = crypto::newId();
  p.srpX = crypto::randomBytes(32);
  p.device = newDevice();
  Json body = credentialsFor(p.srpX);
  body["accountId"] = p.accountId;
  body["email"] = email;
  body["name"] = "Test Person";
  body["plan"] = plan;
  body["teamName"] = "";
  auto keys = crypto::newKeySet();
  p.signSk = crypto::Bytes(keys.signSk.begin(), keys.signSk.end());
  {
    std::lock_guard lock(signingKeysMutex());
    signingKeys()[p.accountId] = p.signSk;
  }
  body["publicKeys"] = {{"box", crypto::toBase64(keys.boxPk)}, {"sign", crypto::toBase64(keys.signPk)}};
  body["privateVault"] = {
      {"id", p.vaultId}, {"encMeta", envelope()}, {"wrappedKey", crypto::toBase64(crypto::randomBytes(80))}};
  body["device"] = p.device.json();
  return body;
}

Person signUp(const ServerProcess &server, const std::string &email, const std::string &plan,
              const std::string &inviteToken) {
  Person p;
  Json body = signUpBody(p, email, plan);
  if (!inviteToken.empty()) body["invite"] = {{"token", inviteToken}};
  Reply r = server.request("POST", "/api/v1/auth/register", body);
  if (r.status != 200) throw std::runtime_error("sign-up failed: " + std::to_string(r.status) + " " + r.body);
  // token() reads the access token from this object, so requests on the person's behalf work only
  // from here on.
  p.session = r.json().at("session");
  return p;
}

std::string inviteToken(const ServerProcess &server, const Person &admin, const std::string &email,
                        const std::string &role) {
  // Only a confirmed address invites.
  if (!server.request("GET", "/api/v1/me", std::nullopt, admin.token()).json()["account"].value("emailVerified", false))
    confirmEmail(server, admin);
  Reply r = server.request("POST", "/api/v1/team/invitations", Json{{"email", email}, {"role", role}}, admin.token());
  if (r.status != 200) throw std::runtime_error("invitation failed: " + std::to_string(r.status) + " " + r.body);
  std::string link = r.json().at("link");
  // "invite=" is 7 characters long, so start is the first one of the token; "invite=abc&x=1" gives
  // "abc". With no '&' after it, the length is larger than what remains and substr stops at the
  // end of the link.
  auto start = link.find("invite=") + 7;
  return link.substr(start, link.find('&', start) - start);
}

// Signing up must come first, because keySigFor() looks for the new account in the administrator's
// member list. The returned session dates from before the confirmation.
Person joinTeam(const ServerProcess &server, const Person &admin, const std::string &email, const std::string &role,
                bool confirm) {
  Person p = signUp(server, email, "individual", inviteToken(server, admin, email, role));
  if (confirm) {
    Json body = {{"keySig", keySigFor(server, admin.accountId, admin.token(), p.accountId)}};
    Reply r = server.request("POST", "/api/v1/team/members/" + p.accountId + "/confirm", body, admin.token());
    if (r.status != 204) throw std::runtime_error("confirm failed: " + r.body);
  }
  return p;
}

std::string createSharedVault(const ServerProcess &server, const Person &admin, const Json &grants,
                              const std::optional<std::string> &parentId) {
  std::string id = crypto::newId();
  Json body = {{"id", id},
               {"kind", "shared"},
               {"encMeta", envelope()},
               {"wrappedKey", crypto::toBase64(crypto::randomBytes(80))},
               {"grants", grants}};
  if (parentId) body["parentId"] = *parentId;
  Reply r = server.request("POST", "/api/v1/vaults", body, admin.token());
  if (r.status != 204) throw std::runtime_error("shared vault failed: " + r.body);
  return id;
}

void shareWaitingKeys(const ServerProcess &server, const Person &holder, const std::string &vaultId) {
  // The waiting accounts and keyVersion come from one answer, and that version goes back with the
  // keys, so the hand-out names the version it was made for. With nobody waiting, an empty list is
  // still posted.
  Json members = server.request("GET", "/api/v1/vaults/" + vaultId + "/members", std::nullopt, holder.token()).json();
  Json keys = Json::array();
  for (const auto &m : members["pending"])
    keys.push_back({{"accountId", m["accountId"]}, {"wrappedKey", crypto::toBase64(crypto::randomBytes(80))}});
  Reply r = server.request("POST", "/api/v1/vaults/" + vaultId + "/keys",
                           Json{{"keyVersion", members["keyVersion"]}, {"keys", keys}}, holder.token());
  if (r.status != 204) throw std::runtime_error("key hand-out failed: " + r.body);
}

std::map<std::string, Json> vaultsOf(const ServerProcess &server, const Person &p) {
  std::map<std::string, Json> out;
  // Kept in a variable because a loop straight over json()["vaults"] would refer into a temporary
  // that is already destroyed. A failed request gives an empty object and so an empty map.
  Json answer = server.request("GET", "/api/v1/vaults", std::nullopt, p.token()).json();
  for (const auto &v : answer["vaults"]) out[v["id"].get<std::string>()] = v;
  return out;
}

std::unique_ptr<db::Connection> openDatabase(const ServerProcess &server) {
  return std::make_unique<db::Connection>(server.database().location());
}

void sql(const ServerProcess &server, const std::string &statement) {
  try {
    // The connection is a temporary that closes at the end of this statement, so it holds no lock
    // while the test goes on to its next request.
    openDatabase(server)->exec(statement);
  } catch (const db::DbError &e) {
    throw std::runtime_error(std::string("sql failed: ") + e.what());
  }
}

SignInResult signIn(const ServerProcess &server, const std::string &email, const crypto::Bytes &srpX,
                    const Device &device, const ServerProcess *verifyOn) {
  return signInWith(server, email, srpX, device, Json::object(), verifyOn);
}

SignInResult signInWith(const ServerProcess &server, const std::string &email, const crypto::Bytes &srpX,
                        const Device &device, const Json &extra, const ServerProcess *verifyOn) {
  crypto::initSodium();
  Reply init = server.request("POST", "/api/v1/auth/srp/init", Json{{"email", email}});
  // A refused start is handed back as the result, so a test can examine the status of either step
  // through `reply`.
  if (init.status != 200) return {init, false};
  Json challenge = init.json();
  auto start = crypto::srpStart();
  auto proof = crypto::srpClientProof(start, crypto::fromBase64(challenge.at("B").get<std::string>()), srpX);
  Json body = {{"challengeId", challenge.at("challengeId")},
               {"A", crypto::toBase64(start.A)},
               {"M1", crypto::toBase64(proof.M1)},
               {"device", device.json()}};
  // Merged last, so an entry in `extra` replaces one of the same name: passing "device" overrides
  // the device argument.
  body.update(extra);
  SignInResult result{(verifyOn ? *verifyOn : server).request("POST", "/api/v1/auth/srp/verify", body), false};
  Json answer = result.reply.json();
  // M2 is the server's own proof that it knows the verifier. When it is missing, serverProofOk
  // stays false.
  if (answer.contains("M2"))
    result.serverProofOk = crypto::srpCheckServer(proof, crypto::fromBase64(answer["M2"].get<std::string>()));
  return result;
}

// Fetches a new challenge on each call. A and M1 must come from the same srpStart() result, and a
// refused init makes at("B") throw.
Json proofFor(const ServerProcess &server, const std::string &email, const crypto::Bytes &srpX) {
  Json challenge = server.request("POST", "/api/v1/auth/srp/init", Json{{"email", email}}).json();
  auto start = crypto::srpStart();
  auto proof = crypto::srpClientProof(start, crypto::fromBase64(challenge.at("B").get<std::string>()), srpX);
  return {{"challengeId", challenge.at("challengeId")},
          {"A", crypto::toBase64(start.A)},
          {"M1", crypto::toBase64(proof.M1)}};
}

} // namespace zqr::server::testing
