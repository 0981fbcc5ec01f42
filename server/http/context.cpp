#include "http/context.hpp"

#include "services.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string_view>

namespace zqr::server::http {

namespace {
bool isAddress(const std::string &text) {
  unsigned char buffer[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, text.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}
} // namespace

const std::string &Context::ip() const {
  if (ip_) return *ip_;
  const auto &trusted = services_.config.trustedProxies;
  auto isTrusted = [&](const std::string &a) { return std::find(trusted.begin(), trusted.end(), a) != trusted.end(); };
  std::string caller = req_.remote_addr;
  if (isTrusted(caller) && req_.has_header("X-Forwarded-For")) {
    // Each proxy appends the peer it saw; entries left of the first untrusted one could
    // have been written by the caller, so the walk stops there.
    std::string hops;
    for (std::size_t i = 0, n = req_.get_header_value_count("X-Forwarded-For"); i < n; ++i)
      hops += (hops.empty() ? "" : ",") + req_.get_header_value("X-Forwarded-For", i);
    std::string_view rest(hops);
    while (!rest.empty()) {
      auto comma = rest.rfind(',');
      std::string hop = trimmed(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
      if (!isAddress(hop)) break;
      caller = hop;
      if (!isTrusted(hop)) break;
    }
  }
  ip_ = std::move(caller);
  return *ip_;
}

std::optional<std::string> Context::query(const std::string &name) const {
  if (!req_.has_param(name)) return std::nullopt;
  return req_.get_param_value(name);
}

const Json &Context::body() {
  // When parsing throws, body_ stays empty and the next call fails in the same way.
  if (!body_) body_ = parseObject(req_.body);
  return *body_;
}

db::Connection &Context::db() {
  if (!conn_) conn_.emplace(services_.db.acquire());
  return **conn_;
}

void Context::json(int status, const Json &body) {
  res_.status = status;
  res_.set_content(body.dump(), "application/json");
}

void Context::jsonText(int status, std::string text) {
  res_.status = status;
  res_.set_content(std::move(text), "application/json");
}

void Context::streamJson(PieceWriter next, std::size_t expectedSize) {
  Encoding encoding = chooseEncoding(accepted_, expectedSize);
  res_.status = 200;
  res_.set_header("Vary", "Accept-Encoding");
  if (encoding != Encoding::Identity) res_.set_header("Content-Encoding", encodingName(encoding));
  std::shared_ptr<Compressor> compressor = makeCompressor(encoding, expectedSize);
  // A failing piece throws: the status has gone out already, so the transport ends the
  // connection early, the only way left to tell the caller the answer is incomplete.
  res_.stream("application/json", [next = std::move(next), compressor](std::string &out) {
    std::string piece;
    bool more = next(piece);
    if (!compressor) {
      out = std::move(piece);
    } else {
      // Each piece is flushed, so the caller can decode it while the next is made.
      compressor->write(piece, out, more);
      if (!more) compressor->finish(out);
    }
    return more;
  });
}

void Context::streamBytes(PieceWriter next, std::size_t size, const std::string &contentType) {
  res_.status = 200;
  // A failing or short piece throws: the length has gone out already, so the transport ends
  // the connection early rather than send a body shorter than it said.
  res_.stream(
      contentType,
      [next = std::move(next), left = size](std::string &out) mutable {
        bool more = left > 0 && next(out);
        if (out.size() > left) throw std::runtime_error("streamed answer longer than its length");
        left -= out.size();
        if (!more && left > 0) throw std::runtime_error("streamed answer shorter than its length");
        return more && left > 0;
      },
      size);
}

void Context::noContent() {
  res_.status = 204;
  res_.body.clear();
  res_.pieces = nullptr;
}

void Context::bytes(std::string data, const std::string &contentType) {
  res_.status = 200;
  res_.set_content(std::move(data), contentType);
}

} // namespace zqr::server::http
