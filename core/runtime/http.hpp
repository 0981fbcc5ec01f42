#pragma once
// HTTP over libcurl for the core thread. One network thread drives every transfer with
// curl_multi; each result is posted back to the executor of the coroutine that asked for it,
// so callers never see another thread.
#include <asio/awaitable.hpp>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zqr::runtime {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  bool hasBody = false;
  std::string body;
  // Limit on the wait for the response headers, in milliseconds; 0 means no limit.
  // The body of an answer that has started is read without a limit.
  int timeoutMs = 0;
};

enum class FetchFailure {
  none,     // an HTTP answer arrived (any status)
  network,  // no answer: refused, reset, name not found, TLS failure...
  timeout,  // no response headers within timeoutMs
  aborted,  // cancelled by the caller
};

struct HttpResponse {
  FetchFailure failure = FetchFailure::none;
  long status = 0;
  std::string contentType;
  std::string body;  // raw bytes
};

// The fetch function the API client sends through. Never throws for transport problems:
// they come back as `failure`. Tests and embedders may supply their own.
using FetchFn = std::function<asio::awaitable<HttpResponse>(HttpRequest)>;

// The default fetch: libcurl with the system's CA certificates, no cookies, no redirects.
asio::awaitable<HttpResponse> curlFetch(HttpRequest request);

// Starts libcurl and its network thread now (before other threads exist). Optional: the first
// fetch does it otherwise.
void startNetwork();

// "example.com" -> "example.com", "a b/c" -> "a%20b%2Fc" (RFC 3986 unreserved characters kept).
std::string urlEncode(std::string_view text);

}  // namespace zqr::runtime
