// Unlock and first load of accounts with many items against the reference service, per size:
// the time after key derivation and its cost per item (to read linearity), the peak resident
// memory of the unlocking client, the cost of opening one item (decrypt, parse, normalise) next to
// the same work done the browser architecture's way (node/open_items.mjs, libsodium-wrappers),
// and the client-side cost of an idle poll.
//
//   zqr_client_bench [--sizes 500,10000,50000] [--light] [--page N] [--default-malloc]
//
// Times per item are CPU times (this machine is shared); "after" is the unlock less the key
// derivation, as wall time and as the client's CPU time (all its threads).
// --light uses small Argon2id parameters (opslimit 1, 8 MiB) so the peak memory shows the items,
// not the derivation. Each unlock runs in a fresh process of this program (--unlock-child), so its
// memory and heap hold nothing but the unlocked client. --page sets the client's sync page
// (`syncPage`, 0 for one answer per vault); --default-malloc leaves glibc's allocator settings
// as they are, to compare with the ones the programs set.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "client/item_model.hpp"
#include "client/item_records.hpp"
#include "client/sealing.hpp"
#include "client/store.hpp"
#include "client/tests/service_process.hpp"
#include "client/vault_client.hpp"
#include "crypto/account_key.hpp"
#include "crypto/encoding.hpp"
#include "crypto/envelope.hpp"
#include "crypto/ids.hpp"
#include "crypto/kdf.hpp"
#include "crypto/sodium_init.hpp"
#include "runtime/core_loop.hpp"
#include "runtime/tasks.hpp"
#include "runtime/tests/build_paths.hpp"

using namespace zqr;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kPassword = "correct horse battery staple";

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double cpuMs() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

double threadCpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// A field of /proc/self/status in kB (VmHWM: peak resident, VmRSS: resident now).
long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field) + 1);
  }
  return -1;
}

// A login of about 1 KB of JSON: the size the figures of a typical vault are given for.
client::Json sampleItem(int i) {
  const std::string n = std::to_string(i);
  client::Json item = client::Json::object();
  item["id"] = crypto::newId();
  item["type"] = "login";
  item["title"] = "Site " + n;
  item["fields"] = {{"username", "user" + n + "@example.com"},
                    {"password", "pw-" + std::to_string(i * 7919) + "-Xq7!vR2#kLm9"},
                    {"url", "https://site" + n + ".example.com/login"}};
  item["urls"] = {"https://site" + n + ".example.com/login", "https://accounts.site" + n + ".example.com"};
  item["custom"] = client::Json::array({{{"label", "Security question"}, {"type", "text"}, {"value", "The first pet"}},
                                        {{"label", "PIN"}, {"type", "hidden"}, {"value", std::to_string(1000 + i % 9000)}}});
  std::string notes = "Notes for item " + n + ". ";
  while (notes.size() < 480) notes += "Account opened for the team, renewed every year; ask the admin before changing. ";
  item["notes"] = notes.substr(0, 480);
  item["tags"] = {"bench", "work"};
  return item;
}

struct ChildResult {
  bool ok = false;
  double unlockMs = 0, unlockCpuMs = 0, kdfMs = 0, pollCpuMs = 0, cppNsPerItem = 0;
  long peakKb = 0, residentKb = 0;
  double plainBytes = 0;
  std::string dump;
  // The offline replica: the unlock from it with nothing answering, the time its writes took
  // during the online unlock, and its size against the service's listing.
  double offlineMs = 0, replicaWriteMs = 0, replicaBytes = 0, listingBytes = 0;
  bool offlineOk = false;
  // The online unlock of a device that keeps the replica, and the resident memory after it and
  // once locked again.
  double warmMs = 0, warmCpuMs = 0;
  long warmResidentKb = 0, lockedKb = 0;
  bool warmOk = false;
  double nodeNs = -1;  // the Node column, filled in by the driving process
};

// The device store, timing the replica's writes.
class TimedStore : public client::FileStore {
 public:
  using FileStore::FileStore;
  void writeFile(const std::string& name, const std::string& text) override {
    auto t0 = Clock::now();
    FileStore::writeFile(name, text);
    writeMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }
  double writeMs = 0;
};

// ---- The unlocking process.

struct UnlockSettings {
  bool light = false;
  std::int64_t page = client::ClientOptions().syncPage;
};

int unlockChild(const std::string& apiBase, const std::string& storeDir, const std::string& email, int expected,
                const UnlockSettings& settings) {
  const bool light = settings.light;
  crypto::initSodium();
  asio::io_context io;
  auto run = [&](auto work) { return runtime::blockOn(io, std::move(work)); };
  client::ClientOptions opts;
  opts.apiBase = apiBase;
  auto timed = std::make_shared<TimedStore>(storeDir);
  opts.store = timed;
  if (light) opts.kdf = client::KdfLimits{1, 8u * 1024 * 1024};
  opts.syncPage = settings.page;
  auto reader = client::VaultClient::create(io.get_executor(), opts);
  auto remembered = reader->accounts().front();
  const SecretString password(kPassword);

  // Key derivation alone, with the account's own parameters, to subtract from the unlock.
  auto api = std::make_shared<api::ApiClient>(apiBase);
  client::Json init = run(api->srpInit(email));
  auto kdf = crypto::kdfFromJson(init["kdf"]);
  auto secret = crypto::parseAccountKey(remembered.accountKey);
  auto t0 = Clock::now();
  auto secrets = crypto::deriveAccountSecrets(password, secret, email, kdf.salt,
                                              crypto::fromBase64(init["srpSalt"].get<std::string>()), kdf.opslimit,
                                              kdf.memlimit);
  const double kdfMs = ms(Clock::now() - t0);

  // The first unlock is a new device's first sync: whatever replica the filling client left goes.
  std::error_code noReplica;
  std::filesystem::remove(std::filesystem::path(storeDir) / ("replica-" + remembered.accountId + ".json"), noReplica);

  // The unlock, end to end; the peak is reset first so it covers the unlock alone.
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const double cpuBefore = cpuMs();
  t0 = Clock::now();
  run(reader->unlock(remembered, password));
  const double unlockMs = ms(Clock::now() - t0);
  const double unlockCpuMs = cpuMs() - cpuBefore;  // every thread of the client, derivation included
  const long peakKb = statusKb("VmHWM:");
  const long residentKb = statusKb("VmRSS:");
  const double replicaWriteMs = timed->writeMs;
  if (reader->items().size() != static_cast<std::size_t>(expected)) {
    std::fprintf(stderr, "expected %d items, got %zu\n", expected, reader->items().size());
    return 1;
  }

  // Opening the items alone (what the unlock does per item), on the answer the unlock read.
  api->session = reader->api().session;
  client::Json me = run(api->me());
  auto keys = crypto::unwrapKeySet(secrets.auk, me["account"]["id"].get<std::string>(),
                                   crypto::envelopeFromJson(me["keys"]["privBundle"]));
  client::Json vaults = run(api->vaults());
  const auto vaultId = vaults["vaults"][0]["id"].get<std::string>();
  auto vaultKey = client::openVaultKey(vaults["vaults"][0]["wrappedKey"].get<std::string>(), keys);
  client::Json answer = run(api->vaultItems(vaultId, 0));
  const auto& records = answer["items"];
  double plainBytes = 0;
  double best = 1e300;
  SecretBytes scratch;
  for (int round = 0; round < 3; ++round) {
    std::vector<client::Json> opened;
    opened.reserve(records.size());
    const double r0 = threadCpuMs();
    for (const auto& r : records) {
      const auto id = r["id"].get<std::string>();
      client::Json raw = client::openItemDetails(vaultKey, r["encDetails"], id, r["keyVersion"].get<std::int64_t>(), scratch);
      raw["id"] = id;
      opened.push_back(client::item_model::normalizeItem(std::move(raw)));
    }
    best = std::min(best, threadCpuMs() - r0);
  }
  for (const auto& r : records) plainBytes += crypto::fromBase64(r["encDetails"]["c"].get<std::string>()).size() - 16;

  // The same envelopes and key for the browser-architecture script (a throwaway bench account).
  auto dump = std::filesystem::temp_directory_path() / ("zqr-bench-open-" + std::to_string(::getpid()) + ".json");
  {
    client::Json out = {{"key", crypto::toBase64(vaultKey)}, {"items", client::Json::array()}};
    for (const auto& r : records)
      out["items"].push_back({{"id", r["id"]}, {"keyVersion", r["keyVersion"]}, {"encDetails", r["encDetails"]}});
    std::ofstream(dump) << out.dump();
  }

  const double listingBytes = static_cast<double>(run(api->vaultItemsText(vaultId, 0, 0)).value_or("").size());
  std::error_code sizeError;
  const double replicaBytes = static_cast<double>(std::filesystem::file_size(
      std::filesystem::path(storeDir) / ("replica-" + me["account"]["id"].get<std::string>() + ".json"), sizeError));

  // Idle polls: one vault-list request each, nothing to apply.
  const int polls = 100;
  double cpu0 = cpuMs();
  for (int i = 0; i < polls; ++i) run(reader->loadVaults());
  const double pollCpu = (cpuMs() - cpu0) / polls;
  run(reader->lock());

  // The same unlock on the device that now keeps the replica the first one wrote: the replica's
  // items open while it signs in, and only what changed since its cursor is fetched. The held
  // items' memory is the resident memory after it less that of the same process locked again.
  auto warm = client::VaultClient::create(io.get_executor(), opts);
  const double warmCpu0 = cpuMs();
  t0 = Clock::now();
  run(warm->unlock(remembered, password));
  const double warmMs = ms(Clock::now() - t0);
  const double warmCpuMs = cpuMs() - warmCpu0;
  const bool warmOk = !warm->offline() && warm->items().size() == static_cast<std::size_t>(expected);
  const long warmResidentKb = statusKb("VmRSS:");
  run(warm->lock());
  warm.reset();
  malloc_trim(0);
  const long lockedKb = statusKb("VmRSS:");
  std::printf("WARM %.3f %.3f %ld %ld %d\n", warmMs, warmCpuMs, warmResidentKb, lockedKb, warmOk ? 1 : 0);

  // The same unlock with nothing answering at the service's address: it opens the replica.
  client::ClientOptions offlineOpts = opts;
  offlineOpts.apiBase = "http://127.0.0.1:9/api";
  auto offline = client::VaultClient::create(io.get_executor(), offlineOpts);
  t0 = Clock::now();
  run(offline->unlock(remembered, password));
  const double offlineMs = ms(Clock::now() - t0);
  const bool offlineOk = offline->offline() && offline->items().size() == static_cast<std::size_t>(expected);
  run(offline->lock());
  std::printf("OFFLINE %.3f %.3f %.0f %.0f %d\n", offlineMs, replicaWriteMs, replicaBytes, listingBytes, offlineOk ? 1 : 0);

  std::printf("RESULT %.3f %.3f %.3f %ld %ld %.0f %.1f %.4f %s\n", unlockMs, unlockCpuMs, kdfMs, peakKb, residentKb,
              plainBytes,
              best * 1e6 / static_cast<double>(records.size()), pollCpu, dump.c_str());
  return 0;
}

// ---- The driving process.

std::string runCapture(const std::vector<std::string>& args) {
  int out[2];
  if (::pipe(out) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

ChildResult parseChild(const std::string& text) {
  ChildResult r;
  auto at = text.find("RESULT ");
  if (at == std::string::npos) return r;
  std::istringstream in(text.substr(at + 7));
  in >> r.unlockMs >> r.unlockCpuMs >> r.kdfMs >> r.peakKb >> r.residentKb >> r.plainBytes >> r.cppNsPerItem >> r.pollCpuMs >> r.dump;
  r.ok = static_cast<bool>(in);
  if (auto off = text.find("OFFLINE "); off != std::string::npos) {
    std::istringstream line(text.substr(off + 8));
    int ok = 0;
    line >> r.offlineMs >> r.replicaWriteMs >> r.replicaBytes >> r.listingBytes >> ok;
    r.offlineOk = line && ok == 1;
  }
  if (auto warm = text.find("WARM "); warm != std::string::npos) {
    std::istringstream line(text.substr(warm + 5));
    int ok = 0;
    line >> r.warmMs >> r.warmCpuMs >> r.warmResidentKb >> r.lockedKb >> ok;
    r.warmOk = line && ok == 1;
  }
  return r;
}

// ns per item of the Node script on the dump, or a negative number when it cannot run.
double nodeNsPerItem(const std::string& dump) {
  const std::filesystem::path script = std::filesystem::path(zqr::build_paths::benchNodeDir) / "open_items.mjs";
  if (!std::filesystem::exists(std::filesystem::path(zqr::build_paths::benchNodeDir) / "node_modules" / "libsodium-wrappers"))
    return -1;
  std::string text = runCapture({"node", script.string(), dump, "3"});
  auto at = text.find("\"nsPerItem\":");
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + 12);
}

}  // namespace

int main(int argc, char** argv) {
  bool defaultMalloc = false;
  for (int i = 1; i < argc; ++i) defaultMalloc = defaultMalloc || std::strcmp(argv[i], "--default-malloc") == 0;
  // Blocks of 1 MiB and more (a vault listing's text, parse buffers) are mapped and returned to
  // the system when freed; glibc's self-raising threshold otherwise keeps them in a fragmented heap.
  if (!defaultMalloc) mallopt(M_MMAP_THRESHOLD, 1 << 20);
  UnlockSettings settings;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--light") == 0) settings.light = true;
    if (std::strncmp(argv[i], "--page=", 7) == 0) settings.page = std::atoll(argv[i] + 7);
    if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc) settings.page = std::atoll(argv[i + 1]);
  }
  if (argc >= 6 && std::strcmp(argv[1], "--unlock-child") == 0)
    return unlockChild(argv[2], argv[3], argv[4], std::atoi(argv[5]), settings);
  const bool light = settings.light;
  std::vector<int> sizes = {500, 10000, 50000};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sizes") == 0 && i + 1 < argc) {
      sizes.clear();
      std::stringstream list(argv[++i]);
      std::string part;
      while (std::getline(list, part, ',')) sizes.push_back(std::atoi(part.c_str()));
    }
  }
  crypto::initSodium();
  zqr::testing::ServiceProcess service;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::printf("Argon2id: %s; sync page: %lld; allocator: %s\n", light ? "opslimit 1, 8 MiB (--light)" : "the standard set",
              static_cast<long long>(settings.page), defaultMalloc ? "glibc defaults" : "mmap threshold 1 MiB");
  std::printf("%7s %7s %9s %8s %8s %9s %8s %9s %8s %8s %6s %8s %7s %8s %6s %8s\n", "items", "fill s", "unlock ms",
              "cpu ms", "kdf ms", "after ms", "us/item", "after cpu", "open us", "node us", "ratio", "peak MB",
              "rss MB", "plain MB", "x", "poll ms");
  std::vector<std::pair<int, ChildResult>> offlineRows;
  for (int count : sizes) {
    asio::io_context io;
    auto run = [&](auto work) { return runtime::blockOn(io, std::move(work)); };
    auto storeDir = zqr::testing::tempFolder("zqr-bench-store");
    client::ClientOptions opts;
    opts.apiBase = service.apiBase();
    opts.store = std::make_shared<client::FileStore>(storeDir);
    if (light) opts.kdf = client::KdfLimits{1, 8u * 1024 * 1024};
    const std::string email = "bench" + std::to_string(count) + "@example.com";

    auto fillStart = Clock::now();
    {
      auto writer = client::VaultClient::create(io.get_executor(), opts);
      client::SignUpInput up;
      up.name = "Bench";
      up.email = email;
      up.password = SecretString(kPassword);
      run(writer->signUp(std::move(up)));
      const auto vaultId = writer->primaryVault()->id;
      std::vector<runtime::Task> saves;
      for (int i = 0; i < count; ++i) {
        saves.push_back([writer, vaultId, i]() -> asio::awaitable<void> {
          client::Json item = sampleItem(i);
          co_await writer->saveItem(vaultId, std::move(item));
        });
      }
      run(runtime::runLimited(std::move(saves), 16));
      run(writer->lock());
    }
    const double fillS = ms(Clock::now() - fillStart) / 1000;

    std::vector<std::string> args = {self, "--unlock-child", service.apiBase(), storeDir.string(), email,
                                     std::to_string(count)};
    if (light) args.push_back("--light");
    args.push_back("--page=" + std::to_string(settings.page));
    if (defaultMalloc) args.push_back("--default-malloc");
    // ZQR_BENCH_UNLOCK_PREFIX="perf record -g -o unlock.data --" profiles the unlocking process alone.
    if (const char* prefix = std::getenv("ZQR_BENCH_UNLOCK_PREFIX"); prefix && *prefix) {
      std::istringstream words(prefix);
      std::vector<std::string> wrapped(std::istream_iterator<std::string>(words), {});
      args.insert(args.begin(), wrapped.begin(), wrapped.end());
    }
    ChildResult r = parseChild(runCapture(args));
    std::error_code ec;
    std::filesystem::remove_all(storeDir, ec);
    if (!r.ok) {
      std::fprintf(stderr, "the unlock of %d items failed\n", count);
      return 1;
    }
    const double nodeNs = nodeNsPerItem(r.dump);
    r.nodeNs = nodeNs;
    std::filesystem::remove(r.dump, ec);
    const double after = r.unlockMs - r.kdfMs;
    const double afterCpu = r.unlockCpuMs - r.kdfMs;
    std::printf("%7d %7.1f %9.1f %8.1f %8.1f %9.1f %8.2f %9.1f %8.2f %8s %6s %8.1f %7.1f %8.1f %6.2f %8.3f\n", count,
                fillS, r.unlockMs, r.unlockCpuMs, r.kdfMs, after, after * 1000 / count, afterCpu,
                r.cppNsPerItem / 1000,
                nodeNs < 0 ? "-" : std::to_string(nodeNs / 1000).substr(0, 6).c_str(),
                nodeNs < 0 ? "-" : std::to_string(nodeNs / r.cppNsPerItem).substr(0, 4).c_str(), r.peakKb / 1024.0,
                r.residentKb / 1024.0, r.plainBytes / 1e6, r.peakKb * 1024.0 / r.plainBytes, r.pollCpuMs);
    std::fflush(stdout);
    offlineRows.emplace_back(count, r);
  }
  // Offline: the unlock from the replica beyond key derivation (goal: 500 ms at 10,000 items),
  // the replica's writes during the online unlock against that unlock's load (goal: 10 %), and
  // its size against the service's listing (goal: 1.2x).
  std::printf("\n%7s %12s %11s %9s %10s %8s\n", "items", "offline+ ms", "write ms", "write %", "replica MB", "size x");
  for (const auto& [count, r] : offlineRows) {
    if (!r.offlineOk) {
      std::printf("%7d the offline unlock failed\n", count);
      continue;
    }
    std::printf("%7d %12.1f %11.1f %9.1f %10.2f %8.2f\n", count, r.offlineMs - r.kdfMs, r.replicaWriteMs,
                100 * r.replicaWriteMs / (r.unlockMs - r.kdfMs), r.replicaBytes / 1e6, r.replicaBytes / r.listingBytes);
  }
  // Each figure beside its goal: after key derivation, a first sync on a new device within 40 µs
  // per item and an unlock with the replica within 25 µs per item (400 ms and 250 ms at 10,000);
  // "open" at least 4 times faster than the Node column; held items at most twice their plaintext.
  std::printf("\n%7s %13s %6s %14s %6s %8s %5s %7s %5s\n", "items", "first sync+ms", "goal", "with replica+ms",
              "goal", "open x", "goal", "held x", "goal");
  for (const auto& [count, r] : offlineRows) {
    const double firstAfter = r.unlockMs - r.kdfMs;
    const std::string warmAfter = r.warmOk ? std::to_string(r.warmMs - r.kdfMs).substr(0, 8) : std::string("failed");
    const double held = (r.warmResidentKb - r.lockedKb) * 1024.0 / r.plainBytes;
    std::printf("%7d %13.1f %6.0f %14s %6.0f %8s %5.1f %7.2f %5.1f\n", count, firstAfter, count * 0.040, warmAfter.c_str(),
                count * 0.025, r.nodeNs < 0 ? "-" : std::to_string(r.nodeNs / r.cppNsPerItem).substr(0, 4).c_str(), 4.0,
                held, 2.0);
  }
  if (!std::filesystem::exists(std::filesystem::path(zqr::build_paths::benchNodeDir) / "node_modules"))
    std::printf("(node column: run `npm install` in %s first)\n", zqr::build_paths::benchNodeDir);
  return 0;
}
