#pragma once
// Browser mode: the same core and the same assets over loopback HTTP, for people without a display
// and for the end-to-end tests. Commands: POST /_zqr/core {command, args} → {ok, value}; events:
// GET /_zqr/events (server-sent events). Every request must name this server's own address in
// Host (no DNS rebinding), may only come from its own Origin, and /_zqr/ needs the per-launch
// token in the X-Zqr-Token header. Host-only commands do not exist here, as in a plain browser.
#include <memory>
#include <string>

#include "assets/asset_table.hpp"

namespace zqr::bridge {
class Core;
}

namespace zqr::host {

struct BrowserModeOptions {
  std::string listenHost = "127.0.0.1";  // loopback only
  int port = 0;                          // 0: any free port
  std::string serviceOrigin;             // for the content security policy
  std::string token;                     // empty: a fresh random one
};

class BrowserModeServer {
 public:
  BrowserModeServer(bridge::Core& core, const AssetTable& assets, BrowserModeOptions options);
  ~BrowserModeServer();

  // Binds; returns false with error() set when it cannot.
  bool bind();
  // Serves until stop(); blocks the calling thread.
  void run();
  void stop();

  int port() const;
  // http://127.0.0.1:PORT/#token=… — the one place the token is shown.
  std::string address() const;
  const std::string& error() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

bool isLoopbackHost(const std::string& host);

}  // namespace zqr::host
