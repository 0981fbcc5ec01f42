#pragma once
// The commands the page may call on the desktop host (its capability), independent of the
// webview: plugin:app|version, plugin:opener|open_url, save_download, install_update,
// clipboard_copy {text, clearSeconds}, quick unlock's bio_status, bio_save, bio_load and bio_remove
// (when the platform has them), and the core API as "zqr_core" {command, args}. Anything
// else is refused with an error string.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/clipboard_keeper.hpp"
#include "platform/platform.hpp"

namespace zqr::bridge {
class Dispatcher;
}

namespace zqr::host {

class BioCommands;
class UpdateCommands;

struct HostRequest {
  std::string command;
  nlohmann::json args;                       // the JSON argument (null when raw)
  std::optional<std::vector<std::uint8_t>> raw;  // a byte-array argument
  std::map<std::string, std::string> headers;    // option headers, names in lower case
};

// ok → value is the result; otherwise value is the rejection: an error string for host commands,
// the core's error object for zqr_core.
struct HostReply {
  bool ok = false;
  nlohmann::json value;
};

struct HostPlatform {
  UrlOpener& opener;
  DownloadsFolder& downloads;
  FileRevealer& revealer;
  ClipboardKeeper& clipboard;
  std::shared_ptr<BioCommands> bio;  // quick unlock's store; its commands are refused without it
  std::shared_ptr<const UpdateCommands> updates;  // install_update; without it, "not set up"
};

class HostCommands {
 public:
  using Done = std::function<void(HostReply)>;
  HostCommands(HostPlatform platform, bridge::Dispatcher& core) : platform_(platform), core_(core) {}

  // Host commands answer at once on the calling thread; zqr_core answers later, on the core
  // thread, and bio_* and install_update on a thread of their own while the system prompt is up
  // or the update downloads (the caller hops back to its own).
  void handle(HostRequest request, Done done);

 private:
  HostPlatform platform_;
  bridge::Dispatcher& core_;
};

}  // namespace zqr::host
