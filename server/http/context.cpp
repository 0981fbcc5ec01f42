/*
 * Fills a request's context on demand and writes its answer into the httplib response. The parsed
 * body and the database connection are made on first use and then kept, so later calls in the same
 * request share them. Most answers are complete when their method returns; a streamed one only
 * registers a callback, which makes the pieces later.
 */
#include "http/context.hpp"

#include "services.hpp"

#include <cstdio>

namespace zqr::server::http {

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
  // Set even for an uncompressed answer, because a cache must know that the choice depended on the
  // request header.
  res_.set_header("Vary", "Accept-Encoding");
  if (encoding != Encoding::Identity) res_.set_header("Content-Encoding", encodingName(encoding));
  // The compressor carries its state from one piece to the next and must outlive this call, so the
  // callback shares its ownership. A std::function also needs captures that can be copied.
  std::shared_ptr<Compressor> compressor = makeCompressor(encoding, expectedSize);
  res_.set_chunked_content_provider(
      "application/json", [next = std::move(next), compressor](std::size_t, httplib::DataSink &sink) {
        std::string piece, out;
        bool more = false;
        try {
          more = next(piece);
          if (!compressor) {
            out = std::move(piece);
          } else {
            // Each piece is flushed, so the caller can decode it while the next is made.
            compressor->write(piece, out, more);
            if (!more) compressor->finish(out);
          }
        } catch (const std::exception &e) {
          // The status has gone out already: ending the connection early is the only
          // way left to tell the caller the answer is incomplete.
          std::fprintf(stderr, "streamed answer failed: %s\n", e.what());
          return false;
        }
        if (!out.empty() && !sink.write(out.data(), out.size())) return false;
        if (!more) sink.done();
        return true;
      });
}

void Context::noContent() {
  res_.status = 204;
  res_.body.clear();
}

void Context::bytes(std::string data, const std::string &contentType) {
  res_.status = 200;
  res_.set_content(std::move(data), contentType.c_str());
}

} // namespace zqr::server::http
