// The SSH agent's speed as ssh sees it: listing the identities, and one Ed25519 signature, each a
// request through the app's socket to an unlocked core (the approval already given for the
// session). The goal: at most 5 ms median each. Needs the built reference service.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <memory>

#include "bridge/core_ssh_keys.hpp"
#include "bridge/dispatcher.hpp"
#include "client/tests/service_process.hpp"
#include "crypto/encoding.hpp"
#include "crypto/ids.hpp"
#include "crypto/ssh_key.hpp"
#include "crypto/ssh_wire.hpp"
#include "runtime/local_socket.hpp"
#include "runtime/ssh_agent.hpp"

using nlohmann::json;
using zqr::Bytes;

namespace {

// One unlocked core with an offered Ed25519 key, its agent on a socket, one open connection.
struct Setup {
  std::unique_ptr<zqr::testing::ServiceProcess> service;
  std::filesystem::path dir;
  std::unique_ptr<zqr::bridge::Core> core;
  std::unique_ptr<zqr::runtime::SshAgentServer> agent;
  Bytes blob;
  int fd = -1;

  Setup() {
    service = std::make_unique<zqr::testing::ServiceProcess>();
    dir = zqr::testing::tempFolder("zqr-bench-ssh");
    zqr::bridge::CoreConfig config{.apiBase = service->apiBase(), .dataDir = dir.string()};
    // ClientHolder passes these limits on only when opslimit is not 0, so both are set here; 8u *
    // 1024 * 1024 gives 8388608.
    config.kdf.opslimit = 1;  // the benchmark measures the agent, not the sign-up
    config.kdf.memlimit = 8u * 1024 * 1024;
    core = std::make_unique<zqr::bridge::Core>(config);
    core->invokeAndWait("signUp", {{"name", "Bench"}, {"email", "bench@example.com"}, {"password", "bench password 1"}});
    std::string primary;
    // The vaults answer lists its entries as upserts of id and value, so the primary vault is
    // found by its value and kept by the id beside it. The sign-up above has to finish first.
    const json vaults = core->invokeAndWait("vaults", json::object()).value;
    for (const auto& u : vaults["upserts"])
      if (u["value"]["isPrimary"] == true) primary = u["id"];
    auto key = zqr::crypto::SshKey::generate(zqr::crypto::SshKeyKind::ed25519, "bench");
    blob = key.publicBlob();
    core->invokeAndWait("saveItem", {{"vaultId", primary},
                                     {"item", {{"id", zqr::crypto::newId()}, {"type", "ssh"}, {"title", "Bench key"},
                                               {"sshAgent", 1},
                                               {"fields", {{"privateKey", std::string(key.privateKeyText().view())}}}}}});
    // The session's approval, given to the first request.
    auto events = core->events().subscribe([this](const std::string& name, const json& payload) {
      if (name == "sshAgentRequest")
        core->dispatcher().invoke("answerSshAgentRequest",
                                  {{"requestId", payload["requestId"]}, {"allow", true}, {"forSession", true}},
                                  [](zqr::bridge::Outcome) {});
    });
    // CoreSshKeys is built on a reference to the core, so the agent must be gone before the core
    // is; the destructor keeps that order.
    agent = std::make_unique<zqr::runtime::SshAgentServer>(dir / "agent.sock",
                                                           std::make_shared<zqr::bridge::CoreSshKeys>(*core));
    if (!agent->start()) throw std::runtime_error(agent->error());
    fd = zqr::runtime::connectLocalSocket(agent->path());
    // This first signature runs outside the timed loops and triggers the approval. request()
    // blocks until the answer is read, so the subscription is dropped only after it has done its
    // work, and later signatures rely on the session's approval.
    request(signRequest());
    core->events().unsubscribe(events);
  }
  // Teardown runs against the order of construction: the connection, the agent that uses the core,
  // the core while its service still runs, and last the folder that held the data and the socket.
  ~Setup() {
    ::close(fd);
    agent.reset();
    core.reset();
    service.reset();
    std::filesystem::remove_all(dir);
  }

  // An agent sign request: type 13, the public key that selects the key, the data to sign, and
  // flags of 0.
  Bytes signRequest() const {
    zqr::crypto::SshWriter message;
    message.byte(13).string(blob).string(zqr::crypto::textBytes("session id and request to sign")).uint32(0);
    return std::move(message).bytes();
  }
  // One framed request and its framed answer.
  Bytes request(const Bytes& message) const {
    // string() puts a four-byte big-endian length before the message, which is the agent
    // protocol's frame. The one-byte list request 11 goes out as the five bytes 0, 0, 0, 1, 11.
    zqr::crypto::SshWriter framed;
    framed.string(message);
    const Bytes& out = framed.bytes();
    if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) throw std::runtime_error("write");
    std::uint8_t prefix[4];
    readExactly(prefix, 4);
    // The length prefix is not part of the returned bytes, so answer[0] is the message type. A
    // length of 0 gives an empty answer, which is why callers test empty() first.
    Bytes answer(zqr::crypto::SshReader(prefix).uint32());
    readExactly(answer.data(), answer.size());
    return answer;
  }
  void readExactly(std::uint8_t* data, std::size_t size) const {
    // A stream socket may hand over fewer bytes than asked: a prefix arriving as 1 and then 3
    // bytes takes two turns. End of stream (0) and errors (negative) both throw.
    while (size > 0) {
      ssize_t n = ::read(fd, data, size);
      if (n <= 0) throw std::runtime_error("read");
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }
};

// Built on the first call and shared by both benchmarks, so the sign-up and the approval happen
// once per run.
Setup& setup() {
  static Setup instance;
  return instance;
}

}  // namespace

static void BM_SshAgentListIdentities(benchmark::State& state) {
  // Checked before setup(), whose constructor starts the service.
  if (!zqr::testing::ServiceProcess::available()) return state.SkipWithError("zentrovale-server is not built");
  auto& s = setup();
  const Bytes list{11};
  for (auto _ : state) {
    auto answer = s.request(list);
    if (answer.empty() || answer[0] != 12) state.SkipWithError("no identities answer");
  }
}
// The measuring thread mostly waits on the socket while other threads do the work, so wall time is
// the figure that counts.
BENCHMARK(BM_SshAgentListIdentities)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_SshAgentSignEd25519(benchmark::State& state) {
  if (!zqr::testing::ServiceProcess::available()) return state.SkipWithError("zentrovale-server is not built");
  auto& s = setup();
  // Built once before the loop, so the timing covers the exchange and not the encoding of the
  // request.
  const Bytes message = s.signRequest();
  for (auto _ : state) {
    auto answer = s.request(message);
    if (answer.empty() || answer[0] != 14) state.SkipWithError("no signature");
  }
}
BENCHMARK(BM_SshAgentSignEd25519)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
