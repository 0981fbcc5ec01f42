// Unlock and first load of an account with many items, split by phase, and the client-side CPU
// cost of one poll when nothing changed. Usage: zqr_client_bench [items=10000] [--light]
// (--light uses small Argon2id parameters, for a quick run).
#include <sys/resource.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "client/item_model.hpp"
#include "client/sealing.hpp"
#include "client/tests/service_process.hpp"
#include "client/vault_client.hpp"
#include "crypto/account_key.hpp"
#include "crypto/encoding.hpp"
#include "crypto/envelope.hpp"
#include "crypto/sodium_init.hpp"
#include "crypto/ids.hpp"
#include "crypto/kdf.hpp"
#include "runtime/core_loop.hpp"
#include "runtime/tasks.hpp"

using namespace zqr;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double cpuMs() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

client::Json sampleItem(int i) {
  client::Json item = client::Json::object();
  item["id"] = crypto::newId();
  item["type"] = "login";
  item["title"] = "Site " + std::to_string(i);
  item["fields"] = {{"username", "user" + std::to_string(i) + "@example.com"},
                    {"password", "pw-" + std::to_string(i * 7919)},
                    {"url", "https://site" + std::to_string(i) + ".example.com/login"}};
  item["notes"] = "Some notes for item " + std::to_string(i);
  item["tags"] = {"bench"};
  return item;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 10000;
  bool light = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--light") == 0) light = true;
    else count = std::atoi(argv[i]);
  }
  crypto::initSodium();
  zqr::testing::ServiceProcess service;
  asio::io_context io;
  auto run = [&](auto work) { return runtime::blockOn(io, std::move(work)); };

  auto store = std::make_shared<client::MemoryStore>();
  client::ClientOptions opts;
  opts.apiBase = service.apiBase();
  opts.store = store;
  if (light) opts.kdf = client::KdfLimits{1, 8u * 1024 * 1024};
  const std::string email = "bench@example.com";
  const SecretString password("correct horse battery staple");

  // ---- Fill the account.
  auto writer = client::VaultClient::create(io.get_executor(), opts);
  client::SignUpInput up;
  up.name = "Bench";
  up.email = email;
  up.password = password;
  run(writer->signUp(std::move(up)));
  const auto vaultId = writer->primaryVault()->id;
  auto fillStart = Clock::now();
  std::vector<runtime::Task> saves;
  for (int i = 0; i < count; ++i) {
    saves.push_back([writer, vaultId, i]() -> asio::awaitable<void> {
      client::Json item = sampleItem(i);
      co_await writer->saveItem(vaultId, std::move(item));
    });
  }
  run(runtime::runLimited(std::move(saves), 8));
  std::printf("filled %d items in %.0f ms\n", count, ms(Clock::now() - fillStart));
  auto remembered = writer->accounts().front();
  run(writer->lock());

  // ---- Phases, measured one by one with the same calls unlock makes.
  auto api = std::make_shared<api::ApiClient>(service.apiBase());
  client::Json init = run(api->srpInit(email));
  auto kdf = crypto::kdfFromJson(init["kdf"]);
  auto secret = crypto::parseAccountKey(remembered.accountKey);
  auto t0 = Clock::now();
  auto secrets = crypto::deriveAccountSecrets(password, secret, email, kdf.salt,
                                              crypto::fromBase64(init["srpSalt"].get<std::string>()), kdf.opslimit,
                                              kdf.memlimit);
  auto tKdf = Clock::now() - t0;

  // ---- The real unlock, end to end.
  auto reader = client::VaultClient::create(io.get_executor(), opts);
  auto u0 = Clock::now();
  run(reader->unlock(remembered, password));
  auto tUnlock = Clock::now() - u0;
  if (reader->items().size() != static_cast<std::size_t>(count)) {
    std::fprintf(stderr, "expected %d items, got %zu\n", count, reader->items().size());
    return 1;
  }
  api->session = reader->api().session;  // reuse the session for the phase requests

  t0 = Clock::now();
  client::Json me = run(api->me());
  auto bundle = crypto::envelopeFromJson(me["keys"]["privBundle"]);
  auto keys = crypto::unwrapKeySet(secrets.auk, me["account"]["id"].get<std::string>(), bundle);
  auto tKeys = Clock::now() - t0;

  t0 = Clock::now();
  client::Json vaults = run(api->vaults());
  auto tVaults = Clock::now() - t0;

  t0 = Clock::now();
  client::Json items = run(api->vaultItems(vaultId, 0));
  auto tFetch = Clock::now() - t0;

  t0 = Clock::now();
  auto vaultKey = client::openVaultKey(vaults["vaults"][0]["wrappedKey"].get<std::string>(), keys);
  std::size_t opened = 0;
  for (const auto& r : items["items"]) {
    auto raw = client::openJson(vaultKey, r["encDetails"], "item:" + r["id"].get<std::string>() + ":details",
                                r["keyVersion"].get<std::int64_t>());
    auto item = client::item_model::normalizeItem(raw);
    opened += item.is_object();
  }
  auto tDecrypt = Clock::now() - t0;

  // ---- Idle polls: one vault-list request each, nothing to apply.
  const int polls = 200;
  double cpu0 = cpuMs();
  t0 = Clock::now();
  for (int i = 0; i < polls; ++i) run(reader->loadVaults());
  double pollCpu = (cpuMs() - cpu0) / polls;
  double pollWall = ms(Clock::now() - t0) / polls;

  std::printf("items: %d (%zu decrypted)\n", count, opened);
  std::printf("argon2id opslimit=%llu memlimit=%llu\n", static_cast<unsigned long long>(kdf.opslimit),
              static_cast<unsigned long long>(kdf.memlimit));
  std::printf("%-34s %10.1f ms\n", "unlock + first load (end to end)", ms(tUnlock));
  std::printf("%-34s %10.1f ms\n", "  key derivation (Argon2id+HKDF)", ms(tKdf));
  std::printf("%-34s %10.1f ms\n", "  account record + key set", ms(tKeys));
  std::printf("%-34s %10.1f ms\n", "  vault list", ms(tVaults));
  std::printf("%-34s %10.1f ms\n", "  item fetch (one vault, since=0)", ms(tFetch));
  std::printf("%-34s %10.1f ms\n", "  decrypt + normalise", ms(tDecrypt));
  std::printf("%-34s %10.3f ms CPU, %.3f ms wall\n", "idle poll (client side)", pollCpu, pollWall);
  run(reader->lock());
  return 0;
}
