/*
 * Routes a page's command by name to the core, the opener, downloads, the clipboard, quick unlock
 * or the updater, and refuses unknown names. Replies go through done: directly for short work,
 * from the core's callback for zqr_core, and from a detached thread for quick unlock and updates.
 * Callers must therefore accept a reply on another thread, possibly after handle() has returned.
 */
#include "commands/host_commands.hpp"

#include <sodium.h>

#include <algorithm>
#include <span>
#include <thread>

#include "app_identity.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/error_object.hpp"
#include "commands/bio_commands.hpp"
#include "commands/update_commands.hpp"
#include "downloads/save_download.hpp"
#include "platform/url_policy.hpp"
#include "version.hpp"

namespace zqr::host {
namespace {
HostReply ok(nlohmann::json value) { return {true, std::move(value)}; }
HostReply fail(std::string text) { return {false, std::move(text)}; }
}  // namespace

void HostCommands::handle(HostRequest request, Done done) {
  const std::string& name = request.command;
  if (name == "zqr_core") {
    const auto& a = request.args;
    if (!a.is_object() || !a.contains("command") || !a["command"].is_string()) {
      done(HostReply{false, bridge::badArguments("zqr_core needs {command, args}.").error().toJson()});
      return;
    }
    // A missing "args" member becomes an empty object, so commands without arguments may omit it.
    core_.invoke(a["command"].get<std::string>(), a.value("args", nlohmann::json::object()),
                 [done = std::move(done)](bridge::Outcome o) { done(HostReply{o.ok, std::move(o.value)}); });
    return;
  }
  if (name == "plugin:app|version") return done(ok(productVersion()));
  if (name == "plugin:opener|open_url") {
    std::string url = request.args.is_object() && request.args.contains("url") && request.args["url"].is_string()
                          ? request.args["url"].get<std::string>()
                          : std::string();
    if (!isOpenableUrl(url)) return done(fail("Not allowed to open this address."));
    platform_.opener.open(url);
    return done(ok(nullptr));
  }
  if (name == "save_download") {
    // An absent body or file name stays nullopt, distinct from an empty one. The span borrows the
    // request's bytes for this call only.
    std::optional<std::span<const std::uint8_t>> body;
    if (request.raw) body = std::span<const std::uint8_t>(*request.raw);
    std::optional<std::string> header;
    if (auto it = request.headers.find("x-file-name"); it != request.headers.end()) header = it->second;
    auto saved = save_download(body, header, platform_.downloads, platform_.revealer);
    return done(saved.ok ? ok(saved.text) : fail(saved.text));
  }
  if (name == "clipboard_copy") {
    auto& a = request.args;
    if (!a.is_object() || !a.contains("text") || !a["text"].is_string()) return done(fail("clipboard_copy needs {text}."));
    int seconds = 0;
    // The cap is applied before the cast because converting a double too large for int is
    // undefined. 1e12 becomes 86400, while 0.5 truncates to 0 and schedules no clear.
    if (auto it = a.find("clearSeconds"); it != a.end() && it->is_number() && it->get<double>() > 0)
      seconds = static_cast<int>(std::min(it->get<double>(), 86400.0));
    // A reference, so the wipe below reaches the request's own buffer and not a copy.
    auto& text = a["text"].get_ref<std::string&>();
    platform_.clipboard.copy(text, seconds);
    sodium_memzero(text.data(), text.size());  // often a password: no copy outlives the request
    return done(ok(nullptr));
  }
  if (platform_.bio && platform_.bio->isCommand(name)) {
    // The thread takes over the request and callback. The name variable refers into that request,
    // so don't read it after this move.
    std::thread([bio = platform_.bio, request = std::move(request), done = std::move(done)]() mutable {
      HostReply reply{false, "failed: no answer"};
      try {
        auto [ok, value] = bio->run(request.command, request.args);
        reply = HostReply{ok, std::move(value)};
      } catch (...) {
        // A status query that throws still succeeds, reporting quick unlock as absent; other
        // commands keep the preset failure.
        if (request.command == "bio_status") reply = ok(nlohmann::json{{"available", false}, {"kind", "none"}});
      }
      done(std::move(reply));
    }).detach();
    return;
  }
  // If install_update() returns at all, its text is a failure, hence the unconditional fail().
  if (name == "install_update") {
    if (!platform_.updates) return done(fail("Automatic updates aren't set up in this build."));
    // On success the process is replaced by the new version and `done` never runs.
    std::thread([updates = platform_.updates, done = std::move(done)] { done(fail(updates->install_update())); }).detach();
    return;
  }
  // Quick unlock names also land here when no bio object was supplied.
  done(fail("Command " + name + " is not allowed."));
}

}  // namespace zqr::host
