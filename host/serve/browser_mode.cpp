/*
 * Serves the app's assets, runs core commands and streams core events over one HTTP server, with
 * guard checking each request before a route sees it. A command is parsed, run to its end and
 * answered on the same worker thread. Events take another path: the core's subscriber pushes into
 * an EventQueue, and the worker that holds that stream writes them out. bind has to succeed before
 * run, and stop closes the queues before the server. The core and the asset table are borrowed, so
 * they must outlive this object.
 */
#include "serve/browser_mode.hpp"

#include <httplib.h>
#include <sodium.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

#include "assets/content_security_policy.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/error_object.hpp"
#include "crypto/bytes.hpp"
#include "crypto/ids.hpp"
#include "client/types.hpp"
#include "crypto/sodium_init.hpp"
#include "serve/command_request.hpp"

namespace zqr::host {
namespace {
using nlohmann::json;
constexpr const char* kTokenHeader = "X-Zqr-Token";
// Each open stream keeps one of the 16 worker threads busy, so this cap leaves at least 8 for
// commands and assets.
constexpr std::size_t kMaxEventStreams = 8;
constexpr auto kKeepAlive = std::chrono::seconds(15);

// sodium_memcmp needs equal lengths and takes the same time wherever the texts differ, so timing
// does not show how much of a token was right.
bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// One open event stream: events queue here until its connection thread writes them.
class EventQueue {
 public:
  void push(std::string message) {
    {
      std::lock_guard lock(mutex_);
      if (closed_ || pending_.size() > 1000) return;  // a stalled reader loses events, not memory
      pending_.push_back(std::move(message));
    }
    ready_.notify_one();
  }
  // The next message, a keep-alive comment after a quiet spell, or nullopt once closed.
  std::optional<std::string> next() {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wake-ups and messages queued before the wait. Closing wins
    // over pending messages, which are dropped; a keep-alive write also lets the server notice a
    // reader that has gone.
    ready_.wait_for(lock, kKeepAlive, [&] { return closed_ || !pending_.empty(); });
    if (closed_) return std::nullopt;
    if (pending_.empty()) return std::string(": keep-alive\n\n");
    auto m = std::move(pending_.front());
    pending_.pop_front();
    return m;
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> pending_;
  bool closed_ = false;
};

void sendJson(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}
}  // namespace

bool isLoopbackHost(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "::1"; }

struct BrowserModeServer::Impl {
  bridge::Core& core;
  const AssetTable& assets;
  BrowserModeOptions options;
  httplib::Server server;
  int port = 0;
  std::string error;
  std::mutex streamsMutex;
  std::set<std::shared_ptr<EventQueue>> streams;

  crypto::SecretString token;

  // Moves the token into SecretString and wipes the plain copy held here, so later code must read
  // token: options.token is empty from now on.
  Impl(bridge::Core& c, const AssetTable& a, BrowserModeOptions o) : core(c), assets(a), options(std::move(o)) {
    if (options.token.empty()) {
      crypto::initSodium();
      std::string fresh = crypto::randomToken(32);
      token = crypto::SecretString(fresh);
      sodium_memzero(fresh.data(), fresh.size());
    } else {
      token = crypto::SecretString(options.token);
      sodium_memzero(options.token.data(), options.token.size());
      options.token.clear();
    }
  }

  std::set<std::string> allowedAuthorities() const {
    std::string p = std::to_string(port);
    if (options.listenHost == "::1") return {"[::1]:" + p};
    return {"127.0.0.1:" + p, "localhost:" + p};
  }

  // Host, Origin and token checks; answers and returns Handled when a request is refused.
  httplib::Server::HandlerResponse guard(const httplib::Request& req, httplib::Response& res) {
    auto refuse = [&](int status, const char* why) {
      res.status = status;
      res.set_content(why, "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    };
    auto allowed = allowedAuthorities();
    if (!allowed.count(req.get_header_value("Host"))) return refuse(403, "Forbidden host.\n");
    // A request without Origin passes, since browsers omit it on plain page loads; "null" or an
    // https origin maps to an empty authority and is refused.
    if (req.has_header("Origin") && !allowed.count(originAuthority(req.get_header_value("Origin")))) {
      return refuse(403, "Forbidden origin.\n");
    }
    // Assets need no token, because the page has to load before its script can send one.
    if (req.path.rfind("/_zqr/", 0) == 0) {
      if (req.get_header_value("Sec-Fetch-Site") == "cross-site") return refuse(403, "Forbidden origin.\n");
      if (!sameText(req.get_header_value(kTokenHeader), token.view())) return refuse(401, "Missing or wrong token.\n");
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  // "http://127.0.0.1:8123" → "127.0.0.1:8123"; anything but plain http gives "".
  static std::string originAuthority(const std::string& origin) {
    const std::string prefix = "http://";
    if (origin.rfind(prefix, 0) != 0) return {};
    return origin.substr(prefix.size());
  }

  void routes() {
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) { return guard(req, res); });
    server.set_payload_max_length(64u << 20);
    // Header and body go out as separate writes; without this, delayed ACKs add ~40 ms per call.
    server.set_tcp_nodelay(true);
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    server.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_header("Referrer-Policy", "no-referrer");
    });

    server.Post("/_zqr/core", [this](const httplib::Request& req, httplib::Response& res) {
      // The request is this handler's alone; its text (a password, say) is wiped once parsed.
      json body = takeCommandRequest(const_cast<std::string&>(req.body));
      if (body.is_discarded() || !body.is_object() || !body.contains("command") || !body["command"].is_string()) {
        client::wipeJson(body);
        sendJson(res, 400, {{"ok", false}, {"value", bridge::badArguments("Send {command, args}.").error().toJson()}});
        return;
      }
      json args = json::object();
      // The arguments are moved out before body is wiped, so the wipe does not reach values the
      // command needs; without args the command gets an empty object.
      if (auto it = body.find("args"); it != body.end()) args = std::move(*it);
      const std::string command = body["command"].get<std::string>();
      client::wipeJson(body);
      auto outcome = core.invokeAndWait(command, std::move(args));
      res.set_header("Cache-Control", "no-store");
      json answer = {{"ok", outcome.ok}, {"value", std::move(outcome.value)}};
      // A failed command still answers 200 and the caller reads ok; 400 is for a malformed
      // request.
      sendJson(res, 200, answer);
      client::wipeJson(answer);
    });

    server.Get("/_zqr/events", [this](const httplib::Request&, httplib::Response& res) {
      auto queue = std::make_shared<EventQueue>();
      {
        std::lock_guard lock(streamsMutex);
        // Count and insert share one lock, so two requests cannot both take the last place.
        if (streams.size() >= kMaxEventStreams) {
          res.status = 503;
          res.set_content("Too many event streams.\n", "text/plain");
          return;
        }
        streams.insert(queue);
      }
      auto id = core.events().subscribe([queue](const std::string& event, const json& payload) {
        // dump escapes line breaks inside strings and adds none, so the payload fits one data
        // line; the blank line ends the event.
        queue->push("event: " + event + "\ndata: " + payload.dump() + "\n\n");
      });
      res.set_header("Cache-Control", "no-store");
      res.set_chunked_content_provider(
          "text/event-stream",
          [queue](std::size_t, httplib::DataSink& sink) {
            auto message = queue->next();
            if (!message) return false;
            return sink.write(message->data(), message->size());
          },
          [this, queue, id](bool) {
            // Runs when the response is done, however it ended; without it the subscription and
            // the place in streams would stay taken.
            core.events().unsubscribe(id);
            queue->close();
            std::lock_guard lock(streamsMutex);
            streams.erase(queue);
          });
    });

    // Registered last because routes are tried in order and this pattern would also match the
    // events path.
    server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.path.rfind("/_zqr/", 0) == 0) {
        res.status = 404;
        return;
      }
      auto asset = assets.serve(req.path);
      if (!asset) {
        res.status = 404;
        return;
      }
      // HTML is revalidated before reuse, while files under /assets/ may be kept for a year
      // (31536000 seconds) unasked, so a changed file there needs a new name.
      if (asset->isHtml) {
        res.set_header("Content-Security-Policy", contentSecurityPolicy(options.serviceOrigin));
        res.set_header("Cache-Control", "no-cache");
      } else if (asset->path.rfind("/assets/", 0) == 0) {
        res.set_header("Cache-Control", "public, max-age=31536000, immutable");
      }
      res.set_content(std::move(asset->body), asset->contentType);
    });
  }

  void closeStreams() {
    std::lock_guard lock(streamsMutex);
    for (auto& q : streams) q->close();
  }
};

BrowserModeServer::BrowserModeServer(bridge::Core& core, const AssetTable& assets, BrowserModeOptions options)
    : impl_(std::make_unique<Impl>(core, assets, std::move(options))) {
  impl_->routes();
}

BrowserModeServer::~BrowserModeServer() { stop(); }

bool BrowserModeServer::bind() {
  const auto& o = impl_->options;
  if (!isLoopbackHost(o.listenHost)) {
    impl_->error = "browser mode listens on loopback only (127.0.0.1, localhost or ::1), not " + o.listenHost;
    return false;
  }
  // Pinned to IPv4 so that localhost means the same address that address() prints.
  std::string host = o.listenHost == "localhost" ? "127.0.0.1" : o.listenHost;
  impl_->port = o.port == 0 ? impl_->server.bind_to_any_port(host) : (impl_->server.bind_to_port(host, o.port) ? o.port : -1);
  if (impl_->port <= 0) {
    impl_->error = "cannot listen on " + o.listenHost + ":" + std::to_string(o.port);
    return false;
  }
  return true;
}

void BrowserModeServer::run() { impl_->server.listen_after_bind(); }

void BrowserModeServer::stop() {
  // A stream's worker may be asleep in next; closing the queues first wakes it, so shutdown need
  // not wait out a keep-alive of up to 15 seconds.
  impl_->closeStreams();
  impl_->server.stop();
}

int BrowserModeServer::port() const { return impl_->port; }

std::string BrowserModeServer::address() const {
  // An IPv6 address needs brackets before the port. Browsers do not send the part after #, so the
  // token stays out of the request line.
  std::string host = impl_->options.listenHost == "::1" ? "[::1]" : "127.0.0.1";
  return "http://" + host + ":" + std::to_string(impl_->port) + "/#token=" + std::string(impl_->token.view());
}

const std::string& BrowserModeServer::error() const { return impl_->error; }

}  // namespace zqr::host
