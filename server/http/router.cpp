#include "http/router.hpp"

#include "db/database.hpp"
#include "http/answer_encoding.hpp"
#include "http/auth.hpp"
#include "http/errors.hpp"
#include "http/idempotency.hpp"
#include "http/write_scope.hpp"

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace zqr::server::http {

namespace {
constexpr const char *kApiRoot = "/api";

void writeError(httplib::Response &res, const HttpError &e) {
  res.status = e.status();
  res.set_content(e.body().dump(), "application/json");
  for (const auto &[name, value] : e.headers()) res.set_header(name, value);
}

std::string apiPath(const std::string &path) {
  return path.rfind(kApiRoot, 0) == 0 ? path.substr(std::string(kApiRoot).size()) : path;
}

void writeInternalError(httplib::Response &res) {
  res.status = 500;
  res.set_content(errorBody("server_error", "Something went wrong on our side. Try again.").dump(), "application/json");
}
} // namespace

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

bool Router::refuseOversizedBody(const httplib::Request &req, httplib::Response &res) const {
  std::map<std::string, std::string> params;
  bool pathKnown = false;
  const Route *route = match(req.method, apiPath(req.path), params, pathKnown);
  if (!route) return false;
  if (!req.has_header("Content-Length")) {
    // A chunked body says its size only by arriving; the HTTP library would read it up to
    // the largest limit of any route before the route's own limit is checked. Only the
    // route with that largest limit (file uploads) takes one; the others want the length.
    if (!req.has_header("Transfer-Encoding") || bodyLimit(*route) >= largestBody()) return false;
    return refuseBeforeTheBody(req, res, *route,
                               HttpError(411, "length_required", "Send this request with a Content-Length."));
  }
  std::uint64_t declared = 0;
  try {
    declared = std::stoull(req.get_header_value("Content-Length"));
  } catch (const std::exception &) {
    return false; // the HTTP layer refuses it as malformed
  }
  // The route with the largest limit (file uploads) is left to the HTTP library, which
  // answers 413 past it after skipping the body, so the caller reads the refusal.
  if (declared <= bodyLimit(*route) || bodyLimit(*route) >= largestBody()) return false;
  return refuseBeforeTheBody(req, res, *route, HttpError(413, "too_large", "The request is too large."));
}

bool Router::refuseBeforeTheBody(const httplib::Request &req, httplib::Response &res, const Route &route,
                                 const HttpError &error) const {
  takeAcceptEncoding(req);
  writeError(res, error);
  // The unread body is still on its way: this connection cannot carry another request
  // (the HTTP library closes it and says so when the request asks for it).
  auto &headers = const_cast<httplib::Request &>(req).headers;
  headers.erase("Connection");
  headers.emplace("Connection", "close");
  logRequest(req.method, kApiRoot + route.pattern, error.status(), 0);
  return true;
}

const Router::Route *Router::match(const std::string &method, const std::string &path,
                                   std::map<std::string, std::string> &params, bool &pathKnown) const {
  auto parts = splitPath(path);
  pathKnown = false;
  for (const auto &route : routes_) {
    if (route.segments.size() != parts.size()) continue;
    std::map<std::string, std::string> found;
    bool ok = true;
    for (std::size_t i = 0; i < parts.size() && ok; ++i) {
      const auto &seg = route.segments[i];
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

void Router::install(httplib::Server &server, Services &services) const {
  auto handler = [this, &services](const httplib::Request &req, httplib::Response &res) {
    dispatch(services, req, res);
  };
  const std::string all = std::string(kApiRoot) + "/.*";
  server.Get(all, handler);
  server.Post(all, handler);
  server.Put(all, handler);
  server.Patch(all, handler);
  server.Delete(all, handler);
}

void Router::dispatch(Services &services, const httplib::Request &req, httplib::Response &res) const {
  auto started = std::chrono::steady_clock::now();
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
    if (req.body.size() > bodyLimit(*route))
      throw HttpError(413, "too_large", "The request is too large.");
    run(*route, ctx);
  } catch (const HttpError &e) {
    writeError(res, e);
  } catch (const std::exception &e) {
    // The cause goes to the operator's log; the caller learns only that it failed.
    std::fprintf(stderr, "error in %s %s: %s\n", req.method.c_str(), pattern.c_str(), e.what());
    writeInternalError(res);
  }
  encodeAnswer(ctx.acceptedEncodings(), res);
  double millis =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  logRequest(req.method, pattern, res.status, millis);
}

void Router::run(const Route &route, Context &ctx) const {
  if (!route.options.auth) {
    route.handler(ctx);
    return;
  }
  ctx.setPrincipal(authenticate(ctx));
  const auto &req = ctx.request();
  WriteScope scope(ctx, req.method, route.pattern);
  std::string key = req.get_header_value("Idempotency-Key");
  if (req.method == "GET" || key.empty()) {
    route.handler(ctx);
    return;
  }
  if (route.options.guard) route.options.guard(ctx);
  IdempotentCall call(ctx, key);
  if (call.replayed()) return;
  try {
    route.handler(ctx);
  } catch (const HttpError &e) {
    writeError(ctx.response(), e);
  }
  call.finish();
}

void logRequest(const std::string &method, const std::string &pattern, int status, double millis) {
  char line[512];
  int n = std::snprintf(line, sizeof line, "%s %s %d %.1fms\n", method.c_str(), pattern.c_str(), status, millis);
  if (n > 0) {
    // One write per line keeps lines from concurrent requests apart.
    ssize_t ignored = ::write(2, line, static_cast<std::size_t>(std::min<int>(n, sizeof line - 1)));
    (void)ignored;
  }
}

} // namespace zqr::server::http
