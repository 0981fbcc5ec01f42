/*
 * Drives the desktop host's command layer with fakes in place of the platform.
 * HostCommands::handle() takes a command name, JSON arguments, an optional raw body and headers,
 * and answers through a callback with ok and a value: a text when the host refuses, an error
 * object when the core does. Core commands go to the dispatcher of a real Core, and clipboard
 * copies to a ClipboardKeeper whose timers the test fires by hand. Menu events and command-line
 * options are plain functions, tested without the fixture.
 */
#include <gtest/gtest.h>

#include <future>
#include <map>

#include "bridge/dispatcher.hpp"
#include "commands/host_commands.hpp"
#include "commands/menu_dispatch.hpp"
#include "commands/update_commands.hpp"
#include "options.hpp"
#include "temp_dir.hpp"
#include "version.hpp"

using namespace zqr::host;
using nlohmann::json;

namespace {
// Platform fakes: the desktop's opener, Downloads folder and file manager.
struct RecordingOpener : UrlOpener {
  std::vector<std::string> opened;
  void open(const std::string& url) override { opened.push_back(url); }
};
struct TempDownloads : DownloadsFolder {
  std::filesystem::path dir;
  std::optional<std::filesystem::path> locate() override { return dir; }
};
struct NoReveal : FileRevealer {
  void reveal(const std::filesystem::path&) override {}
};
// The system clipboard (readable or not) and the main loop's timers, driven by the test.
struct FakeClipboard : TextClipboard {
  std::string text;
  bool readable = true;
  std::vector<std::string> writes;
  void setText(const std::string& t) override {
    text = t;
    writes.push_back(t);
  }
  // Answers before returning, with nothing when the clipboard can't be read.
  void readText(std::function<void(std::optional<std::string>)> done) override {
    done(readable ? std::optional<std::string>(text) : std::nullopt);
  }
};
struct ManualTimers : MainLoopTimers {
  // Maps a handle to its delay in seconds and its callback. Handles start at 1, as next is raised
  // before use.
  std::map<std::uint64_t, std::pair<int, std::function<void()>>> pending;
  std::uint64_t next = 0;
  std::uint64_t after(int seconds, std::function<void()> fire) override {
    pending[++next] = {seconds, std::move(fire)};
    return next;
  }
  void cancel(std::uint64_t handle) override { pending.erase(handle); }
  void fireAll() {
    // Moved out first, so a callback that sets or cancels a timer changes the fresh map and not
    // the one being walked. clear() makes sure the moved-from map is empty.
    auto due = std::move(pending);
    pending.clear();
    for (auto& [handle, timer] : due) timer.second();
  }
};

class HostCommandsTest : public ::testing::Test {
 protected:
  TempDir tmp;
  RecordingOpener opener;
  TempDownloads downloads;
  NoReveal revealer;
  FakeClipboard board;
  ManualTimers timers;
  // Built on board and timers and handed to commands below, so the order of these members matters.
  ClipboardKeeper clipboard{board, timers};
  zqr::bridge::Core core{zqr::bridge::CoreConfig{}};
  HostCommands commands{HostPlatform{opener, downloads, revealer, clipboard}, core.dispatcher()};

  // Turns the callback into a return value by waiting on a future, so a reply from another thread
  // works too. There is no time limit: a command that doesn't answer hangs the test.
  HostReply call(HostRequest request) {
    std::promise<HostReply> p;
    commands.handle(std::move(request), [&](HostReply r) { p.set_value(std::move(r)); });
    return p.get_future().get();
  }
};
}  // namespace

TEST_F(HostCommandsTest, OpensOnlyWebAndMailAddresses) {
  struct Case {
    json args;
    bool opens;
  };
  // Accepted addresses are http, https or mailto, in capitals too. A missing host, a space or a
  // line break refuses even an https one, and so do arguments without a string url.
  const Case cases[] = {
      {{{"url", "https://example.com/a?b#c"}}, true},
      {{{"url", "http://example.com"}}, true},
      {{{"url", "mailto:ann@example.com"}}, true},
      {{{"url", "HTTPS://EXAMPLE.COM"}}, true},
      {{{"url", "tel:+4912345"}}, false},
      {{{"url", "file:///etc/passwd"}}, false},
      {{{"url", "javascript:alert(1)"}}, false},
      {{{"url", "zqr://app/index.html"}}, false},
      {{{"url", "https://"}}, false},
      {{{"url", "https://example.com/a b"}}, false},
      {{{"url", "https://example.com/\n--flag"}}, false},
      {{{"url", " https://example.com"}}, false},
      {{{"url", 5}}, false},
      {json::object(), false},
      {nullptr, false},
  };
  for (const auto& c : cases) {
    // Emptied so that the count below belongs to this case alone.
    opener.opened.clear();
    auto r = call({"plugin:opener|open_url", c.args, std::nullopt, {}});
    EXPECT_EQ(r.ok, c.opens) << c.args.dump();
    EXPECT_EQ(opener.opened.size(), c.opens ? 1u : 0u) << c.args.dump();
    if (c.opens) {
      EXPECT_EQ(r.value, nullptr);
    } else {
      EXPECT_TRUE(r.value.is_string());
    }
  }
}

TEST_F(HostCommandsTest, AnswersTheVersionAndRefusesCommandsOutsideTheCapability) {
  auto v = call({"plugin:app|version", nullptr, std::nullopt, {}});
  EXPECT_TRUE(v.ok);
  EXPECT_EQ(v.value, zqr::productVersion());
  for (const char* name : {"plugin:fs|read_file", "plugin:shell|execute", "", "updater|install"}) {
    auto r = call({name, nullptr, std::nullopt, {}});
    EXPECT_FALSE(r.ok) << name;
    EXPECT_TRUE(r.value.is_string()) << name;
  }
  // The fixture passes no UpdateCommands, so the reply only says that updates aren't set up.
  auto update = call({"install_update", nullptr, std::nullopt, {}});
  EXPECT_EQ(update.value, "Automatic updates aren't set up in this build.");
}

TEST_F(HostCommandsTest, InstallUpdateAnswersWithTheUpdatersFailureText) {
  // The key is refused, so the reply is that text, and the relaunch callback fails the test if it
  // is called.
  auto updates = std::make_shared<const UpdateCommands>(
      UpdaterSettings{.manifestUrl = "http://127.0.0.1:1/download/latest.json", .publicKey = "bm90IGEga2V5",
                      .currentVersion = "0.1.0"},
      [](const std::filesystem::path&) { ADD_FAILURE() << "nothing to relaunch"; });
  // The null fills the quick-unlock slot that comes before the updater.
  HostCommands withUpdates{HostPlatform{opener, downloads, revealer, clipboard, nullptr, updates}, core.dispatcher()};
  std::promise<HostReply> p;
  withUpdates.handle({"install_update", nullptr, std::nullopt, {}}, [&](HostReply r) { p.set_value(std::move(r)); });
  auto reply = p.get_future().get();
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "The updater's public key is not valid.");
}

TEST_F(HostCommandsTest, SavesRawBytesAndRefusesJson) {
  downloads.dir = tmp.path();
  // The file name travels percent-encoded in a header and the bytes as the raw body; the encoded
  // name has to reach the disk as UTF-8.
  auto saved = call({"save_download", nullptr, std::vector<std::uint8_t>{1, 2}, {{"x-file-name", "r%C3%A9sum%C3%A9.pdf"}}});
  ASSERT_TRUE(saved.ok) << saved.value.dump();
  EXPECT_EQ(saved.value, (tmp.path() / "r\xC3\xA9sum\xC3\xA9.pdf").string());
  // Bytes inside JSON don't count as a raw body, so the save has nothing to write and fails.
  auto json = call({"save_download", {{"bytes", "AQI="}}, std::nullopt, {{"x-file-name", "a.txt"}}});
  EXPECT_FALSE(json.ok);
  EXPECT_EQ(json.value, "The file could not be saved.");
}

TEST_F(HostCommandsTest, RunsCoreCommandsAndPassesTheirErrorObjects) {
  auto ok = call({"zqr_core", {{"command", "version"}, {"args", json::object()}}, std::nullopt, {}});
  ASSERT_TRUE(ok.ok);
  EXPECT_EQ(ok.value["version"], zqr::productVersion());
  // The args are left out here, yet the error is about the unknown name. Without a command it is
  // bad_arguments.
  auto unknown = call({"zqr_core", {{"command", "nope"}}, std::nullopt, {}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value["code"], "unknown_command");
  auto malformed = call({"zqr_core", {{"args", 1}}, std::nullopt, {}});
  EXPECT_EQ(malformed.value["code"], "bad_arguments");
}

TEST(MenuDispatch, EmitsPageCommandsAndLeavesPredefinedItemsAlone) {
  std::vector<std::pair<std::string, json>> emitted;
  auto emit = [&](const std::string& e, const nlohmann::ordered_json& p) { emitted.emplace_back(e, p); };
  int checks = 0;
  auto check = [&] { ++checks; };
  for (const char* id : {"new", "quick", "lock", "settings", "generator", "sidebar"}) {
    EXPECT_TRUE(handle_menu_event(id, emit, check));
  }
  // Ids match exactly, so "Lock" and "lock " are not lock. The count of six below also shows that
  // these emitted nothing.
  for (const char* id : {"copy", "quit", "about", "Lock", "lock ", ""}) EXPECT_FALSE(handle_menu_event(id, emit, check));
  ASSERT_EQ(emitted.size(), 6u);
  EXPECT_EQ(emitted[2], (std::pair<std::string, json>{"zqr-command", "lock"}));
  EXPECT_EQ(checks, 0);

  emitted.clear();
  EXPECT_TRUE(handle_menu_event("updates", emit, check));  // the interactive check, nothing else
  EXPECT_EQ(checks, 1);
  EXPECT_TRUE(emitted.empty());
}

TEST(HostOptions, ReadsTheServiceAddressAndBrowserMode) {
  auto defaults = parseOptions({}, nullptr);
  EXPECT_EQ(defaults.api, "http://127.0.0.1:8080/api");
  EXPECT_FALSE(defaults.serve);
  EXPECT_EQ(parseOptions({}, "https://env.example/api").api, "https://env.example/api");
  // --api beats the environment, which beats the built-in address. A value may come as the next
  // argument or after =, and an option meant for someone else is passed on in rest.
  auto o = parseOptions({"--api", "https://cli.example/api", "--serve", "--listen=127.0.0.1:8200", "--display=:1"},
                        "https://env.example/api");
  EXPECT_EQ(o.api, "https://cli.example/api");
  EXPECT_TRUE(o.serve);
  EXPECT_EQ(o.listenHost, "127.0.0.1");
  EXPECT_EQ(o.listenPort, 8200);
  EXPECT_EQ(o.rest, std::vector<std::string>{"--display=:1"});
  EXPECT_EQ(parseOptions({"--listen", "[::1]:0"}, nullptr).listenHost, "::1");
  // No host before the port, a port above 65535, and an option without its value.
  for (std::vector<std::string> bad : {std::vector<std::string>{"--listen", "8200"}, {"--listen", "h:99999"}, {"--api"}}) {
    EXPECT_THROW(parseOptions(bad, nullptr), UsageError);
  }
}

TEST_F(HostCommandsTest, ClipboardCopiesClearOnTheHostsTimerOnlyWhileTheyAreStillThere) {
  auto copy = [&](json args) { return call({"clipboard_copy", std::move(args), std::nullopt, {}}); };
  // Cleared after the delay while the clipboard still holds the copy.
  EXPECT_TRUE(copy({{"text", "s3cret"}, {"clearSeconds", 30}}).ok);
  EXPECT_EQ(board.text, "s3cret");
  // The delay is read from the fake and fireAll() runs the clear at once, so nothing waits 30
  // seconds.
  ASSERT_EQ(timers.pending.size(), 1u);
  EXPECT_EQ(timers.pending.begin()->second.first, 30);
  timers.fireAll();
  EXPECT_EQ(board.text, "");

  // Something the user copied meanwhile stays.
  copy({{"text", "s3cret"}, {"clearSeconds", 30}});
  // Set directly, as another program would do it, so the keeper isn't told.
  board.text = "a recipe";
  timers.fireAll();
  EXPECT_EQ(board.text, "a recipe");

  // Unreadable: cleared anyway.
  board.readable = false;
  copy({{"text", "s3cret"}, {"clearSeconds", 5}});
  timers.fireAll();
  EXPECT_EQ(board.text, "");
  board.readable = true;

  // 0 (or nothing) never clears; a new copy replaces the pending clear.
  copy({{"text", "first"}, {"clearSeconds", 10}});
  // The first copy left a 10-second clear pending; it has to be cancelled even though this copy
  // sets none of its own.
  copy({{"text", "link"}, {"clearSeconds", 0}});
  EXPECT_TRUE(timers.pending.empty());
  copy({{"text", "plain"}});
  EXPECT_TRUE(timers.pending.empty());
  EXPECT_EQ(board.text, "plain");

  // A copy needs a string text; a delay alone is not enough.
  EXPECT_FALSE(copy({{"clearSeconds", 5}}).ok);
  EXPECT_FALSE(copy({{"text", 5}}).ok);
}
