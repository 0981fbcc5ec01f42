#pragma once
// Routes by method and path pattern ("/v1/vaults/{vaultId}/items"); one place that
// applies body limits, sign-in checks, idempotency, error bodies and the request log.
#include "http/context.hpp"

#include <httplib.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace zqr::server::http {

using Handler = std::function<void(Context &)>;

// Bodies of ordinary JSON requests; file uploads declare their own limit.
inline constexpr std::size_t kJsonBodyLimit = 1024 * 1024;

struct RouteOptions {
  bool auth = true;                     // needs a session
  std::size_t maxBody = kJsonBodyLimit; // larger bodies answer 413
};

class Router {
public:
  // `pattern` is relative to the API root "/api", e.g. "/v1/items/{itemId}".
  void add(const std::string &method, const std::string &pattern, Handler handler, RouteOptions options = {});

  // Sends every request under the API root through this router.
  void install(httplib::Server &server, Services &services) const;

  // Handles one request (public for the in-process tests of the router itself).
  void dispatch(Services &services, const httplib::Request &req, httplib::Response &res) const;

  // The largest body any route accepts; the HTTP server refuses larger ones early.
  std::size_t largestBody() const;

private:
  struct Route {
    std::string method;
    std::string pattern;
    std::vector<std::string> segments;
    Handler handler;
    RouteOptions options;
  };
  const Route *match(const std::string &method, const std::string &path, std::map<std::string, std::string> &params,
                     bool &pathKnown) const;
  void run(const Route &route, Context &ctx) const;

  std::vector<Route> routes_;
};

// Splits "/a/b/c" into {"a","b","c"}.
std::vector<std::string> splitPath(const std::string &path);

// Writes one log line to stderr: method, route pattern, status, duration.
void logRequest(const std::string &method, const std::string &pattern, int status, double millis);

} // namespace zqr::server::http
