/*
 * Downloads over HTTP with libcurl, into a string or an open file descriptor, up to a byte limit.
 * Both public fetchers hand a Receiver to get, which checks the address, runs the request and
 * follows redirects itself, so each new target passes the same check. Each request begins with a
 * reset of the output, because the body of a redirect goes through the same receiver. The
 * receiver's flags tell get and its callers why a transfer was stopped.
 */
#include "updater/update_fetch.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <mutex>

namespace zqr::host {
namespace {

constexpr int kMaxRedirects = 5;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string urlPart(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || !value) return "";
  std::string out(value);
  curl_free(value);
  return out;
}

// localhost, ::1 or an IPv4 literal in 127.0.0.0/8 (not a name that merely starts with "127.").
bool isLoopbackHost(const std::string& host) {
  in_addr v4{};
  return host == "localhost" || host == "[::1]" ||
         (::inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127);
}

// Receives a body; `sink` returns false to stop the transfer (cap reached or write failed).
struct Receiver {
  std::function<bool(const char*, std::size_t)> sink;
  // Static because libcurl calls a plain function and passes the object as `self`. Returning fewer
  // bytes than were offered makes libcurl abort the transfer with an error.
  static std::size_t write(char* data, std::size_t size, std::size_t count, void* self) {
    auto* r = static_cast<Receiver*>(self);
    return r->sink(data, size * count) ? size * count : 0;
  }
};

// GET with manual redirects (each target checked). `begin` is called before each attempt's body.
void get(const std::string& firstUrl, Receiver& receiver, const std::function<void()>& begin, bool& tooLarge) {
  static std::once_flag init;
  // Global setup runs once, before the first handle exists, even when several threads fetch at the
  // same time.
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::string url = firstUrl;
  for (int hop = 0;; ++hop) {
    if (!isAllowedUpdateUrl(url)) throw FetchError("The update address must use https.");
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw FetchError("The update could not be fetched.");
    begin();
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    // libcurl must not follow redirects by itself, or a target would be requested without passing
    // isAllowedUpdateUrl.
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 20L);
    // A stalled transfer ends after a minute below 1 KiB/s, however large the archive.
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1024L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "ZentrovaleVault-Updater");
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Receiver::write);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &receiver);
    CURLcode rc = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK) {
      // A stop by the receiver reaches this point as an ordinary libcurl error, so the flag is
      // needed to report the size limit instead of a network failure.
      if (tooLarge) throw FetchError("The update is larger than allowed.");
      throw FetchError(std::string("The update server could not be reached (") +
                       (errorText[0] ? errorText : curl_easy_strerror(rc)) + ").");
    }
    if (status >= 300 && status < 400) {
      char* next = nullptr;
      curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &next);
      if (!next) throw FetchError("", status);
      // `hop` starts at 0, so the fifth redirect answer, at hop 4, ends the fetch.
      if (hop + 1 >= kMaxRedirects) throw FetchError("The update server redirected too often.");
      // `next` belongs to the handle, which is destroyed when this pass ends, so the address is
      // copied first.
      url = next;
      continue;
    }
    // The body of an error answer has already gone to the receiver by now, so output counts only
    // when get returns normally.
    if (status < 200 || status >= 300) throw FetchError("", status);
    return;
  }
}

}  // namespace

bool isAllowedUpdateUrl(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  // With no flags set, libcurl guesses no scheme, and an address without one is refused.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  std::string scheme = lower(urlPart(parsed.get(), CURLUPART_SCHEME));
  std::string host = lower(urlPart(parsed.get(), CURLUPART_HOST));
  if (host.empty() || !urlPart(parsed.get(), CURLUPART_USER).empty()) return false;
  return scheme == "https" || (scheme == "http" && isLoopbackHost(host));
}

std::string fetchText(const std::string& url, std::size_t maxBytes) {
  std::string body;
  bool tooLarge = false;
  Receiver receiver{[&](const char* data, std::size_t n) {
    // Exactly maxBytes still fits: with a limit of 100 and 90 stored, 10 more pass and 11 do not.
    // The assignment sets the flag and its negation returns false.
    if (body.size() + n > maxBytes) return !(tooLarge = true);
    body.append(data, n);
    return true;
  }};
  get(url, receiver, [&] { body.clear(); }, tooLarge);
  return body;
}

// The descriptor stays open and belongs to the caller. It must be writable and seekable, because
// each request truncates and rewinds it.
void fetchToFile(const std::string& url, int fd, std::size_t maxBytes) {
  std::size_t written = 0;
  bool tooLarge = false;
  bool writeFailed = false;
  Receiver receiver{[&](const char* data, std::size_t n) {
    if (written + n > maxBytes) return !(tooLarge = true);
    // write may accept only part of the data or be interrupted by a signal, so the loop continues
    // from `done`.
    for (std::size_t done = 0; done < n;) {
      ssize_t w = ::write(fd, data + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return !(writeFailed = true);
      done += static_cast<std::size_t>(w);
    }
    written += n;
    return true;
  }};
  auto begin = [&] {
    written = 0;
    // ftruncate does not move the file offset; without the seek, a new body would start after a
    // gap. A failure here can't stop the request, so it is reported after get returns.
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) writeFailed = true;
  };
  try {
    get(url, receiver, begin, tooLarge);
  } catch (const FetchError&) {
    // A failed write also surfaces as a libcurl error, so the disk message replaces the misleading
    // network one.
    if (writeFailed) throw FetchError("The update could not be saved to disk.");
    throw;
  }
  if (writeFailed) throw FetchError("The update could not be saved to disk.");
}

}  // namespace zqr::host
