#pragma once
// The browser extension's way into the running app: the per-user socket the native messaging
// host relays to, answering each message line with the core's `extensionMessage`.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zqr::bridge {
class Core;
}
namespace zqr::runtime {
class LineSocketServer;
}

namespace zqr::host {

class BrowserChannel {
 public:
  // `pageOrigins`: the addresses the app's own UI is served at (browser mode), which the
  // extension treats as vault pages.
  // `showApp`: brings the app's window forward (desktop), after the core accepted a paired
  // browser's "showApp".
  BrowserChannel(bridge::Core& core, std::vector<std::string> pageOrigins, std::function<void()> showApp);
  ~BrowserChannel();
  // Starts serving; false with the reason in error() (then the app runs on without it).
  bool start();
  const std::string& error() const { return error_; }

 private:
  bridge::Core& core_;
  std::vector<std::string> pageOrigins_;
  std::function<void()> showApp_;
  std::unique_ptr<runtime::LineSocketServer> server_;
  std::string error_;
};

// Serves the channel for the life of the returned object, telling stderr when it cannot.
std::unique_ptr<BrowserChannel> openBrowserChannel(bridge::Core& core, std::vector<std::string> pageOrigins = {},
                                                   std::function<void()> showApp = {});

}  // namespace zqr::host
