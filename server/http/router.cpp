/*
 * Matches requests to registered routes and sees each one through to an answer, a metric and a log
 * line. refuseOversizedBody works from the headers alone, to turn a request away before its body
 * is read; dispatch handles the request once the body is there. dispatch finds the route, lets run
 * do the session check, the idempotency handling and the handler, and turns whatever is thrown
 * into an answer. Routes are registered without the "/api" root, which is cut from the path before
 * matching and put back for logs and metrics. The route list is read without a lock, so adding
 * must be finished before requests are served.
 */
#include "http/router.hpp"

#include "clock.hpp"
#include "crypto/encoding.hpp"
#include "crypto/random.hpp"
#include "db/database.hpp"
#include "files/atomic_write.hpp"
#include "http/answer_encoding.hpp"
#include "http/auth.hpp"
#include "http/errors.hpp"
#include "http/idempotency.hpp"
#include "services.hpp"
#include "http/write_scope.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace zqr::server::http {

namespace {
constexpr const char *kApiRoot = "/api";

// set_content also drops a streamed body the handler may have set up before it threw. The error's
// own headers come last and so replace any of the same name.
void writeError(Response &res, const HttpError &e) {
  res.status = e.status();
  res.set_content(e.body().dump(), "application/json");
  for (const auto &[name, value] : e.headers()) res.set_header(name, value);
}

// "/api/v1/items" becomes "/v1/items"; a path without the root is matched as it stands.
std::string apiPath(const std::string &path) {
  return path.rfind(kApiRoot, 0) == 0 ? path.substr(std::string(kApiRoot).size()) : path;
}

// One setting for the whole process, atomic because requests on other threads read it while
// logging.
std::atomic<LogFormat> logFormat{LogFormat::Text};

// The caller's request id when a proxy in front sent a plain one, else a new one; it goes
// back in X-Request-Id and into the log line, so one request can be followed through both.
std::string requestIdFor(const Request &req) {
  std::string given = req.get_header_value("X-Request-Id");
  // The narrow character set and the 64-character limit keep line breaks and spaces out of the log
  // line and the answer's header. Anything else is replaced by 16 random hexadecimal digits.
  if (!given.empty() && given.size() <= 64 &&
      given.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") == std::string::npos)
    return given;
  return crypto::toHex(crypto::randomBytes(8));
}

void writeLine(const std::string &line) {
  // One write per line keeps lines from concurrent requests apart.
  ssize_t ignored = ::write(2, line.data(), line.size());
  (void)ignored;
}

void writeInternalError(Response &res) {
  res.status = 500;
  res.set_content(errorBody("server_error", "Something went wrong on our side. Try again.").dump(), "application/json");
}
} // namespace

// Gives an answer only for failures the caller can be told something useful about: 503 with a
// Retry-After when the database can't be reached, 507 when storage is full. Nullopt leaves the
// caller to write the general 500.
std::optional<HttpError> failureAnswer(const std::exception &e) {
  auto failure = db::Failure::Other;
  if (const auto *dbError = dynamic_cast<const db::DbError *>(&e)) failure = dbError->failure();
  if (dynamic_cast<const files::StorageFull *>(&e)) failure = db::Failure::StorageFull;
  switch (failure) {
  case db::Failure::Unavailable:
    return HttpError(503, "unavailable", "The service can’t reach its database right now. Try again in a moment.")
        .withHeader("Retry-After", std::to_string(kUnavailableRetrySeconds));
  case db::Failure::StorageFull:
    return HttpError(507, "storage_full", "The service has run out of storage space. Try again later.");
  case db::Failure::Other:
    break;
  }
  return std::nullopt;
}

// Empty segments are dropped, so "/v1//items/" gives "v1" and "items" and matches the same route
// as "/v1/items". Setting slash to the end of the text makes the last segment come out and then
// ends the loop.
std::vector<std::string> splitPath(const std::string &path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

void Router::add(const std::string &method, const std::string &pattern, Handler handler, RouteOptions options) {
  routes_.push_back(Route{method, pattern, splitPath(pattern), std::move(handler), options});
}

// A route's own maxBody wins, with 0 meaning none was set. Otherwise routes with a session get the
// JSON limit and open ones the smaller of that and the open-route limit.
std::size_t Router::bodyLimit(const Route &route) const {
  if (route.options.maxBody) return route.options.maxBody;
  return route.options.auth ? jsonBodyLimit_ : std::min(jsonBodyLimit_, kOpenRouteBodyLimit);
}

std::size_t Router::largestBody() const {
  std::size_t largest = jsonBodyLimit_;
  for (const auto &r : routes_) largest = std::max(largest, bodyLimit(r));
  return largest;
}

std::vector<RouteInfo> Router::table() const {
  std::vector<RouteInfo> out;
  for (const auto &r : routes_) out.push_back({r.method, r.pattern, r.options.auth, bodyLimit(r)});
  return out;
}

// True means the answer is already written and the body need not be read; false lets the request
// go on. An unmatched route also gives false, so that dispatch writes its 404 or 405.
bool Router::refuseOversizedBody(Services &services, const Request &req, Response &res) const {
  std::map<std::string, std::string> params;
  bool pathKnown = false;
  const Route *route = match(req.method, apiPath(req.path), params, pathKnown);
  if (!route) return false;
  std::uint64_t declared = 0;
  if (!req.has_header("Content-Length")) {
    // A chunked body says its size only by arriving; the transport would read it up to
    // the largest limit of any route before the route's own limit is checked. Only the
    // route with that largest limit (file uploads) takes one; the others want the length.
    if (!req.has_header("Transfer-Encoding")) return false;
    if (bodyLimit(*route) < largestBody())
      return refuseBeforeTheBody(req, res, *route,
                                 HttpError(411, "length_required", "Send this request with a Content-Length."));
    // The real size is unknown, so the largest is assumed, which makes the session check below
    // apply if it is over the open-route limit.
    declared = largestBody();
  } else {
    try {
      declared = std::stoull(req.get_header_value("Content-Length"));
    } catch (const std::exception &) {
      return false; // the transport refuses it as malformed
    }
    // The route with the largest limit (file uploads) is left to the transport, which
    // refuses what no route takes.
    if (declared > bodyLimit(*route) && bodyLimit(*route) < largestBody())
      return refuseBeforeTheBody(req, res, *route, HttpError(413, "too_large", "The request is too large."));
  }
  // A body larger than any caller without a session may send is read only for a caller
  // whose session holds: otherwise strangers could make the service hold many of them.
  if (route->options.auth && declared > kOpenRouteBodyLimit) {
    // Only the outcome of the session check matters here. The context and its response are thrown
    // away, and run authenticates again once the body has arrived.
    Response unused;
    Context ctx(services, req, unused);
    try {
      authenticate(ctx);
    } catch (const HttpError &e) {
      return refuseBeforeTheBody(req, res, *route, e);
    }
  }
  return false;
}

// Writes its own log line, with 0 as the time, because the refusal happens outside dispatch. It
// returns true so that callers can hand the result straight on.
bool Router::refuseBeforeTheBody(const Request &req, Response &res, const Route &route,
                                 const HttpError &error) const {
  writeError(res, error);
  logRequest(req.method, kApiRoot + route.pattern, error.status(), 0, requestIdFor(req));
  return true;
}

// The first registered route that fits both path and method wins, so a fixed path must be added
// before a placeholder that would also take it. pathKnown turns true when a path fits under any
// method, which is how dispatch tells a 405 from a 404.
const Router::Route *Router::match(const std::string &method, const std::string &path,
                                   std::map<std::string, std::string> &params, bool &pathKnown) const {
  auto parts = splitPath(path);
  pathKnown = false;
  for (const auto &route : routes_) {
    if (route.segments.size() != parts.size()) continue;
    // Collected afresh for each route, so one that fits only halfway leaves nothing in params.
    std::map<std::string, std::string> found;
    bool ok = true;
    for (std::size_t i = 0; i < parts.size() && ok; ++i) {
      const auto &seg = route.segments[i];
      // The pattern "/v1/items/{itemId}" on "/v1/items/42" stores itemId as "42". The path was
      // decoded before it was split, so a value never contains a slash.
      if (seg.size() > 2 && seg.front() == '{' && seg.back() == '}')
        found[seg.substr(1, seg.size() - 2)] = parts[i];
      else
        ok = seg == parts[i];
    }
    if (!ok) continue;
    pathKnown = true;
    if (route.method != method) continue;
    params = std::move(found);
    return &route;
  }
  return nullptr;
}

// Each step after the try block runs for successes and failures alike, so errors are encoded,
// counted and logged too. The time measured ends here, before the pieces of a streamed body are
// made.
void Router::dispatch(Services &services, const Request &req, Response &res) const {
  auto started = std::chrono::steady_clock::now();
  services.metrics.started();
  const std::string requestId = requestIdFor(req);
  // Set before anything can fail, so error answers carry the id as well.
  res.set_header("X-Request-Id", requestId);
  // Unmatched requests share this one label; using their paths would let callers create new metric
  // series without end.
  std::string pattern = "(no route)";
  std::string path = apiPath(req.path);
  Context ctx(services, req, res);
  ctx.setAcceptedEncodings(takeAcceptEncoding(req));
  bool pathKnown = false;
  const Route *route = match(req.method, path, ctx.params(), pathKnown);
  try {
    if (!route) {
      if (pathKnown) throw HttpError(405, "method_not_allowed", "This address doesn’t accept that method.");
      throw HttpError(404, "not_found", "There is nothing at this address.");
    }
    pattern = kApiRoot + route->pattern;
    // Checks the size that really arrived, which also covers bodies refuseOversizedBody had no
    // declared length for.
    if (req.body.size() > bodyLimit(*route))
      throw HttpError(413, "too_large", "The request is too large.");
    run(*route, ctx);
  } catch (const HttpError &e) {
    writeError(res, e);
  } catch (const std::exception &e) {
    // The cause goes to the operator's log; the caller learns only that it failed, and
    // whether trying again soon can help.
    logFailure(req.method, pattern, requestId, e.what());
    if (auto answer = failureAnswer(e))
      writeError(res, *answer);
    else
      writeInternalError(res);
  }
  encodeAnswer(ctx.acceptedEncodings(), res);
  double millis =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  services.metrics.finished();
  services.metrics.observe(req.method, pattern, res.status, millis / 1000);
  logRequest(req.method, pattern, res.status, millis, requestId);
}

// Open routes go straight to their handler, without a principal, write scope or idempotency
// handling. On the others an HttpError from the session check goes up to dispatch.
void Router::run(const Route &route, Context &ctx) const {
  if (!route.options.auth) {
    route.handler(ctx);
    return;
  }
  ctx.setPrincipal(authenticate(ctx));
  const auto &req = ctx.request();
  // Declared before the idempotent call, so it is destroyed after it and still stands while finish
  // commits.
  WriteScope scope(ctx, req.method, route.pattern);
  std::string key = req.get_header_value("Idempotency-Key");
  if (req.method == "GET" || key.empty()) {
    route.handler(ctx);
    return;
  }
  // Runs before the key is claimed, and on repeats too. If the guard throws, nothing is stored
  // under the key and a replay is withheld as well.
  if (route.options.guard) route.options.guard(ctx);
  IdempotentCall call(ctx, key);
  if (call.replayed()) return;
  try {
    route.handler(ctx);
  } catch (const HttpError &e) {
    // Written into the response here, not left to dispatch, so that finish sees a refusal like any
    // other answer and can store it for repeats. Other exceptions skip finish, which rolls back
    // the claim and the handler's writes.
    writeError(ctx.response(), e);
  }
  call.finish();
}

void setLogFormat(LogFormat format) { logFormat = format; }

void logRequest(const std::string &method, const std::string &pattern, int status, double millis,
                const std::string &requestId) {
  if (logFormat == LogFormat::Json) {
    Json line = {{"time", isoTime(nowMs())},       {"level", status >= 500 ? "error" : "info"},
                 {"method", method},       {"route", pattern},
                 {"status", status},       {"durationMs", std::round(millis * 10) / 10},
                 {"requestId", requestId}};
    writeLine(line.dump() + "\n");
    return;
  }
  char line[512];
  int n = std::snprintf(line, sizeof line, "%s %s %d %.1fms %s\n", method.c_str(), pattern.c_str(), status, millis,
                        requestId.c_str());
  // snprintf returns the length it wanted, not what fitted. For a line of 600 characters n is 600,
  // so it is capped at the 511 the buffer holds to avoid reading past it.
  if (n > 0) writeLine(std::string(line, static_cast<std::size_t>(std::min<int>(n, sizeof line - 1))));
}

void logFailure(const std::string &method, const std::string &pattern, const std::string &requestId,
                const std::string &cause) {
  if (logFormat == LogFormat::Json) {
    Json line = {{"time", isoTime(nowMs())}, {"level", "error"},         {"method", method},
                 {"route", pattern}, {"requestId", requestId}, {"message", cause}};
    // The cause may quote bytes that aren't valid UTF-8, on which a plain dump throws; replacing
    // them keeps the failure in the log.
    writeLine(line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
    return;
  }
  writeLine("error in " + method + " " + pattern + " (" + requestId + "): " + cause + "\n");
}

} // namespace zqr::server::http
