/*
 * Sends requests to the service and turns the answers into JSON, text, bytes or an `ApiError`.
 * `req` and `reqText` keep the client alive and pass through `sendText`, while `bin` and
 * `siteIcon` build their own requests. They share `session`: a request refused with 401 may renew
 * it through `refresh`, which runs a single renewal for concurrent callers, and is then repeated
 * at most once. The client must be owned by a shared_ptr, because its coroutines call
 * `shared_from_this`.
 */
#include "api/api_client.hpp"

#include <asio/this_coro.hpp>

#include "api/service_address.hpp"
#include "api/wire_json.hpp"
#include "crypto/encoding.hpp"
#include "crypto/ids.hpp"

namespace zqr::api {
namespace {

bool isSuccess(long status) { return status >= 200 && status < 300; }

Json parseBody(const std::string& text) {
  if (text.empty()) return Json::object();
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  // Not JSON (an HTML error page, say) counts as an empty body. Two returns, not `?:`: the
  // conditional operator would copy the whole tree (a full sync's answer is megabytes).
  if (parsed.is_discarded()) return Json::object();
  return parsed;
}

// A code that is not a string is kept as its JSON text, so 42 becomes "42"; a missing or null code
// becomes "error".
std::string errorCode(const Json& body) {
  if (body.is_object()) {
    auto it = body.find("code");
    if (it != body.end() && it->is_string()) return it->get<std::string>();
    if (it != body.end() && !it->is_null()) return it->dump();
  }
  return "error";
}

// `detail` wins over `title`, and empty strings are passed over: an empty detail with the title
// "Not found" gives "Not found".
std::string errorMessage(const Json& body) {
  if (body.is_object()) {
    for (const char* key : {"detail", "title"}) {
      auto it = body.find(key);
      if (it != body.end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
    }
  }
  return "Request failed";
}

// An array or plain value as body is replaced by an empty object, which yields the code "error"
// and the message "Request failed".
ApiError errorFrom(long status, Json body) {
  Json errorBody = body.is_object() ? std::move(body) : Json::object();
  return ApiError(static_cast<int>(status), errorCode(errorBody), errorMessage(errorBody), errorBody);
}

// The access token a request goes out with, kept to tell later whether the session was renewed
// while the request was on its way.
crypto::SecretString tokenOf(const std::optional<Session>& session) {
  return session ? crypto::SecretString(session->accessToken.view()) : crypto::SecretString();
}

// Renews the session for a request refused as expired, unless another request already renewed it
// since this one was sent: then the repeat just uses the new token. Renewing again would spend
// the rotated refresh token a second time, which the service treats as theft and ends the session.
Task<bool> renewFor(ApiClient& api, const crypto::SecretString& sentWith) {
  // Example: two requests leave with token A and both are refused. The first renews to B; the
  // second then finds B differs from its A and repeats without renewing. If the session is gone,
  // `refresh` returns false.
  if (api.session && api.session->accessToken.view() != sentWith.view()) co_return true;
  co_return co_await api.refresh();
}
}  // namespace

// Both tokens must be strings or there is no session; the expiry time is optional.
std::optional<Session> Session::fromJson(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  auto access = j.find("accessToken");
  auto refresh = j.find("refreshToken");
  if (access == j.end() || !access->is_string() || refresh == j.end() || !refresh->is_string()) return std::nullopt;
  Session s;
  s.accessToken = SecretString(access->get_ref<const std::string&>());
  s.refreshToken = SecretString(refresh->get_ref<const std::string&>());
  if (auto at = j.find("accessExpiresAt"); at != j.end() && at->is_string()) s.accessExpiresAt = at->get<std::string>();
  return s;
}

// Trailing slashes are dropped because `baseRequest` simply joins base and path, and the paths
// used here start with a slash.
ApiClient::ApiClient(std::string baseUrl, runtime::FetchFn fetch) : base(std::move(baseUrl)), fetchImpl(std::move(fetch)) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (!fetchImpl) fetchImpl = runtime::curlFetch;
}

runtime::HttpRequest ApiClient::baseRequest(const std::string& method, const std::string& path) const {
  runtime::HttpRequest rq;
  rq.method = method;
  rq.url = base + path;
  return rq;
}

// Runs before a request is built, so neither token nor body leaves for a refused address. Status 0
// marks errors raised without an HTTP answer.
void ApiClient::requireSafeAddress() const {
  if (auto refusal = insecureServiceAddress(base)) throw ApiError(0, "insecure_address", *refusal);
}

void ApiClient::loseSession() {
  // Only the request that actually ended the session reports it: concurrent requests that
  // shared the failed renewal find the session already gone.
  if (!session) return;
  // Cleared before the callback, so the callback already sees no session and a nested call returns
  // early.
  session.reset();
  if (onSessionLost) onSessionLost();
}

Task<Json> ApiClient::req(std::string method, std::string path, std::optional<Json> body, ReqOptions opts) {
  auto self = shared_from_this();
  co_return co_await send(std::move(method), std::move(path), std::move(body), std::move(opts));
}

Task<std::optional<std::string>> ApiClient::reqText(std::string method, std::string path, ReqOptions opts) {
  auto self = shared_from_this();
  co_return co_await sendText(std::move(method), std::move(path), std::nullopt, std::move(opts));
}

// Takes no reference of its own to the client; `req` and the renewal task hold one while this
// runs.
Task<Json> ApiClient::send(std::string method, std::string path, std::optional<Json> body, ReqOptions opts) {
  auto text = co_await sendText(std::move(method), std::move(path), std::move(body), std::move(opts));
  // A 204 gives a null value, whereas an empty body with another success status gives an empty
  // object.
  if (!text) co_return Json();
  co_return parseBody(*text);
}

Task<std::optional<std::string>> ApiClient::sendText(std::string method, std::string path, std::optional<Json> body,
                                                     ReqOptions opts) {
  requireSafeAddress();
  // Being offline stops only authenticated requests that have no session; with a session the
  // request is still tried.
  if (opts.auth && offline && !session) throw ApiError(0, "offline", kOfflineMessage);
  auto rq = baseRequest(method, path);
  rq.headers.emplace_back("Content-Type", "application/json");
  if (opts.auth && session) rq.headers.emplace_back("Authorization", "Bearer " + std::string(session->accessToken.view()));
  // A key given in `opts` also goes out with the repeat after a renewal, since the repeat copies
  // `opts`.
  if (opts.auth && method != "GET") rq.headers.emplace_back("Idempotency-Key", opts.idem ? *opts.idem : crypto::newIdempotencyKey());
  if (body) {
    rq.hasBody = true;
    // Serialized from `body` without consuming it, because a repeat after renewal needs it again.
    rq.body = wireText(*body);
  }
  rq.timeoutMs = opts.timeoutMs;

  const auto sentWith = tokenOf(session);
  auto response = co_await fetchImpl(std::move(rq));
  if (response.failure == runtime::FetchFailure::timeout) throw ApiError(0, "timeout", kTimeoutMessage);
  if (response.failure != runtime::FetchFailure::none) throw ApiError(0, "network", kNetworkMessage);
  // Must come before the general success test, which also accepts 204 and would return an empty
  // string instead of nullopt.
  if (response.status == 204) co_return std::nullopt;
  if (isSuccess(response.status)) co_return std::move(response.body);

  Json parsed = parseBody(response.body);

  std::string code = errorCode(parsed);
  // Only these two codes point to the session. A 401 with another code is thrown as it is and
  // leaves the session alone.
  if (response.status == 401 && opts.auth && opts.retry && (code == "token_expired" || code == "unauthorized") &&
      session) {
    if (co_await renewFor(*this, sentWith)) {
      ReqOptions again = opts;
      // Limits the exchange to one repeat: a second 401 is thrown instead of renewing again.
      again.retry = false;
      co_return co_await sendText(std::move(method), std::move(path), std::move(body), std::move(again));
    }
    // After this the original 401 is still thrown to the caller.
    loseSession();
  }
  throw errorFrom(response.status, std::move(parsed));
}

Task<bool> ApiClient::refresh() {
  if (!session) co_return false;
  if (!refreshing_) {
    auto self = shared_from_this();
    auto ex = co_await asio::this_coro::executor;
    refreshing_ = runtime::Shared<bool>::start(ex, [self]() -> Task<bool> {
      // Stays false if the request throws, the answer holds no usable session or the session was
      // cleared meanwhile. Waiting callers thus get false for a failed request, not an exception.
      bool renewed = false;
      try {
        Json body = {{"refreshToken", std::string(self->session->refreshToken.view())}};
        // `auth` must be false here: a 401 to an authenticated request would call `refresh` again,
        // which would wait for this very renewal.
        Json answer = co_await self->send("POST", "/v1/auth/refresh", std::move(body), ReqOptions{.auth = false});
        auto next = answer.is_object() && answer.contains("session") ? Session::fromJson(answer["session"]) : std::nullopt;
        // A lock during the renewal cleared the session: do not bring it back.
        if (next && self->session) {
          self->session = std::move(*next);
          if (self->onRefresh) self->onRefresh(*self->session);
          renewed = true;
        }
      } catch (...) {
      }
      // Lets the next expiry start a new renewal; otherwise later callers would be handed this
      // finished result.
      self->refreshing_ = {};
      co_return renewed;
    });
  }
  // A local copy, because the renewal clears the member while callers are still waiting on it.
  auto pending = refreshing_;
  co_return co_await pending.wait();
}

Task<BinResult> ApiClient::bin(std::string method, std::string path, std::optional<std::string> bytes, Headers extra,
                               bool allowRenewal) {
  auto self = shared_from_this();
  requireSafeAddress();
  if (offline && !session) throw ApiError(0, "offline", kOfflineMessage);
  auto rq = baseRequest(method, path);
  // Copied, not moved, since the repeat passes `extra` on again.
  rq.headers = extra;
  if (session) rq.headers.emplace_back("Authorization", "Bearer " + std::string(session->accessToken.view()));
  if (bytes) {
    rq.headers.emplace_back("Content-Type", "text/plain");
    rq.hasBody = true;
    // Bytes travel as base64 text, matching the text/plain type above.
    rq.body = crypto::toBase64(crypto::textBytes(*bytes));
  }
  const auto sentWith = tokenOf(session);
  auto response = co_await fetchImpl(std::move(rq));
  if (response.failure != runtime::FetchFailure::none) throw ApiError(0, "network", kNetworkMessage);

  // A success of any other content type is parsed as JSON and returned in `body`.
  if (isSuccess(response.status) && response.contentType.find("octet-stream") != std::string::npos) {
    co_return BinResult{.isBytes = true, .bytes = std::move(response.body)};
  }
  Json parsed = parseBody(response.body);
  if (isSuccess(response.status)) co_return BinResult{.body = std::move(parsed)};
  if (response.status == 401 && session && allowRenewal) {
    // Any 401 qualifies here; a failed renewal leaves the session to the next JSON request.
    if (co_await renewFor(*this, sentWith)) {
      co_return co_await bin(std::move(method), std::move(path), std::move(bytes), std::move(extra), false);
    }
  }
  if (response.status == 418) throw ApiError(418, "blocked", kBlockedMessage, parsed.is_object() ? parsed : Json::object());
  throw errorFrom(response.status, std::move(parsed));
}

// An icon is optional, so a refused address, a failed fetch, an error status or a non-image answer
// gives nullopt, not an `ApiError`.
Task<std::optional<SiteIcon>> ApiClient::siteIcon(std::string host, bool allowRenewal) {
  auto self = shared_from_this();
  if (insecureServiceAddress(base)) co_return std::nullopt;
  auto rq = baseRequest("GET", "/v1/icons/" + runtime::urlEncode(host));
  if (session) rq.headers.emplace_back("Authorization", "Bearer " + std::string(session->accessToken.view()));
  const auto sentWith = tokenOf(session);
  auto response = co_await fetchImpl(std::move(rq));
  if (response.failure != runtime::FetchFailure::none) co_return std::nullopt;
  if (response.status == 401 && session && allowRenewal) {
    if (co_await renewFor(*this, sentWith)) co_return co_await siteIcon(std::move(host), false);
    co_return std::nullopt;
  }
  // `rfind` with position 0 tests the prefix only: "image/png" passes, "text/html" does not.
  if (!isSuccess(response.status) || response.contentType.rfind("image/", 0) != 0) co_return std::nullopt;
  co_return SiteIcon{.contentType = std::move(response.contentType), .bytes = std::move(response.body)};
}

}  // namespace zqr::api
