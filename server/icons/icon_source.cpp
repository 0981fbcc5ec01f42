/*
 * Fetches the favicon of a site for a caller and remembers the result. A lookup goes through icon,
 * which answers from the cache or calls fetch; fetch builds the address, and for each hop splits
 * it, resolves the name, checks the addresses and does one GET pinned to the first of them. A
 * redirect starts the same round again with the new address, so no hop escapes the checks. The
 * cache is the state shared between threads; the mutex guards it but is not held during network
 * work. Failures end as an empty result, which is cached like a hit.
 */
#include "icons/icon_source.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

namespace zqr::server::icons {
namespace {

// Status 0 means that no complete answer arrived, whatever the reason; fetch then gives up without
// looking at the other fields.
struct Fetched {
  long status = 0;
  std::string contentType;
  std::string location;
  std::string body;
  bool tooLarge = false;
};

// Points into the Fetched that get is filling, which must therefore outlive the transfer.
struct WriteState {
  std::string *body;
  std::size_t max;
  bool *tooLarge;
};

// libcurl calls this once per piece of the body, and a return value other than the piece's size
// makes it abort. With a limit of 102400 bytes and 100000 already held, a piece of 4000 ends the
// transfer and is not stored; a body of exactly the limit passes.
size_t onBody(char *data, size_t size, size_t count, void *user) {
  auto *state = static_cast<WriteState *>(user);
  const size_t n = size * count;
  if (state->body->size() + n > state->max) {
    *state->tooLarge = true;
    return 0; // ends the transfer
  }
  state->body->append(data, n);
  return n;
}

// The public addresses a name resolves to; none when any of them is not public, so that a name
// that mixes public and private answers cannot be used to reach inside.
std::vector<std::string> publicAddressesOf(const std::string &host) {
  addrinfo hints{};
  // One socket type, so that an address is not listed again for datagram and raw sockets. The
  // family stays unset, which asks for both IPv4 and IPv6.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return {};
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);
  std::vector<std::string> out;
  for (auto *a = found; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void *raw = a->ai_family == AF_INET ? static_cast<const void *>(&reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr)
                                              : static_cast<const void *>(&reinterpret_cast<sockaddr_in6 *>(a->ai_addr)->sin6_addr);
    if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || !inet_ntop(a->ai_family, raw, text, sizeof text)) continue;
    if (!isPublicAddress(text)) return {};
    out.emplace_back(text);
  }
  return out;
}

// One GET of `url`, connecting only to `pinned` (the checked address) when it is given; no
// redirects followed here: the caller checks each new address itself.
Fetched get(const std::string &url, const std::string &host, int port, const std::string &pinned,
            const IconSourceOptions &options, bool allowHttp) {
  Fetched out;
  CURL *curl = curl_easy_init();
  if (!curl) return out;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> owner(curl, curl_easy_cleanup);
  curl_slist *resolve = nullptr;
  // The entry has the form NAME:PORT:ADDRESS, with an IPv6 address in brackets because it contains
  // colons itself. libcurl then skips its own lookup; without this a second lookup could give an
  // address other than the one checked. The list must live until the transfer is over.
  if (!pinned.empty()) {
    const std::string entry = host + ":" + std::to_string(port) + ":" + (pinned.find(':') != std::string::npos ? "[" + pinned + "]" : pinned);
    resolve = curl_slist_append(resolve, entry.c_str());
    curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
  }
  WriteState state{&out.body, options.maxBytes, &out.tooLarge};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, allowHttp ? "http,https" : "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.timeout.count()));
  // Keeps libcurl from using signals for its timeouts, which would disturb a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Zentrovale-Vault-icons/1");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
  // Refuses a body whose declared length is over the limit before reading it; onBody covers
  // answers that declare none.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBytes));
  const CURLcode done = curl_easy_perform(curl);
  if (resolve) curl_slist_free_all(resolve);
  if (done != CURLE_OK) {
    out.status = 0;
    return out;
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  char *type = nullptr;
  // The text belongs to the curl handle and goes away with it, so it is copied; the same holds for
  // the redirect address.
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) out.contentType = type;
  char *location = nullptr;
  // libcurl gives the absolute address it would have gone to, so a relative Location header also
  // works as the next hop's URL.
  if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) out.location = location;
  return out;
}

// "https://NAME[:PORT]/PATH" split; none for anything else (other schemes, user info).
struct Target {
  std::string host;
  int port = 443;
};
std::optional<Target> httpsTarget(const std::string &url) {
  const std::string scheme = "https://";
  if (url.rfind(scheme, 0) != 0) return std::nullopt;
  const auto end = url.find_first_of("/?#", scheme.size());
  std::string authority = url.substr(scheme.size(), end == std::string::npos ? std::string::npos : end - scheme.size());
  if (authority.find('@') != std::string::npos) return std::nullopt;
  Target t;
  if (auto colon = authority.rfind(':'); colon != std::string::npos) {
    try {
      t.port = std::stoi(authority.substr(colon + 1));
    } catch (...) {
      return std::nullopt;
    }
    authority.resize(colon);
  }
  auto host = normalizeHost(authority);
  if (!host || t.port <= 0 || t.port > 65535) return std::nullopt;
  t.host = *host;
  return t;
}

} // namespace

std::optional<std::string> normalizeHost(const std::string &host) {
  if (host.empty() || host.size() > 253) return std::nullopt;
  std::string out;
  bool dot = false;
  // Starting as if a dot came before makes a leading dot count as an empty label, the same as two
  // dots in a row.
  char previous = '.';
  for (char c : host) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool ok = (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '-' || lower == '.';
    if (!ok || (lower == '.' && previous == '.')) return std::nullopt;
    dot = dot || lower == '.';
    out += lower;
    previous = lower;
  }
  if (!dot || out.back() == '.' || out.front() == '-') return std::nullopt;
  return out;
}

// Text that parses as neither IPv4 nor IPv6 is not public.
bool isPublicAddress(const std::string &address) {
  std::array<unsigned char, 16> b{};
  if (inet_pton(AF_INET, address.c_str(), b.data()) == 1) {
    const unsigned a0 = b[0], a1 = b[1];
    if (a0 == 0 || a0 == 10 || a0 == 127 || a0 >= 224) return false;           // this network, private, loopback, multicast and reserved
    // The mask keeps the top two bits: 64 to 127 give 64, while 128 gives 128 and is let through.
    if (a0 == 100 && (a1 & 0xC0) == 64) return false;                           // shared 100.64/10
    if (a0 == 169 && a1 == 254) return false;                                   // link-local
    if (a0 == 172 && (a1 & 0xF0) == 16) return false;                           // private 172.16/12
    if (a0 == 192 && a1 == 168) return false;                                   // private
    if (a0 == 192 && a1 == 0 && (b[2] == 0 || b[2] == 2)) return false;         // protocol assignments, documentation
    if (a0 == 198 && (a1 == 18 || a1 == 19 || (a1 == 51 && b[2] == 100))) return false; // benchmarking, documentation
    if (a0 == 203 && a1 == 0 && b[2] == 113) return false;                      // documentation
    return true;
  }
  if (inet_pton(AF_INET6, address.c_str(), b.data()) != 1) return false;
  const bool zeroPrefix = std::all_of(b.begin(), b.begin() + 10, [](unsigned char x) { return x == 0; });
  if (zeroPrefix && b[10] == 0xFF && b[11] == 0xFF) { // IPv4-mapped: judged as the IPv4 address
    char v4[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, b.data() + 12, v4, sizeof v4);
    return isPublicAddress(v4);
  }
  if (zeroPrefix) return false;                              // unspecified, loopback, IPv4-compatible
  if (b[0] == 0xFF) return false;                            // multicast
  if ((b[0] & 0xFE) == 0xFC) return false;                   // unique local fc00::/7
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return false;   // link-local fe80::/10
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0D && b[3] == 0xB8) return false; // documentation
  if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B) return false; // NAT64 could reach inside
  // First bytes 0x20 to 0x3F pass; ranges not named above are refused by default.
  return (b[0] & 0xE0) == 0x20;                              // global unicast 2000::/3
}

std::optional<Icon> IconSource::icon(const std::string &host) {
  if (!options_.enabled) return std::nullopt;
  // Taken before the fetch, so an entry's age counts from the start of its lookup.
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mutex_);
    if (auto it = cache_.find(host); it != cache_.end() && now - it->second.at < options_.keep) return it->second.icon;
  }
  // Runs without the lock, so a slow site does not hold up other lookups. Two callers missing the
  // same host at once both fetch it, and the later one to finish overwrites the entry.
  auto found = fetch(host);
  std::lock_guard lock(mutex_);
  if (cache_.size() >= options_.maxCached) {
    // Full: drop what is older than the keeping time, else start over.
    std::erase_if(cache_, [&](const auto &e) { return now - e.second.at >= options_.keep; });
    if (cache_.size() >= options_.maxCached) cache_.clear();
  }
  cache_[host] = {found, now};
  return found;
}

std::optional<Icon> IconSource::fetch(const std::string &host) {
  const bool test = !options_.testOrigin.empty();
  std::string url = test ? options_.testOrigin + "/" + host + "/favicon.ico" : "https://" + host + "/favicon.ico";
  // With maxRedirects at 2 this makes at most three GETs; a third redirect leaves the loop with no
  // icon. The timeout applies to each GET, not to the whole chain.
  for (int hop = 0; hop <= options_.maxRedirects; ++hop) {
    Fetched answer;
    if (test) {
      // The slash matters: without it an origin ending in port 80 would also match one ending in
      // port 8080.
      if (url.rfind(options_.testOrigin + "/", 0) != 0) return std::nullopt; // the configured source, nothing else
      answer = get(url, "", 0, "", options_, true);
    } else {
      const auto target = httpsTarget(url);
      if (!target) return std::nullopt;
      const auto addresses = publicAddressesOf(target->host);
      if (addresses.empty()) return std::nullopt;
      answer = get(url, target->host, target->port, addresses.front(), options_, false);
    }
    if (answer.tooLarge || answer.status == 0) return std::nullopt;
    // A 3xx answer without a location falls through and is refused below for not being 200.
    if (answer.status >= 300 && answer.status < 400 && !answer.location.empty()) {
      url = answer.location;
      continue;
    }
    if (answer.status != 200 || answer.body.empty() || answer.contentType.rfind("image/", 0) != 0) return std::nullopt;
    // Parameters are cut off before the SVG test, so "image/svg+xml; charset=utf-8" is caught too.
    std::string type = answer.contentType.substr(0, answer.contentType.find(';'));
    // SVG can carry script; the clients show pictures only.
    if (type == "image/svg+xml") return std::nullopt;
    return Icon{std::move(type), std::move(answer.body)};
  }
  return std::nullopt;
}

} // namespace zqr::server::icons
