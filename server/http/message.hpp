#pragma once
// One HTTP request as the service's handlers read it and one answer as they build it,
// independent of the transport that carries them. Header names compare without case.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zqr::server::http {

struct NameLess {
  bool operator()(std::string_view a, std::string_view b) const;
};

using Headers = std::multimap<std::string, std::string, NameLess>;
using Params = std::multimap<std::string, std::string>;

// The value of header `name` (its `index`th occurrence), or empty.
const std::string &headerValue(const Headers &headers, const std::string &name, std::size_t index = 0);

struct Request {
  std::string method;
  std::string target; // as sent: path and query
  std::string path;   // percent-decoded, without the query
  Params params;      // the query, decoded
  Headers headers;
  std::string body;
  std::string remote_addr;
  int remote_port = 0;

  bool has_header(const std::string &name) const { return headers.find(name) != headers.end(); }
  const std::string &get_header_value(const std::string &name, std::size_t index = 0) const {
    return headerValue(headers, name, index);
  }
  std::size_t get_header_value_count(const std::string &name) const { return headers.count(name); }
  bool has_param(const std::string &name) const { return params.find(name) != params.end(); }
  std::string get_param_value(const std::string &name) const;
};

// Produces the next piece of a streamed body into `out`; false once the body is complete
// (the last piece may come with it). Throwing ends the connection, since the status has
// gone out already.
using BodyPieces = std::function<bool(std::string &out)>;

struct Response {
  int status = -1; // -1: not answered yet
  Headers headers;
  std::string body;
  // A body made piece by piece after the handler returned: with a length when it is
  // known up front, else sent chunked.
  BodyPieces pieces;
  std::optional<std::size_t> piecesLength;

  bool has_header(const std::string &name) const { return headers.find(name) != headers.end(); }
  const std::string &get_header_value(const std::string &name, std::size_t index = 0) const {
    return headerValue(headers, name, index);
  }
  // Replaces every value of `name`.
  void set_header(const std::string &name, const std::string &value);
  void set_content(std::string content, const std::string &contentType);
  void stream(const std::string &contentType, BodyPieces next, std::optional<std::size_t> length = std::nullopt);
  bool streamed() const { return static_cast<bool>(pieces); }
};

// Splits a request target into its percent-decoded path and query parameters; false for
// a target that is not an absolute path.
bool parseTarget(std::string_view target, std::string &path, Params &params);

} // namespace zqr::server::http
