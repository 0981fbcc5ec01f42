#pragma once
// Website icons for item lists, fetched by the service so that clients never contact the sites
// themselves: off unless the operator turns it on; the site's /favicon.ico over https, only from
// public addresses (the name is resolved first and the connection goes to the checked address),
// within strict limits on time, size and redirects; hits and misses are remembered for a day.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace zqr::server::icons {

struct Icon {
  std::string contentType;
  std::string bytes;
};

// A site name the service will look up: lower-case letters, digits, dots and hyphens, at least
// one dot, at most 253 characters, no empty label. Answers the lower-cased name.
std::optional<std::string> normalizeHost(const std::string &host);

// Whether a numeric address (IPv4 or IPv6 text) is a public unicast one: not loopback, private,
// link-local, shared (100.64/10), unique-local, multicast, documentation or unspecified.
bool isPublicAddress(const std::string &address);

struct IconSourceOptions {
  bool enabled = false;
  // Tests only: every icon is asked of this http origin (on loopback), which is then allowed.
  std::string testOrigin;
  std::chrono::milliseconds timeout{3000};
  std::size_t maxBytes = 100 * 1024;
  int maxRedirects = 2;
  std::size_t maxCached = 10000;
  std::chrono::hours keep{24};
};

class IconSource {
public:
  explicit IconSource(IconSourceOptions options) : options_(std::move(options)) {}
  bool enabled() const { return options_.enabled; }
  // The icon for a normalised host, or none (remembered as a miss).
  std::optional<Icon> icon(const std::string &host);

private:
  std::optional<Icon> fetch(const std::string &host);
  IconSourceOptions options_;
  std::mutex mutex_;
  struct Entry {
    std::optional<Icon> icon;
    std::chrono::steady_clock::time_point at;
  };
  std::map<std::string, Entry> cache_;
};

} // namespace zqr::server::icons
