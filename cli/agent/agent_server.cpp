// One coroutine accepts connections, one per connection answers its requests line by line, and
// one watches the idle time; all on the core loop the client already runs on.
#include "agent_server.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/read_until.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <fstream>

#include "agent_protocol.hpp"
#include "api/api_error.hpp"
#include "client/policies.hpp"
#include "crypto/bytes.hpp"
#include "crypto/kdf.hpp"
#include "runtime/local_socket.hpp"
#include "vault_queries.hpp"

namespace zqr::cli::agent {
namespace {

using client::Json;
// Makes awaited operations return their error code as a value instead of throwing, hence the [ec,
// ...] bindings below.
const auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

// The code is left out when empty. askAgent turns kOtherAccount into a one-shot sign-in and
// reports other refusals to the user by their text.
Json refusal(const std::string& text, const std::string& code = {}) {
  Json out{{"ok", false}, {"error", text}};
  if (!code.empty()) out["code"] = code;
  return out;
}

}  // namespace

std::string describeIdle(std::chrono::milliseconds idle) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(idle).count();
  // Only whole minutes read as minutes: 600000 ms gives “10 minutes”, 90000 ms gives “90 seconds”.
  // Parts of a second are cut off, so 1500 ms gives “1 second”.
  if (seconds % 60 != 0 || seconds == 0) return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
  const auto minutes = seconds / 60;
  return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

// Idle time counts from here, not from run(). The signals are caught from here too, and one that
// arrives early is held until run() waits for it.
AgentServer::AgentServer(ClientSession& session, AgentSettings settings)
    : session_(session),
      settings_(std::move(settings)),
      acceptor_(session.io()),
      idleTimer_(session.io()),
      signals_(session.io(), SIGTERM, SIGINT, SIGHUP),
      lastUse_(std::chrono::steady_clock::now()) {}

void AgentServer::listen() {
  std::error_code ignored;
  // bind fails on a path that exists, so a socket left by an earlier agent has to go first.
  std::filesystem::remove(settings_.socket, ignored);  // the caller found no agent answering here
  // 0777 without 0177 leaves 0600, so the socket never exists with wider modes, not even between
  // bind and chmod. The mask belongs to the whole process and is put back whether or not the bind
  // worked.
  const mode_t before = ::umask(0177);
  asio::error_code ec;
  acceptor_.open(asio::local::stream_protocol(), ec);
  if (!ec) acceptor_.bind(asio::local::stream_protocol::endpoint(settings_.socket.string()), ec);
  ::umask(before);
  if (!ec) ::chmod(settings_.socket.c_str(), 0600);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) throw UserError("The agent cannot listen on " + settings_.socket.string() + ": " + ec.message());
}

// Call listen() first. The coroutines make progress only while this loop turns the io context, and
// locked_ is looked at after each handler, so the handler that locks is the last one run here.
void AgentServer::run() {
  auto& io = session_.io();
  asio::co_spawn(io, acceptLoop(), asio::detached);
  asio::co_spawn(io, watchIdle(), asio::detached);
  signals_.async_wait([this](const asio::error_code& ec, int) {
    if (!ec) lockNow("Locked. Run “zqr unlock” to use the vault again.");
  });
  // Polls like the app in the background, so it sees what other devices change.
  session_.client().setVisible(false);
  session_.client().connect();
  while (!locked_) {
    // A stopped context would make run_one return at once without work, and the loop would spin.
    if (io.stopped()) io.restart();
    io.run_one();
  }
}

std::string AgentServer::accountEmail() const {
  const auto& me = session_.client().me();
  if (!me.is_object()) return {};
  return me.value("account", Json::object()).value("email", std::string());
}

client::Task<void> AgentServer::acceptLoop() {
  while (!locked_) {
    auto [ec, socket] = co_await acceptor_.async_accept(kTuple);
    if (ec) {
      // lockNow closes the acceptor, which ends the pending accept with an error; other accept
      // errors only cost that one connection.
      if (locked_ || ec == asio::error::operation_aborted) co_return;
      continue;
    }
    asio::co_spawn(session_.io(), serve(std::move(socket)), asio::detached);
  }
}

client::Task<void> AgentServer::serve(Socket socket) {
  // File modes keep others from the socket; the peer's credentials are the check that holds
  // even when the folder or socket modes were loosened.
  if (peerUid(socket.native_handle()) != ::geteuid()) {
    auto text = refusal("This agent serves only the user who started it.", kRefused).dump() + "\n";
    co_await asio::async_write(socket, asio::buffer(text), kTuple);
    // Closing with the caller's request still unread would reset the connection and could
    // discard the refusal before the caller reads it: end our side, then drain a little.
    asio::error_code ignored;
    socket.shutdown(asio::socket_base::shutdown_send, ignored);
    char sink[512];
    for (std::size_t drained = 0; drained < kMaxLine;) {
      auto [ec, n] = co_await socket.async_read_some(asio::buffer(sink), kTuple);
      if (ec) break;
      drained += n;
    }
    co_return;
  }
  // Kept across rounds because a read can bring in more than one line; what follows the newline is
  // the start of the next request.
  std::string buffer;
  while (!locked_) {
    auto [ec, n] = co_await asio::async_read_until(socket, asio::dynamic_buffer(buffer, kMaxLine), '\n', kTuple);
    if (ec) break;
    // n counts the newline: for “{}” and a newline n is 3, the line takes 2 characters and the
    // erase removes 3.
    std::string line = buffer.substr(0, n - 1);
    buffer.erase(0, n);
    Json reply = co_await answer(line);
    // Request and reply can carry secrets, so each copy held here is overwritten once it has been
    // used. The line must stay intact until then, because answer() takes it by reference across
    // its awaits.
    crypto::wipeMemory(line.data(), line.size());
    std::string text = reply.dump() + "\n";
    client::wipeJson(reply);
    co_await asio::async_write(socket, asio::buffer(text), kTuple);
    crypto::wipeMemory(text.data(), text.size());
  }
  crypto::wipeMemory(buffer.data(), buffer.size());
}

// Checks run from cheap to costly: form, lock, account, then operations that need no vault data,
// and last the queries that first reload the vaults. Failures come back as refusals, so the
// connection stays open for the next line.
client::Task<Json> AgentServer::answer(const std::string& line) {
  Json request = Json::parse(line, nullptr, false);
  if (!request.is_object()) co_return refusal("Unreadable request.");
  if (locked_) co_return refusal("Locked.");
  // Any readable request counts as use, including a ping, a poll for waiting SSH requests or one
  // refused below for its account.
  lastUse_ = std::chrono::steady_clock::now();
  const std::string email = request.value("email", std::string());
  // A request without an email accepts whichever account is unlocked. Both sides are normalised,
  // so a different spelling of the same address does not count as another account.
  if (!email.empty() && crypto::normaliseEmail(email).view() != crypto::normaliseEmail(accountEmail()).view())
    co_return refusal("The agent holds another account.", kOtherAccount);
  const std::string op = request.value("op", std::string());
  if (op == "ping") co_return Json{{"ok", true}, {"email", accountEmail()}, {"idle", describeIdle(settings_.idle)}};
  if (op == "lock") {
    lockNow("Locked. Run “zqr unlock” to use the vault again.");
    co_return Json{{"ok", true}};
  }
  if (op == "sshAgent") co_return startSsh(request);
  if (op == "sshRequests") co_return Json{{"ok", true}, {"requests", sshKeys_ ? sshKeys_->waiting() : Json::array()}};
  if (op == "sshAnswer") {
    // Also refused when no SSH agent was started, or when the request was already answered or ran
    // out of time.
    if (!sshKeys_ || !sshKeys_->answer(request.value("requestId", ""), request.value("allow", false),
                                       request.value("forSession", false)))
      co_return refusal("That request is no longer waiting.");
    co_return Json{{"ok", true}};
  }
  // Fresh before every answer: a value changed on another device a moment ago is the one read.
  std::string warning;
  try {
    co_await session_.client().loadVaults();
  } catch (const api::ApiError& e) {
    // Only a 401 proves the session is over, so only that locks. Other failures fall through and
    // answer from the vaults loaded earlier, with a warning the command prints to stderr.
    if (e.status == 401) {
      lockNow("The session ended (signed out elsewhere). Run “zqr unlock” again.");
      co_return refusal("The session ended (signed out elsewhere). Run “zqr unlock” again.");
    }
    warning = "Could not reach the service; the answer may be out of date.";
  } catch (const std::exception&) {
    warning = "Could not reach the service; the answer may be out of date.";
  }
  // Other handlers ran while loadVaults was awaited, so a signal, the idle timer or another
  // connection may have locked the agent meanwhile.
  if (locked_) co_return refusal("Locked.");
  try {
    Json out = answerQuery(session_.client(), request);
    out["ok"] = true;
    if (!warning.empty()) out["warning"] = warning;
    co_return out;
  } catch (const std::exception& e) {
    co_return refusal(e.what());
  }
}

// Can be repeated: a later call adds names to the allowed items and replaces the wait, while the
// running SSH server is kept.
Json AgentServer::startSsh(const Json& request) {
  if (!client::policyFlag(session_.client().me(), "allowSshAgent"))
    return refusal("Your organisation has turned the SSH agent off.");
  if (!sshKeys_) sshKeys_ = std::make_shared<AgentSshKeys>(session_.io(), session_.client());
  std::vector<std::string> names;
  // Entries that are not strings are skipped; without a list nothing is allowed beforehand and
  // each signature waits for an answer.
  if (auto allow = request.find("allow"); allow != request.end() && allow->is_array())
    for (const auto& name : *allow)
      if (name.is_string()) names.push_back(name.get<std::string>());
  try {
    sshKeys_->allow(names, std::chrono::milliseconds(request.value("waitMs", 20000)));
  } catch (const UserError& e) {
    return refusal(e.what());
  }
  if (!ssh_) {
    try {
      auto server = std::make_unique<runtime::SshAgentServer>(runtime::sshAgentSocketPath(true), sshKeys_);
      if (!server->start()) return refusal(server->error());
      // Stored only after a successful start, so a failed attempt leaves ssh_ empty and the next
      // request tries again.
      ssh_ = std::move(server);
    } catch (const std::exception& e) {
      return refusal(e.what());
    }
  }
  return Json{{"ok", true}, {"socket", ssh_->path().string()}};
}

client::Task<void> AgentServer::watchIdle() {
  while (!locked_) {
    // Requests move lastUse_ but leave the timer alone. With 10 idle minutes and a request at
    // minute 4, the timer fires at 10, finds the time not reached and is set again for 14.
    idleTimer_.expires_at(lastUse_ + settings_.idle);
    co_await idleTimer_.async_wait(kTuple);
    if (locked_) co_return;
    if (std::chrono::steady_clock::now() >= lastUse_ + settings_.idle)
      lockNow("Locked after " + describeIdle(settings_.idle) + " without use. Run “zqr unlock” again.");
  }
}

void AgentServer::lockNow(const std::string& note) {
  // Idle time, a signal, a lock request and an ended session all lead here; the first one wins and
  // its note stays.
  if (locked_) return;
  locked_ = true;
  // Written before the socket goes, so a command that can no longer connect already finds the
  // reason.
  std::ofstream(lockedNotePath(settings_.socket), std::ios::trunc) << note;
  asio::error_code ignored;
  acceptor_.close(ignored);
  std::error_code gone;
  std::filesystem::remove(settings_.socket, gone);
  // Wakes watchIdle, which sees locked_ and ends; the signal wait is cancelled with an error, so
  // its handler does nothing.
  idleTimer_.cancel();
  signals_.cancel(ignored);
  // The SSH agent answers nothing from here on: waiting requests are refused, the socket goes.
  if (sshKeys_) sshKeys_->close();
  if (ssh_) ssh_->stop();
  // The keys are wiped and the session ended by the owner's lock once run() returns.
}

}  // namespace zqr::cli::agent
