#pragma once
// What a route handler works with: the request, its path parameters, the signed-in
// caller, one database connection for the whole request, and the answer being built.
#include "db/database.hpp"
#include "http/answer_encoding.hpp"
#include "http/json_fields.hpp"
#include "http/message.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace zqr::server {
struct Services;
}

namespace zqr::server::http {

// The signed-in caller of an authenticated route.
struct Principal {
  std::string accountId;
  std::string sessionId;
  std::string deviceId;
  std::string teamId;
};

class Context {
public:
  Context(Services &services, const Request &req, Response &res)
      : services_(services), req_(req), res_(res) {}

  Services &services() { return services_; }
  const Request &request() const { return req_; }
  Response &response() { return res_; }

  const std::string &param(const std::string &name) const { return params_.at(name); }
  std::map<std::string, std::string> &params() { return params_; }
  // The query parameter, if present.
  std::optional<std::string> query(const std::string &name) const;

  // The JSON object of the body (parsed once; errors become 400).
  const Json &body();
  const std::string &rawBody() const { return req_.body; }

  // The request's database connection, borrowed from the pool on first use.
  db::Connection &db();

  const Principal &principal() const { return *principal_; }
  bool signedIn() const { return principal_.has_value(); }
  void setPrincipal(Principal p) { principal_ = std::move(p); }

  // The caller's address, as budgets count it and the activity list records it: the
  // socket's peer, or, when the peer is a trusted proxy, the nearest address before it in
  // X-Forwarded-For that is not one.
  const std::string &ip() const;

  void json(int status, const Json &body);
  // A JSON answer already written as text.
  void jsonText(int status, std::string text);
  void noContent();
  void bytes(std::string data, const std::string &contentType);

  // Produces the next piece of a streamed answer into `out`; false once the answer is
  // complete. Runs after the handler has returned, on a request thread, so it must not
  // use this Context.
  using PieceWriter = std::function<bool(std::string &out)>;
  // Sends a 200 JSON answer in chunks as `next` writes it, compressed as the caller
  // accepts for an answer of about `expectedSize` bytes.
  void streamJson(PieceWriter next, std::size_t expectedSize);
  // Sends a 200 answer of exactly `size` bytes as `next` writes them, as they are.
  void streamBytes(PieceWriter next, std::size_t size, const std::string &contentType);

  // What the caller's Accept-Encoding allows (set by the router).
  void setAcceptedEncodings(AcceptedEncodings accepted) { accepted_ = accepted; }
  const AcceptedEncodings &acceptedEncodings() const { return accepted_; }

private:
  Services &services_;
  const Request &req_;
  Response &res_;
  std::map<std::string, std::string> params_;
  std::optional<Json> body_;
  std::optional<db::PooledConnection> conn_;
  std::optional<Principal> principal_;
  mutable std::optional<std::string> ip_;
  AcceptedEncodings accepted_;
};

} // namespace zqr::server::http
