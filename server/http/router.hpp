#pragma once
// Routes by method and path pattern ("/v1/vaults/{vaultId}/items"); one place that
// applies body limits, sign-in checks, idempotency, error bodies and the request log.
#include "http/context.hpp"
#include "http/errors.hpp"
#include "http/message.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zqr::server::http {

using Handler = std::function<void(Context &)>;

// Bodies of routes called without a session (sign-up, sign-in): small, so callers who
// have proved nothing cannot make the service read much.
inline constexpr std::size_t kOpenRouteBodyLimit = 16 * 1024;

struct RouteOptions {
  bool auth = true;        // needs a session
  std::size_t maxBody = 0; // larger bodies answer 413; 0: the JSON limit (open routes: kOpenRouteBodyLimit)
  // The caller's rights for this request, checked before an idempotent repeat is
  // answered from its stored answer: a right lost since the first attempt refuses the
  // repeat too. The handler checks again inside its transaction.
  Handler guard = nullptr;
};

// One row of the route table, as tests and documentation read it.
struct RouteInfo {
  std::string method;
  std::string pattern;
  bool auth;
  std::size_t maxBody;
};

class Router {
public:
  // `pattern` is relative to the API root "/api", e.g. "/v1/items/{itemId}".
  void add(const std::string &method, const std::string &pattern, Handler handler, RouteOptions options = {});

  // Handles one request: match, limits, sign-in check, idempotency, handler, log line.
  void dispatch(Services &services, const Request &req, Response &res) const;

  // The limit of signed-in JSON routes that declare none (a setting).
  void setJsonBodyLimit(std::size_t limit) { jsonBodyLimit_ = limit; }

  // The largest body any route accepts; the HTTP server refuses larger ones early.
  std::size_t largestBody() const;

  // Runs before the body is read: answers 413 when the declared Content-Length is over
  // the route's limit, 411 for a chunked body to any route but the one with the largest
  // limit, and 401 for a body larger than open routes take whose caller has no valid
  // session. True when it answered (the transport then closes the connection, the
  // unread body still on its way).
  bool refuseOversizedBody(Services &services, const Request &req, Response &res) const;

  std::vector<RouteInfo> table() const;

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
  std::size_t bodyLimit(const Route &route) const;
  bool refuseBeforeTheBody(const Request &req, Response &res, const Route &route, const HttpError &error) const;

  std::vector<Route> routes_;
  std::size_t jsonBodyLimit_ = 1024 * 1024;
};

// The answer for a failure the caller should hear about plainly: 503 `unavailable` with
// Retry-After while the database cannot be reached (or stays locked past its wait), 507
// `storage_full` when the disk is full. Nothing for any other failure (a plain 500).
inline constexpr int kUnavailableRetrySeconds = 5;
std::optional<HttpError> failureAnswer(const std::exception &e);

// Splits "/a/b/c" into {"a","b","c"}.
std::vector<std::string> splitPath(const std::string &path);

// How request log lines are written: "GET /api/v1/vaults 200 1.2ms id" (text), or one JSON
// object per line (json) with time, level, method, route, status, durationMs, requestId.
// Neither ever holds a body, a token or a filled-in path.
enum class LogFormat { Text, Json };
void setLogFormat(LogFormat format);

// Writes one log line to stderr: method, route pattern, status, duration, request id.
void logRequest(const std::string &method, const std::string &pattern, int status, double millis,
                const std::string &requestId);
// Writes the cause of a failed request to stderr, for the operator.
void logFailure(const std::string &method, const std::string &pattern, const std::string &requestId,
                const std::string &cause);

} // namespace zqr::server::http
