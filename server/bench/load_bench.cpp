// zqr-bench-load: the service as a separate process pinned to its own cores, under the
// loads it must carry, each figure printed beside its goal:
//   1. idle keep-alive connections (memory and CPU each);
//   2. many connected devices, each polling GET /v1/vaults every 1.5 s on a keep-alive
//      connection from an address of its own (latency percentiles, errors);
//   3. slow and idle attackers (header tricklers, silent connections, bodies declared and
//      never sent) while fresh clients sign in (time of srp/init + srp/verify);
//   4. callers without a session sending floods of header lines (the service's memory
//      above its idle size).
//
//   zqr-bench-load [--devices N] [--seconds S] [--idle N] [--attackers N]
//                  [--service-cpus 2,3] [--load-cpus 4-9] [--threads N (the service's)]
//                  [--database postgresql://… --instances I]
//
// With --instances, that many services share the database and the devices take turns.
#include "bench/bench_accounts.hpp"
#include "crypto/encoding.hpp"
#include "crypto/ids.hpp"
#include "crypto/random.hpp"
#include "crypto/sodium_init.hpp"
#include "crypto/srp.hpp"
#include "http/transport.hpp"
#include "runtime/tests/build_paths.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <httplib.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;
using net::awaitable;
using net::use_awaitable;

constexpr auto kPollEvery = std::chrono::milliseconds(1500);

cpu_set_t cpusFrom(const std::string &list) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::stringstream in(list);
  for (std::string part; std::getline(in, part, ',');) {
    auto dash = part.find('-');
    int first = std::stoi(part.substr(0, dash)), last = dash == std::string::npos ? first : std::stoi(part.substr(dash + 1));
    for (int c = first; c <= last; ++c) CPU_SET(c, &set);
  }
  return set;
}

// A service process on a free port, pinned to `cpus`.
struct Service {
  pid_t pid = -1;
  int port = 0;
  Service(const std::vector<std::string> &args, const std::string &cpus) {
    int out[2];
    if (::pipe(out) != 0) std::exit(1);
    pid = ::fork();
    if (pid == 0) {
      cpu_set_t set = cpusFrom(cpus);
      ::sched_setaffinity(0, sizeof set, &set);
      ::dup2(out[1], 1);
      int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 2); // the request log
      std::vector<char *> argv;
      std::string path = zqr::build_paths::serverProgram;
      argv.push_back(path.data());
      std::vector<std::string> copy = args;
      for (auto &a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    auto colon = line.rfind(':');
    if (colon == std::string::npos) {
      std::fprintf(stderr, "the service did not start: %s\n", line.c_str());
      std::exit(1);
    }
    port = std::atoi(line.c_str() + colon + 1);
  }
  ~Service() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // Resident memory in bytes.
  std::size_t rss() const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
  }
  // CPU time used so far, in seconds.
  double cpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i) fields >> skip;
    double utime = 0, stime = 0;
    fields >> utime >> stime;
    return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
};

int randomBelow(int below) {
  auto bytes = zqr::crypto::randomBytes(2);
  return (bytes[0] * 256 + bytes[1]) % below;
}

std::string callerAddress(int n) { return "127.0." + std::to_string(1 + n / 250) + "." + std::to_string(2 + n % 250); }

double percentile(std::vector<double> &sorted, double p) {
  if (sorted.empty()) return 0;
  std::size_t i = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(i, sorted.size() - 1)];
}

// A connected stream from a source address of its own.
awaitable<bool> connectFrom(beast::tcp_stream &stream, int port, const std::string &from) {
  beast::error_code ec;
  auto &socket = stream.socket();
  socket.open(tcp::v4(), ec);
  socket.bind(tcp::endpoint(net::ip::make_address(from), 0), ec);
  stream.expires_after(std::chrono::seconds(10));
  co_await stream.async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
                                net::redirect_error(use_awaitable, ec));
  co_return !ec;
}

struct PollStats {
  std::mutex mutex;
  std::vector<double> millis;
  std::atomic<long> errors{0}, timeouts{0};
};

awaitable<void> device(int index, int port, std::string token, Clock::time_point end, PollStats &stats) {
  auto ex = co_await net::this_coro::executor;
  net::steady_timer timer(ex);
  // Devices start spread over one poll interval, as they would after a day of use.
  timer.expires_after(std::chrono::milliseconds(randomBelow(1500)));
  beast::error_code ec;
  co_await timer.async_wait(net::redirect_error(use_awaitable, ec));
  const std::string request = "GET /api/v1/vaults HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                              "\r\nContent-Type: application/json\r\n\r\n";
  std::unique_ptr<beast::tcp_stream> stream;
  beast::flat_buffer buffer;
  auto next = Clock::now();
  while (Clock::now() < end) {
    if (!stream) {
      stream = std::make_unique<beast::tcp_stream>(ex);
      buffer.clear();
      if (!co_await connectFrom(*stream, port, callerAddress(index))) {
        ++stats.errors;
        stream.reset();
        next += kPollEvery;
        timer.expires_at(next);
        co_await timer.async_wait(net::redirect_error(use_awaitable, ec));
        continue;
      }
    }
    auto started = Clock::now();
    stream->expires_after(std::chrono::seconds(10));
    co_await net::async_write(*stream, net::buffer(request), net::redirect_error(use_awaitable, ec));
    bhttp::response<bhttp::string_body> res;
    if (!ec) co_await bhttp::async_read(*stream, buffer, res, net::redirect_error(use_awaitable, ec));
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    if (ec) {
      ++(ec == beast::error::timeout ? stats.timeouts : stats.errors);
      stream.reset();
    } else {
      if (res.result_int() != 200) ++stats.errors;
      std::lock_guard lock(stats.mutex);
      stats.millis.push_back(ms);
    }
    next += kPollEvery;
    timer.expires_at(next);
    co_await timer.async_wait(net::redirect_error(use_awaitable, ec));
  }
}

// One idle keep-alive connection: a request, then silence until `release`.
awaitable<void> idler(int index, int port, std::atomic<int> &ready, std::atomic<bool> &release) {
  auto ex = co_await net::this_coro::executor;
  beast::tcp_stream stream(ex);
  beast::error_code ec;
  if (!co_await connectFrom(stream, port, callerAddress(index))) co_return;
  const std::string request = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  co_await net::async_write(stream, net::buffer(request), net::redirect_error(use_awaitable, ec));
  beast::flat_buffer buffer;
  bhttp::response<bhttp::string_body> res;
  if (!ec) co_await bhttp::async_read(stream, buffer, res, net::redirect_error(use_awaitable, ec));
  if (!ec) ++ready;
  net::steady_timer timer(ex);
  while (!release) {
    timer.expires_after(std::chrono::milliseconds(200));
    co_await timer.async_wait(net::redirect_error(use_awaitable, ec));
  }
}

// One attacker until `end`: kind 0 trickles a header byte every 2 s, kind 1 connects and
// says nothing, kind 2 declares a body and never sends it; each reconnects when let go.
awaitable<void> attacker(int index, int kind, int port, Clock::time_point end, std::atomic<long> &connects) {
  auto ex = co_await net::this_coro::executor;
  net::steady_timer timer(ex);
  beast::error_code ec;
  while (Clock::now() < end) {
    beast::tcp_stream stream(ex);
    if (!co_await connectFrom(stream, port, callerAddress(index))) {
      timer.expires_after(std::chrono::milliseconds(200));
      co_await timer.async_wait(net::redirect_error(use_awaitable, ec));
      continue;
    }
    ++connects;
    ec = {};
    std::string opening = kind == 0 ? "GET /api/health HTTP/1.1\r\n"
                          : kind == 2 ? "POST /api/v1/auth/srp/init HTTP/1.1\r\nHost: x\r\nContent-Length: 16000\r\n\r\n{"
                                      : "";
    stream.expires_never();
    if (!opening.empty())
      co_await net::async_write(stream, net::buffer(opening), net::redirect_error(use_awaitable, ec));
    while (!ec && Clock::now() < end) {
      if (kind == 0) {
        timer.expires_after(std::chrono::seconds(2));
        co_await timer.async_wait(net::redirect_error(use_awaitable, ec));
        co_await net::async_write(stream, net::buffer("X", 1), net::redirect_error(use_awaitable, ec));
      } else {
        char byte;
        stream.expires_at(end);
        co_await stream.async_read_some(net::buffer(&byte, 1), net::redirect_error(use_awaitable, ec));
      }
    }
  }
}

struct Loop {
  net::io_context ioc;
  std::vector<std::thread> threads;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work{ioc.get_executor()};
  explicit Loop(int n) {
    for (int i = 0; i < n; ++i) threads.emplace_back([this] { ioc.run(); });
  }
  ~Loop() {
    work.reset();
    for (auto &t : threads) t.join();
  }
};

// srp/init + srp/verify for a known device; milliseconds, or a negative number on failure.
double timedSignIn(int port, const zqr::server::bench::BenchAccount &account) {
  auto started = Clock::now();
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(5, 0);
  client.set_read_timeout(5, 0);
  auto init = client.Post("/api/v1/auth/srp/init", Json{{"email", account.email}}.dump(), "application/json");
  if (!init || init->status != 200) return -1;
  Json challenge = Json::parse(init->body);
  auto start = zqr::crypto::srpStart();
  auto proof = zqr::crypto::srpClientProof(start, zqr::crypto::fromBase64(challenge["B"].get<std::string>()),
                                           account.srpX);
  Json body = {{"challengeId", challenge["challengeId"]},
               {"A", zqr::crypto::toBase64(start.A)},
               {"M1", zqr::crypto::toBase64(proof.M1)},
               {"device", account.device}};
  auto verify = client.Post("/api/v1/auth/srp/verify", body.dump(), "application/json");
  if (!verify || verify->status != 200 || !Json::parse(verify->body).contains("session")) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

void row(const char *measure, const std::string &goal, const std::string &figure, bool met) {
  std::printf("| %-52s | %-22s | %-28s | %-4s |\n", measure, goal.c_str(), figure.c_str(), met ? "yes" : "NO");
}

std::string format(const char *fmt, double value) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, value);
  return text;
}

} // namespace

int main(int argc, char **argv) {
  int devices = 5000, seconds = 30, idle = 2000, attackers = 1000, instances = 1;
  std::string serviceCpus = "2,3", loadCpus = "4-9", database, threads = "64";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i], text = argv[i + 1];
    int value = std::atoi(argv[i + 1]);
    if (flag == "--devices") devices = value;
    else if (flag == "--seconds") seconds = value;
    else if (flag == "--idle") idle = value;
    else if (flag == "--attackers") attackers = value;
    else if (flag == "--instances") instances = std::max(1, value);
    else if (flag == "--service-cpus") serviceCpus = text;
    else if (flag == "--load-cpus") loadCpus = text;
    else if (flag == "--database") database = text;
    else if (flag == "--threads") threads = text;
  }
  zqr::crypto::initSodium();
  zqr::server::http::raiseOpenFileLimit();
  cpu_set_t mine = cpusFrom(loadCpus);
  ::sched_setaffinity(0, sizeof mine, &mine);
  auto dir = std::filesystem::temp_directory_path() / ("zqr-bench-load-" + zqr::crypto::randomToken(6));
  std::vector<std::string> args = {"--data", dir.string(), "--listen", "127.0.0.1:0", "--keep-alive-timeout", "600"};
  args.insert(args.end(), {"--threads", threads});
  if (!database.empty()) args.insert(args.end(), {"--database", database});
  std::vector<std::unique_ptr<Service>> services;
  for (int i = 0; i < instances; ++i) services.push_back(std::make_unique<Service>(args, serviceCpus));
  auto portFor = [&](int n) { return services[static_cast<std::size_t>(n % instances)]->port; };
  auto &first = *services.front();

  // One account per ten devices; each device polls with its account's session.
  const int accounts = std::max(1, devices / 10);
  std::vector<zqr::server::bench::BenchAccount> made(static_cast<std::size_t>(accounts));
  {
    std::vector<std::thread> signers;
    std::atomic<int> nextAccount{0};
    for (int t = 0; t < 8; ++t)
      signers.emplace_back([&] {
        for (int a; (a = nextAccount++) < accounts;)
          made[static_cast<std::size_t>(a)] = zqr::server::bench::signUpBenchAccount(portFor(a), a, 5);
      });
    for (auto &t : signers) t.join();
  }
  std::printf("service: %d instance(s) on CPUs %s, %s; load on CPUs %s\n\n", instances, serviceCpus.c_str(),
              database.empty() ? "SQLite" : "PostgreSQL", loadCpus.c_str());
  std::printf("| %-52s | %-22s | %-28s | %-4s |\n", "Measure", "Goal", "Figure", "Met");
  std::printf("|%s|%s|%s|%s|\n", std::string(54, '-').c_str(), std::string(24, '-').c_str(),
              std::string(30, '-').c_str(), std::string(6, '-').c_str());

  // 1. Idle connections, measured first, on a heap no earlier load has grown.
  {
    std::size_t rss0 = first.rss();
    std::atomic<int> ready{0};
    std::atomic<bool> release{false};
    Loop loop(2);
    for (int i = 0; i < idle; ++i) net::co_spawn(loop.ioc, idler(10000 + i, first.port, ready, release), net::detached);
    for (int i = 0; i < 300 && ready < idle; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::size_t rss1 = first.rss();
    double cpu0 = first.cpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    double cpu1 = first.cpuSeconds();
    double perConnection = ready ? static_cast<double>(rss1 > rss0 ? rss1 - rss0 : 0) / ready / 1024 : 0;
    row((std::to_string(ready.load()) + " idle connections: memory each").c_str(), "<= 20 KB",
        format("%.1f KB", perConnection), perConnection <= 20);
    double cpuPercent = (cpu1 - cpu0) / 10 * 100;
    row("  service CPU while they idle (all of them)", "not measurable", format("%.2f %% of a core", cpuPercent),
        cpuPercent < 1);
    release = true;
  }

  // 2. Devices polling.
  {
    PollStats stats;
    double cpu0 = 0;
    for (auto &s : services) cpu0 += s->cpuSeconds();
    {
      Loop loop(4);
      auto end = Clock::now() + std::chrono::seconds(seconds);
      for (int d = 0; d < devices; ++d)
        net::co_spawn(loop.ioc, device(d, portFor(d), made[static_cast<std::size_t>(d % accounts)].token, end, stats),
                      net::detached);
    }
    double cpu1 = 0;
    for (auto &s : services) cpu1 += s->cpuSeconds();
    std::sort(stats.millis.begin(), stats.millis.end());
    std::string who = std::to_string(devices) + " devices, poll p99";
    row(who.c_str(), "<= 20 ms", format("%.1f ms", percentile(stats.millis, 0.99)),
        percentile(stats.millis, 0.99) <= 20);
    row("  poll p50 / max", "", format("%.1f ms", percentile(stats.millis, 0.5)) + " / " +
                                    format("%.0f ms", stats.millis.empty() ? 0 : stats.millis.back()),
        true);
    long failed = stats.errors + stats.timeouts;
    row("  failed polls (errors + client time-outs)", "0",
        std::to_string(failed) + " of " + std::to_string(stats.millis.size() + static_cast<std::size_t>(failed)),
        failed == 0);
    row("  service CPU (cores)", "", format("%.2f", (cpu1 - cpu0) / seconds), true);
  }

  // 3. Attackers against a fresh sign-in.
  {
    std::atomic<long> connects{0};
    std::vector<double> signIns;
    int failures = 0;
    {
      Loop loop(2);
      auto end = Clock::now() + std::chrono::seconds(15);
      for (int i = 0; i < attackers; ++i)
        net::co_spawn(loop.ioc, attacker(20000 + i, i % 3, first.port, end, connects), net::detached);
      std::this_thread::sleep_for(std::chrono::seconds(3));
      for (int i = 0; i < 10; ++i) {
        double ms = timedSignIn(first.port, made[0]);
        if (ms < 0) ++failures;
        else signIns.push_back(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
      }
    }
    std::sort(signIns.begin(), signIns.end());
    double worst = signIns.empty() ? 0 : signIns.back();
    row((std::to_string(attackers) + " slow/idle attackers: fresh sign-in, worst of 10").c_str(), "<= 1 s, all succeed",
        format("%.0f ms", worst) + ", " + std::to_string(failures) + " failed", failures == 0 && worst <= 1000);
    row("  attacker connections made", "", std::to_string(connects.load()), true);
  }

  // 4. Header floods without a session.
  {
    std::size_t idleRss = first.rss(), peak = idleRss;
    std::atomic<bool> done{false};
    std::thread sampler([&] {
      while (!done) {
        peak = std::max(peak, first.rss());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    std::string lines;
    for (int i = 0; i < 1000; ++i) lines += "X-Flood: aaaaaaaa\r\n";
    std::vector<std::thread> floods;
    for (int f = 0; f < 8; ++f)
      floods.emplace_back([&] {
        for (int round = 0; round < 4; ++round) {
          // A million header lines, or until the service stops reading.
          int fd = ::socket(AF_INET, SOCK_STREAM, 0);
          sockaddr_in to{};
          to.sin_family = AF_INET;
          to.sin_port = htons(static_cast<std::uint16_t>(first.port));
          to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
            ::close(fd);
            continue;
          }
          std::string head = "GET /api/health HTTP/1.1\r\nHost: x\r\n";
          ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
          for (int part = 0; part < 1000; ++part)
            if (::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL) <= 0) break;
          ::close(fd);
        }
      });
    for (auto &t : floods) t.join();
    done = true;
    sampler.join();
    double above = static_cast<double>(peak - idleRss) / (1024 * 1024);
    row("8 x 4 floods of 1,000,000 header lines: peak memory", "<= 64 MB above idle", format("%.1f MB above idle", above),
        above <= 64);
  }
  services.clear();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
