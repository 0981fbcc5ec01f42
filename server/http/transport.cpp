#include "http/transport.hpp"

#include "http/errors.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <limits>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace zqr::server::http {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using net::awaitable;
using net::use_awaitable;

namespace {

// A request body kept as a string. Unlike Beast's own string body it does not reserve a
// declared length up front: a caller that declares a large body and sends none costs
// what it sent, not what it declared.
struct GrowingBody {
  using value_type = std::string;
  static std::uint64_t size(const value_type &v) { return v.size(); }
  class reader {
  public:
    template <bool isRequest, class Fields>
    reader(bhttp::header<isRequest, Fields> &, value_type &body) : body_(body) {}
    void init(const boost::optional<std::uint64_t> &length, beast::error_code &ec) {
      if (length) body_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, kReserveAtMost)));
      ec = {};
    }
    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence &buffers, beast::error_code &ec) {
      std::size_t n = 0;
      for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers); ++it) {
        net::const_buffer b = *it;
        body_.append(static_cast<const char *>(b.data()), b.size());
        n += b.size();
      }
      ec = {};
      return n;
    }
    void finish(beast::error_code &ec) { ec = {}; }

  private:
    static constexpr std::uint64_t kReserveAtMost = 64 * 1024;
    value_type &body_;
  };
};

using Parser = bhttp::request_parser<GrowingBody>;

constexpr std::size_t kIdleReadSize = 512;
// Requests and answers at least this large are held in memory mapped for them alone, and
// after one the heap's free pages go back to the system: a burst of large requests must
// not leave the service holding what they took.
constexpr std::size_t kLargeMessage = 256 * 1024;

void returnFreedMemory() {
  static std::atomic<std::int64_t> last{0};
  auto now = std::chrono::steady_clock::now().time_since_epoch() / std::chrono::milliseconds(1);
  auto before = last.load();
  if (now - before < 100 || !last.compare_exchange_strong(before, now)) return;
  ::malloc_trim(0);
}
constexpr std::size_t kHeadReadSize = 4096;
constexpr int kDrainSeconds = 2;

struct Refusal {
  int status;
  const char *code;
  const char *detail;
};
constexpr Refusal kBadRequest{400, "bad_request", "The request couldn’t be read."};
constexpr Refusal kHeadersTooLarge{431, "headers_too_large", "The request’s headers are too large."};
constexpr Refusal kTooLarge{413, "too_large", "The request is too large."};
constexpr Refusal kBusy{503, "busy", "The service is busy. Try again in a moment."};
constexpr Refusal kServerError{500, "server_error", "Something went wrong on our side. Try again."};

Response refusalAnswer(const Refusal &r) {
  Response res;
  res.status = r.status;
  res.set_content(errorBody(r.code, r.detail).dump(), "application/json");
  return res;
}

std::string reasonFor(int status) {
  auto reason = bhttp::obsolete_reason(bhttp::int_to_status(static_cast<unsigned>(status)));
  return reason.empty() || reason == "<unknown-status>" ? std::string("Status") : std::string(reason);
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The status line and header fields of an answer. `length` is the body's length when it
// is known; without it the body goes chunked (or, to an HTTP/1.0 caller, until the close).
std::string headOf(const Response &res, std::optional<std::size_t> length, bool chunked, bool close) {
  std::string head = "HTTP/1.1 " + std::to_string(res.status) + ' ' + reasonFor(res.status) + "\r\n";
  for (const auto &[name, value] : res.headers) {
    if (iequals(name, "Content-Length") || iequals(name, "Transfer-Encoding") || iequals(name, "Connection"))
      continue;
    head += name + ": " + value + "\r\n";
  }
  if (length) head += "Content-Length: " + std::to_string(*length) + "\r\n";
  if (chunked) head += "Transfer-Encoding: chunked\r\n";
  if (close) head += "Connection: close\r\n";
  head += "\r\n";
  return head;
}

// What a header block (without its final empty line) breaks of the rules every parser
// on the way must read alike: NUL bytes and folded lines are refused, so is a block with
// too many fields.
std::optional<Refusal> checkHeaderBlock(std::string_view block, std::size_t maxFields) {
  std::size_t lines = 0;
  for (std::size_t i = 0; i < block.size(); ++i) {
    char c = block[i];
    if (c == '\0') return kBadRequest;
    if (c != '\n') continue;
    ++lines;
    if (i + 1 < block.size() && (block[i + 1] == ' ' || block[i + 1] == '\t')) return kBadRequest;
  }
  // The request line ends with the first line break; every further one ends a field.
  if (lines > maxFields + 1) return kHeadersTooLarge;
  return std::nullopt;
}

} // namespace

struct Connection;

struct Transport::Impl : std::enable_shared_from_this<Transport::Impl> {
  Impl(TransportLimits l, Handler h, HeadCheck c, Refused r)
      : limits(std::move(l)), handler(std::move(h)), check(std::move(c)), refused(std::move(r)), acceptor(ioc),
        workers(static_cast<std::size_t>(std::max(1, limits.requestThreads))) {}

  TransportLimits limits;
  Handler handler;
  HeadCheck check;
  Refused refused;

  // Connection bookkeeping; declared before the event loop so that connections the loop
  // still holds when it is destroyed can check out.
  mutable std::mutex mutex;
  std::unordered_map<std::string, int> perAddress;
  int open = 0;
  std::list<std::weak_ptr<Connection>> idle; // oldest first
  std::atomic<bool> stopping{false};

  net::io_context ioc;
  tcp::acceptor acceptor;
  net::thread_pool workers;

  awaitable<void> acceptLoop();
  void admit(tcp::socket socket);
  awaitable<void> serve(std::shared_ptr<Connection> c);
  void markIdle(const std::shared_ptr<Connection> &c);
  void markBusy(Connection &c);
  void checkOut(Connection &c);

  // Runs `f` on a request thread and resumes the caller on its own executor.
  template <class F> awaitable<void> onPool(F &&f);
};

struct Connection {
  Connection(tcp::socket socket, Transport::Impl &impl, std::string address, int port)
      : stream(std::move(socket)), impl(impl), address(std::move(address)), port(port) {}
  ~Connection() { impl.checkOut(*this); }

  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  Transport::Impl &impl;
  std::string address;
  int port;
  std::optional<std::list<std::weak_ptr<Connection>>::iterator> idleAt; // under impl.mutex
};

template <class F> awaitable<void> Transport::Impl::onPool(F &&f) {
  std::exception_ptr error;
  co_await net::async_initiate<decltype(use_awaitable), void()>(
      [this, &f, &error](auto handler) {
        net::post(workers, [&f, &error, handler = std::move(handler)]() mutable {
          try {
            f();
          } catch (...) {
            error = std::current_exception();
          }
          auto ex = net::get_associated_executor(handler);
          net::post(ex, std::move(handler));
        });
      },
      use_awaitable);
  if (error) std::rethrow_exception(error);
}

void Transport::Impl::markIdle(const std::shared_ptr<Connection> &c) {
  std::lock_guard lock(mutex);
  if (!c->idleAt) c->idleAt = idle.insert(idle.end(), c);
}

void Transport::Impl::markBusy(Connection &c) {
  std::lock_guard lock(mutex);
  if (c.idleAt) {
    idle.erase(*c.idleAt);
    c.idleAt.reset();
  }
}

void Transport::Impl::checkOut(Connection &c) {
  std::lock_guard lock(mutex);
  if (c.idleAt) idle.erase(*c.idleAt);
  c.idleAt.reset();
  --open;
  auto it = perAddress.find(c.address);
  if (it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
}

awaitable<void> Transport::Impl::acceptLoop() {
  net::steady_timer pause(ioc);
  while (!stopping) {
    tcp::socket socket(net::make_strand(ioc));
    beast::error_code ec;
    co_await acceptor.async_accept(socket, net::redirect_error(use_awaitable, ec));
    if (ec) {
      if (stopping || !acceptor.is_open()) co_return;
      // Out of descriptors: let connections end before taking more.
      if (ec == net::error::no_descriptors || ec.value() == ENFILE) {
        pause.expires_after(std::chrono::milliseconds(50));
        co_await pause.async_wait(net::redirect_error(use_awaitable, ec));
      }
      continue;
    }
    admit(std::move(socket));
  }
}

void Transport::Impl::admit(tcp::socket socket) {
  beast::error_code ec;
  auto peer = socket.remote_endpoint(ec);
  if (ec) return;
  socket.set_option(tcp::no_delay(true), ec);
  std::string address = peer.address().to_string();
  if (peer.address().is_v6() && peer.address().to_v6().is_v4_mapped())
    address = peer.address().to_v6().to_v4().to_string();
  bool refuse = false;
  std::shared_ptr<Connection> evict;
  {
    std::lock_guard lock(mutex);
    const bool uncapped = std::find(limits.uncappedAddresses.begin(), limits.uncappedAddresses.end(), address) !=
                          limits.uncappedAddresses.end();
    auto found = perAddress.find(address);
    int fromHere = found == perAddress.end() ? 0 : found->second;
    if (!uncapped && limits.maxConnectionsPerAddress > 0 && fromHere >= limits.maxConnectionsPerAddress) {
      refuse = true;
    } else if (open >= limits.maxConnections) {
      // Busy: the connection idle longest makes room; with none idle, the new one is refused.
      // An entry whose connection is already ending stays for that connection to remove.
      for (auto it = idle.begin(); it != idle.end() && !evict; ++it) {
        if ((evict = it->lock())) {
          idle.erase(it);
          evict->idleAt.reset();
          break;
        }
      }
      refuse = !evict;
    }
    if (!refuse) {
      ++open;
      ++perAddress[address];
    }
  }
  if (evict) net::post(evict->stream.get_executor(), [evict] { evict->stream.socket().close(); });
  if (refuse) {
    // A short answer where the socket takes it at once, so a caller learns why.
    static const std::string busy = [] {
      Response res = refusalAnswer(kBusy);
      res.set_header("Retry-After", "1");
      return headOf(res, res.body.size(), false, true) + res.body;
    }();
    socket.non_blocking(true, ec);
    socket.write_some(net::buffer(busy), ec);
    socket.close(ec);
    return;
  }
  auto c = std::make_shared<Connection>(std::move(socket), *this, std::move(address), peer.port());
  auto ex = c->stream.get_executor();
  net::co_spawn(ex, serve(std::move(c)), net::detached);
}

awaitable<void> Transport::Impl::serve(std::shared_ptr<Connection> c) {
  beast::error_code ec;
  auto &stream = c->stream;
  auto &buffer = c->buffer;
  bool firstRequest = true;
  bool closeAfter = false;
  // Ends the connection gently: the answer is out; what the caller still sends is read and
  // dropped for a moment, so its refusal is not lost to a reset.
  auto linger = [&]() -> awaitable<void> {
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    std::size_t drained = 0;
    const std::size_t cap = limits.maxBody + 64 * 1024;
    std::array<char, 16 * 1024> sink;
    while (drained < cap) {
      stream.expires_after(std::chrono::seconds(kDrainSeconds));
      std::size_t n = co_await stream.async_read_some(net::buffer(sink), net::redirect_error(use_awaitable, ec));
      if (ec) break;
      drained += n;
    }
    stream.socket().close(ec);
  };
  auto send = [&](const std::string &bytes) -> awaitable<bool> {
    stream.expires_after(std::chrono::seconds(limits.writeSeconds));
    co_await net::async_write(stream, net::buffer(bytes), net::redirect_error(use_awaitable, ec));
    co_return !ec;
  };
  auto refuse = [&](const Refusal &r) -> awaitable<void> {
    if (refused) refused(r.status);
    Response res = refusalAnswer(r);
    if (co_await send(headOf(res, res.body.size(), false, true) + res.body)) co_await linger();
  };

  while (!stopping) {
    // 1. The header block: the idle wait for its first byte, then one deadline for all of it.
    if (buffer.size() == 0) {
      if (!firstRequest) {
        buffer.shrink_to_fit();
        markIdle(c);
        stream.expires_after(std::chrono::seconds(limits.keepAliveSeconds));
        std::size_t n =
            co_await stream.async_read_some(buffer.prepare(kIdleReadSize), net::redirect_error(use_awaitable, ec));
        markBusy(*c);
        if (ec) co_return;
        buffer.commit(n);
      } else {
        stream.expires_after(std::chrono::seconds(limits.headerSeconds));
      }
    }
    if (!firstRequest) stream.expires_after(std::chrono::seconds(limits.headerSeconds));
    firstRequest = false;
    std::size_t searched = 0, headEnd = std::string_view::npos, skip = 0;
    for (;;) {
      std::string_view data(static_cast<const char *>(buffer.data().data()), buffer.size());
      // Empty lines before a request line are allowed and skipped.
      while (skip + 1 < data.size() && data[skip] == '\r' && data[skip + 1] == '\n') skip += 2;
      headEnd = data.find("\r\n\r\n", std::max(skip, searched));
      if (headEnd != std::string_view::npos) break;
      searched = data.size() > 3 ? data.size() - 3 : 0;
      if (data.size() - skip > limits.headerBytes) {
        co_await refuse(kHeadersTooLarge);
        co_return;
      }
      std::size_t want = std::min(kHeadReadSize, limits.headerBytes + 4 + skip - data.size() + 1);
      std::size_t n = co_await stream.async_read_some(buffer.prepare(want), net::redirect_error(use_awaitable, ec));
      if (ec) co_return; // a closed connection, or the header deadline passed
      buffer.commit(n);
    }
    std::string_view data(static_cast<const char *>(buffer.data().data()), buffer.size());
    std::string_view block = data.substr(skip, headEnd + 2 - skip);
    if (block.size() + 2 > limits.headerBytes) {
      co_await refuse(kHeadersTooLarge);
      co_return;
    }
    if (auto refusal = checkHeaderBlock(block, limits.headerCount)) {
      co_await refuse(*refusal);
      co_return;
    }

    // 2. The head, read by Beast's parser.
    Parser parser;
    parser.header_limit(static_cast<std::uint32_t>(limits.headerBytes + 4));
    // The body limit is applied after the route has seen the head, so a refusal is the
    // route's own (and logged as such).
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    parser.eager(false);
    parser.put(net::buffer(block.data(), block.size() + 2), ec);
    buffer.consume(skip + block.size() + 2);
    if (ec || !parser.is_header_done()) {
      co_await refuse(kBadRequest);
      co_return;
    }
    auto &head = parser.get();
    Request req;
    req.method = std::string(head.method_string());
    req.target = std::string(head.target());
    for (const auto &field : head) req.headers.emplace(std::string(field.name_string()), std::string(field.value()));
    req.remote_addr = c->address;
    req.remote_port = c->port;
    // Only "chunked" frames a body here; any other transfer coding leaves its end unknown.
    bool badCoding = req.has_header("Transfer-Encoding") && !parser.chunked();
    if (badCoding || !parseTarget(req.target, req.path, req.params)) {
      co_await refuse(kBadRequest);
      co_return;
    }
    const bool http10 = head.version() < 11;
    const bool isHead = req.method == "HEAD";
    bool keepAlive = head.keep_alive();

    // 3. The route's look at the head, then the body, one deadline per read.
    Response res;
    bool answered = false;
    if (!parser.is_done() && check) {
      co_await onPool([&] {
        try {
          answered = check(req, res);
        } catch (const std::exception &e) {
          std::fprintf(stderr, "request check failed: %s\n", e.what());
          res = refusalAnswer(kServerError);
          answered = true;
        }
      });
      closeAfter = answered;
    }
    if (!answered) {
      if (auto declared = parser.content_length(); declared && *declared > limits.maxBody) {
        co_await refuse(kTooLarge);
        co_return;
      }
      if (!parser.is_done() && !http10 && iequals(req.get_header_value("Expect"), "100-continue"))
        if (!co_await send("HTTP/1.1 100 Continue\r\n\r\n")) co_return;
      parser.body_limit(limits.maxBody);
      while (!parser.is_done()) {
        stream.expires_after(std::chrono::seconds(limits.bodyChunkSeconds));
        co_await bhttp::async_read_some(stream, buffer, parser, net::redirect_error(use_awaitable, ec));
        if (ec == bhttp::error::body_limit) {
          co_await refuse(kTooLarge);
          co_return;
        }
        if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout || ec == net::error::eof ||
            ec == net::error::operation_aborted || ec == net::error::connection_reset)
          co_return;
        if (ec) {
          co_await refuse(kBadRequest);
          co_return;
        }
      }
      req.body = std::move(parser.get().body());
      co_await onPool([&] {
        try {
          handler(req, res);
        } catch (const std::exception &e) {
          std::fprintf(stderr, "request failed: %s\n", e.what());
          res = refusalAnswer(kServerError);
        }
      });
    }
    if (res.status < 0) res.status = 200;
    const bool large = req.body.size() >= kLargeMessage || res.body.size() >= kLargeMessage;
    req.body.clear();
    req.body.shrink_to_fit();

    // 4. The answer, in order: a connection reads its next request only after this one's answer.
    closeAfter = closeAfter || !keepAlive || stopping;
    // 204 and 304 answers carry no body, and say nothing of its length.
    const bool bodiless = res.status == 204 || res.status == 304;
    if (bodiless) {
      res.body.clear();
      res.pieces = nullptr;
    }
    if (!res.streamed()) {
      std::string bytes = headOf(res, bodiless ? std::nullopt : std::optional<std::size_t>(res.body.size()), false,
                                 closeAfter);
      if (!isHead) bytes += res.body;
      res.body.clear();
      res.body.shrink_to_fit();
      if (!co_await send(bytes)) co_return;
    } else {
      const bool chunked = !res.piecesLength && !http10;
      closeAfter = closeAfter || (!res.piecesLength && http10);
      if (!co_await send(headOf(res, res.piecesLength, chunked && !isHead, closeAfter))) co_return;
      bool more = !isHead;
      while (more) {
        std::string piece;
        try {
          co_await onPool([&] { more = res.pieces(piece); });
        } catch (const std::exception &e) {
          std::fprintf(stderr, "streamed answer failed: %s\n", e.what());
          co_return; // the caller sees the answer end early
        }
        if (piece.empty() && more) continue;
        if (chunked && !piece.empty()) {
          char size[32];
          std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
          piece = size + std::move(piece) + "\r\n";
        }
        if (!more && chunked) piece += "0\r\n\r\n";
        if (!piece.empty() && !co_await send(piece)) co_return;
      }
    }
    if (large) co_await onPool(returnFreedMemory);
    if (closeAfter) {
      co_await linger();
      co_return;
    }
  }
}

Transport::Transport(TransportLimits limits, Handler handler, HeadCheck check, Refused refused)
    : impl_(std::make_shared<Impl>(std::move(limits), std::move(handler), std::move(check), std::move(refused))) {
  // A fixed threshold: glibc would otherwise raise it after the first large free, and keep
  // every later large body in a heap that does not shrink.
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeMessage));
}

Transport::~Transport() {
  stop();
  impl_->workers.join();
}

int Transport::bind(const std::string &host, int port) {
  beast::error_code ec;
  auto address = net::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
  if (ec) {
    tcp::resolver resolver(impl_->ioc);
    auto found = resolver.resolve(host, std::to_string(port), ec);
    if (ec || found.empty()) return -1;
    address = found.begin()->endpoint().address();
  }
  tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  auto &acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (ec) return -1;
  acceptor.set_option(net::socket_base::reuse_address(true), ec);
  acceptor.bind(endpoint, ec);
  if (ec) return -1;
  acceptor.listen(impl_->limits.backlog, ec);
  if (ec) return -1;
  return acceptor.local_endpoint().port();
}

void Transport::run() {
  auto &impl = *impl_;
  if (impl.stopping) return;
  net::co_spawn(impl.ioc, impl.acceptLoop(), net::detached);
  std::vector<std::thread> threads;
  for (int i = 1; i < std::max(1, impl.limits.ioThreads); ++i) threads.emplace_back([&impl] { impl.ioc.run(); });
  impl.ioc.run();
  for (auto &t : threads) t.join();
}

void Transport::stop() {
  auto impl = impl_;
  if (impl->stopping.exchange(true)) return;
  net::post(impl->ioc, [impl] {
    beast::error_code ec;
    impl->acceptor.close(ec);
    impl->ioc.stop();
  });
  impl->workers.stop();
}

const TransportLimits &Transport::limits() const { return impl_->limits; }

std::size_t raiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? static_cast<std::size_t>(1) << 20 : static_cast<std::size_t>(limit.rlim_cur);
}

} // namespace zqr::server::http
