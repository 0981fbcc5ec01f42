// The HTTP engine on the web: every transfer goes through the page's fetch (js_bridge.js), and
// its end comes back from the JavaScript event loop on the one thread there is (the native
// engine is libcurl on a network thread, core/runtime/http_engine.cpp).
#include <emscripten.h>

#include <cstdlib>
#include <map>
#include <string>

#include "runtime/http_engine.hpp"

namespace zqr::runtime {

struct HttpEngine::Impl {};

namespace {

// The transfers under way, reachable from zqr_http_finished (a plain function JavaScript calls).
struct Transfers {
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, HttpEngine::Done> pending;
};

Transfers& transfers() {
  static Transfers all;
  return all;
}

EM_JS(void, zqr_js_http_start, (double id, const char* method, const char* url, const char* headersJson,
                                const char* body, std::size_t bodyLength, int hasBody, int timeoutMs), {
  var headers = JSON.parse(UTF8ToString(headersJson));
  var payload = hasBody ? HEAPU8.slice(body, body + bodyLength) : undefined;
  zqrHttpStart(id, UTF8ToString(method), UTF8ToString(url), headers, payload, timeoutMs);
});

EM_JS(void, zqr_js_http_cancel, (double id), { zqrHttpCancel(id); });

std::string headersJson(const HttpRequest& request) {
  // A list of pairs: fetch takes it as it is, repeated names included.
  std::string out = "[";
  auto quote = [&out](const std::string& text) {
    out += '"';
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      if (static_cast<unsigned char>(c) < 0x20) continue;  // header values never hold controls
      out += c;
    }
    out += '"';
  };
  for (const auto& [name, value] : request.headers) {
    if (out.size() > 1) out += ',';
    out += '[';
    quote(name);
    out += ',';
    quote(value);
    out += ']';
  }
  return out + "]";
}

}  // namespace

HttpEngine::HttpEngine() : impl_(new Impl) {}
HttpEngine::~HttpEngine() { delete impl_; }

HttpEngine& HttpEngine::instance() {
  static HttpEngine engine;
  return engine;
}

std::uint64_t HttpEngine::submit(HttpRequest request, Done done) {
  const std::uint64_t id = transfers().nextId++;
  transfers().pending.emplace(id, std::move(done));
  zqr_js_http_start(static_cast<double>(id), request.method.c_str(), request.url.c_str(),
                    headersJson(request).c_str(), request.body.data(), request.body.size(), request.hasBody ? 1 : 0,
                    request.timeoutMs);
  return id;
}

void HttpEngine::cancel(std::uint64_t id) {
  if (transfers().pending.count(id)) zqr_js_http_cancel(static_cast<double>(id));
}

// Called by js_bridge.js once per transfer; takes over the two buffers it allocated.
extern "C" EMSCRIPTEN_KEEPALIVE void zqr_http_finished(double id, int failure, int status, char* contentType,
                                                       std::size_t contentTypeLength, char* body,
                                                       std::size_t bodyLength) {
  auto& pending = transfers().pending;
  HttpResponse response;
  response.failure = static_cast<FetchFailure>(failure);
  response.status = status;
  response.contentType.assign(contentType, contentTypeLength);
  response.body.assign(body, bodyLength);
  std::free(contentType);
  std::free(body);
  const auto found = pending.find(static_cast<std::uint64_t>(id));
  if (found == pending.end()) return;
  HttpEngine::Done done = std::move(found->second);
  pending.erase(found);
  done(std::move(response));
}

}  // namespace zqr::runtime
