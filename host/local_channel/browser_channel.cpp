/*
 * Serves a per-user line socket on which each line is a JSON message and each answer is one JSON
 * line. The handler set up in start parses the line, passes the message to the core, waits for the
 * outcome and serialises it. Message and answer text may be sensitive, so the input line and the
 * outcome are wiped after use. The core is held by reference and must outlive the channel.
 */
#include "local_channel/browser_channel.hpp"

#include <iostream>

#include "bridge/dispatcher.hpp"
#include "client/types.hpp"
#include "crypto/bytes.hpp"
#include "runtime/local_socket.hpp"

namespace zqr::host {
namespace {
using nlohmann::json;

std::string failureLine(const char* code, const std::string& text) {
  return json{{"ok", false}, {"code", code}, {"error", text}}.dump();
}
}  // namespace

BrowserChannel::BrowserChannel(bridge::Core& core, std::vector<std::string> pageOrigins, std::function<void()> showApp)
    : core_(core), pageOrigins_(std::move(pageOrigins)), showApp_(std::move(showApp)) {}

BrowserChannel::~BrowserChannel() {
  if (server_) server_->stop();  // before the core goes: no message is answered after
}

bool BrowserChannel::start() {
  try {
    auto path = runtime::browserChannelPath(true);
    server_ = std::make_unique<runtime::LineSocketServer>(
        path,
        [this](std::string& line) {
          // Parsing without exceptions gives a discarded value on bad input, which fails the
          // is_object test like an array or a number would.
          json message = json::parse(line, nullptr, false);
          crypto::wipeMemory(line.data(), line.size());
          if (!message.is_object()) return failureLine("bad_request", "Unreadable message.");
          // Read before the message is moved into the call below. The json default lets an "op" of
          // any type be compared without throwing.
          const bool showApp = message.value("op", json()) == "showApp";
          auto outcome =
              core_.invokeAndWait("extensionMessage", {{"message", std::move(message)}, {"pageOrigins", pageOrigins_}});
          if (!outcome.ok) return failureLine("error", outcome.value.value("message", std::string("The core failed.")));
          if (showApp && outcome.value.value("ok", false)) {
            if (showApp_) showApp_();
            // Tells the extension whether a callback was set, not whether the window really came
            // forward.
            outcome.value["shown"] = static_cast<bool>(showApp_);
          }
          std::string answer = outcome.value.dump();
          client::wipeJson(outcome.value);
          return answer;
        },
        failureLine("refused", "This channel serves only the user who runs Zentrovale Vault."));
    if (!server_->listen()) {
      // Copy the reason first; reset destroys the server that holds it.
      error_ = server_->error();
      server_.reset();
      return false;
    }
    server_->start();
    return true;
  } catch (const std::exception& e) {
    error_ = e.what();
    server_.reset();
    return false;
  }
}

// Returns a channel even when start failed; it then serves nothing.
std::unique_ptr<BrowserChannel> openBrowserChannel(bridge::Core& core, std::vector<std::string> pageOrigins,
                                                   std::function<void()> showApp) {
  auto channel = std::make_unique<BrowserChannel>(core, std::move(pageOrigins), std::move(showApp));
  if (!channel->start()) std::cerr << "Browser filling is not available: " << channel->error() << std::endl;
  return channel;
}

}  // namespace zqr::host
