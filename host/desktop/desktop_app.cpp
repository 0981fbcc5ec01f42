/*
 * Opens a GTK window around a WebKit view, serves the embedded web client to it over a private
 * scheme and connects the page with the host commands and the core. Page calls enter through
 * onMessage, go to HostCommands and return through the message's reply; events travel the other
 * way through emit, which runs a script in the page. GTK and WebKit are touched on the main
 * thread, so work from other threads is queued with onMainThread. One App holds all of this state
 * and is passed as a raw pointer to the callbacks, so it has to stay at one address until the main
 * loop has ended.
 */
#include "desktop/desktop_app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>
#include <stdexcept>

#include "app_identity.hpp"
#include "assets/asset_table.hpp"
#include "assets/content_security_policy.hpp"
#include "bridge/dispatcher.hpp"
#include "commands/host_commands.hpp"
#include "commands/menu_dispatch.hpp"
#include "commands/update_commands.hpp"
#include "desktop/host_script.hpp"
#include "desktop/linux_platform.hpp"
#include "desktop/menu_bar.hpp"
#include "platform/single_instance.hpp"
#include "platform/xdg_downloads.hpp"
#include "version.hpp"

namespace zqr::host {
namespace {
using nlohmann::json;

// Runs `work` on the GTK main thread.
void onMainThread(std::function<void()> work) {
  // The closure is moved to the heap because GLib carries a single pointer; the destroy notify
  // below frees it once the source is removed. The work is queued even when the caller is already
  // on the main thread, so it runs after the current callback has returned. G_PRIORITY_DEFAULT
  // puts it ahead of ordinary idle work such as redrawing.
  auto* heap = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string appUrl(const std::string& path) { return std::string(kAppOrigin) + path; }

bool isAppUri(const char* uri) {
  std::string prefix = std::string(kAppOrigin) + "/";
  return uri && std::string(uri).rfind(prefix, 0) == 0;
}

// Member order matters here: the clipboard keeper is built from textClipboard and timers, and the
// commands from the platform objects above them, so each is constructed after what it refers to
// and destroyed before it.
struct App {
  DesktopOptions options;
  bridge::Core& core;
  const AssetTable& assets;
  SingleInstance& instance;
  std::string csp;

  GioUrlOpener opener;
  XdgDownloadsFolder downloads;
  FileManagerRevealer revealer;
  GtkTextClipboard textClipboard;
  GlibTimers timers;
  ClipboardKeeper clipboard{textClipboard, timers};
  std::unique_ptr<HostCommands> commands;
  MenuHandler menuHandler;

  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // The subscription id from build(), which runDesktopApp hands back to unsubscribe once the main
  // loop ends.
  std::uint64_t coreEvents = 0;
  bool smokeDone = false;

  App(const DesktopOptions& o, bridge::Core& c, const AssetTable& a, SingleInstance& i)
      : options(o), core(c), assets(a), instance(i), csp(contentSecurityPolicy(originOf(o.apiBase))) {
    commands = std::make_unique<HostCommands>(HostPlatform{opener, downloads, revealer, clipboard, o.bio, o.updates},
                                              core.dispatcher());
  }

  // Host → page. Main thread only; a page without the glue (or mid-load) simply misses it.
  void emit(const std::string& event, const nlohmann::ordered_json& payload) {
    if (!view) return;
    // Both arguments are written as JSON, which also quotes and escapes the event name, so data
    // can't break out of the call. Event "zqr-command" with payload "lock" becomes
    // __zqrHostEmit("zqr-command","lock").
    std::string script = "window.__zqrHostEmit && window.__zqrHostEmit(" + json(event).dump() + "," + payload.dump() + ")";
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // Brings the window back from minimized or hidden before asking for focus. After the window's
  // destroy handler has run the pointer is null and the call does nothing.
  void focusMainWindow() {
    if (!window) return;
    gtk_window_deiconify(GTK_WINDOW(window));
    gtk_widget_show(window);
    gtk_window_present(GTK_WINDOW(window));
  }

  // The updater's events come from its own threads; the page is reached from the main thread.
  EmitEvent emitFromAnyThread() {
    // Event and payload are captured by value because the queued call runs after the sender's
    // references may have ended.
    return [this](const std::string& e, const nlohmann::ordered_json& p) { onMainThread([this, e, p] { emit(e, p); }); };
  }

  void checkForUpdates() {
    if (!options.updates) return emit("zqr-update-status", "Automatic updates aren't set up in this build yet.");
    // The check blocks while it reads the manifest, so it gets its own thread and the window stays
    // responsive. The thread holds its own shared_ptr, which keeps the update commands alive until
    // the check ends.
    std::thread([updates = options.updates, emit = emitFromAnyThread()] { updates->check_for_updates(true, emit); })
        .detach();
  }

  // Offers the id to the shared dispatcher first and handles the window's own items only when that
  // returns false. An id that matches nothing here falls through without effect.
  void onMenu(const std::string& id) {
    if (handle_menu_event(id, [this](const std::string& e, const nlohmann::ordered_json& p) { emit(e, p); },
                          [this] { checkForUpdates(); }))
      return;
    if (id == "about") return showAbout();
    // Destroys the window directly, while "close" below asks it to close as its title bar button
    // would. Both lead to the "destroy" handler in build(), which ends the main loop.
    if (id == "quit") return gtk_widget_destroy(window);
    if (id == "close") return gtk_window_close(GTK_WINDOW(window));
    if (id == "hide" || id == "minimize") return gtk_window_iconify(GTK_WINDOW(window));
    if (id == "show-all") return focusMainWindow();
    if (id == "zoom") {
      if (gtk_window_is_maximized(GTK_WINDOW(window))) gtk_window_unmaximize(GTK_WINDOW(window));
      else gtk_window_maximize(GTK_WINDOW(window));
      return;
    }
    if (id == "fullscreen") {
      GdkWindow* w = gtk_widget_get_window(window);
      // The state is read from the GDK window rather than remembered, so the toggle stays right
      // when the window manager changes it. A window not yet realized has no GDK window and counts
      // as not full screen.
      bool full = w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN);
      if (full) gtk_window_unfullscreen(GTK_WINDOW(window));
      else gtk_window_fullscreen(GTK_WINDOW(window));
      return;
    }
    // Editing items act on the page itself; no event reaches the page's scripts.
    static const std::pair<const char*, const char*> editing[] = {
        {"undo", WEBKIT_EDITING_COMMAND_UNDO},   {"redo", WEBKIT_EDITING_COMMAND_REDO},
        {"cut", WEBKIT_EDITING_COMMAND_CUT},     {"copy", WEBKIT_EDITING_COMMAND_COPY},
        {"paste", WEBKIT_EDITING_COMMAND_PASTE}, {"select-all", WEBKIT_EDITING_COMMAND_SELECT_ALL}};
    for (auto& [item, command] : editing) {
      if (id == item) return webkit_web_view_execute_editing_command(view, command);
    }
  }

  void showAbout() {
    std::string website = originOf(options.apiBase);
    // The property list ends at a null in a name's place; a null given as the value of "website"
    // just leaves that property unset, and the names after it are still read.
    gtk_show_about_dialog(GTK_WINDOW(window), "program-name", kProductName, "version", productVersion().c_str(),
                          "copyright", kCopyright, "website", website.empty() ? nullptr : website.c_str(),
                          "website-label", website.empty() ? nullptr : website.c_str(), "title",
                          "About Zentrovale Vault", nullptr);
  }

  // zqr://app/… → the embedded file, with the fall-backs and the policy on HTML.
  static void serveAsset(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<App*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<ServedAsset> asset;
    // An exception must not unwind into WebKit's C code, so a failing lookup is answered like a
    // file that doesn't exist.
    try {
      asset = app->assets.serve(path ? path : "/");
    } catch (const std::exception&) {
      asset.reset();
    }
    if (!asset) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // WebKit reads the stream after this function has returned, and the memory stream neither
    // copies nor frees the bytes, so they move to a heap string tied to the stream. Only the body
    // is moved out; the asset's contentType and isHtml are still used below.
    auto* body = new std::string(std::move(asset->body));
    GInputStream* stream = g_memory_input_stream_new_from_data(body->data(), static_cast<gssize>(body->size()), nullptr);
    // The bytes live as long as the stream that reads them.
    g_object_set_data_full(G_OBJECT(stream), "zqr-body", body, [](gpointer p) { delete static_cast<std::string*>(p); });
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
    webkit_uri_scheme_response_set_content_type(response, asset->contentType.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->contentType.c_str());
    if (asset->isHtml) soup_message_headers_append(headers, "Content-Security-Policy", app->csp.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // The response takes ownership of the headers, so they aren't freed here. The two unrefs at
    // the end drop just this function's references; WebKit keeps its own while it reads.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // Treats a property of any other type like a missing one and returns an empty string. `present`
  // lets the caller tell that from a real empty string.
  static std::string stringProperty(JSCValue* object, const char* name, bool* present = nullptr) {
    JSCValue* v = jsc_value_object_get_property(object, name);
    bool isString = v && jsc_value_is_string(v);
    std::string out;
    if (isString) {
      char* s = jsc_value_to_string(v);
      out = s ? s : "";
      g_free(s);
    }
    if (present) *present = isString;
    if (v) g_object_unref(v);
    return out;
  }

  // Page → host: {cmd, json | raw, headers}; answers {ok, value} through the message's promise.
  static gboolean onMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto* app = static_cast<App*>(data);
    JSCContext* context = jsc_value_get_context(message);
    // Builds a JavaScript value, so it has to run on the main thread with the context still alive.
    auto answer = [context](WebKitScriptMessageReply* r, const HostReply& result) {
      json wrapped = {{"ok", result.ok}, {"value", result.value}};
      JSCValue* value = jsc_value_new_from_json(context, wrapped.dump().c_str());
      webkit_script_message_reply_return_value(r, value);
      g_object_unref(value);
    };
    // Only the app's own pages may use the host; a page from anywhere else gets nothing.
    if (!isAppUri(webkit_web_view_get_uri(app->view)) || !jsc_value_is_object(message)) {
      answer(reply, HostReply{false, "Not allowed."});
      return TRUE;
    }
    HostRequest request;
    request.command = stringProperty(message, "cmd");
    bool hasJson = false;
    std::string jsonText = stringProperty(message, "json", &hasJson);
    if (hasJson) {
      // With exceptions turned off, malformed text gives a discarded value, which is replaced by
      // null. The command then sees the same as for a call without arguments.
      request.args = json::parse(jsonText, nullptr, false);
      if (request.args.is_discarded()) request.args = nullptr;
    }
    // Raw bytes travel as base64 text: WebKit's message serialisation does not keep typed arrays.
    bool hasRaw = false;
    std::string rawText = stringProperty(message, "raw64", &hasRaw);
    if (hasRaw) {
      gsize size = 0;
      guchar* bytes = g_base64_decode(rawText.c_str(), &size);
      request.raw = std::vector<std::uint8_t>(bytes, bytes + size);
      g_free(bytes);
    }
    // A missing property reads as an empty string, which doesn't parse to an object, so the
    // request simply gets no headers.
    json headers = json::parse(stringProperty(message, "headers"), nullptr, false);
    if (headers.is_object()) {
      for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (!it.value().is_string()) continue;
        std::string name = it.key();
        // Lower-casing ASCII without regard to the locale makes "X-File-Name" and "x-file-name"
        // one key, as HostRequest promises. If two names differ only in case, the one visited last
        // wins.
        for (auto& c : name) c = static_cast<char>(g_ascii_tolower(c));
        request.headers[name] = it.value().get<std::string>();
      }
    }
    // The answer is sent after this handler has returned, so the reply and its context are kept
    // alive by hand. Both references are taken before handle(), which may call back at once, and
    // released in the queued step after answering. This balances only if the callback is called
    // exactly once per request.
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    app->commands->handle(std::move(request), [reply, context, answer](HostReply result) {
      // Core answers arrive on the core thread; the reply belongs to the main thread.
      onMainThread([reply, context, answer, result = std::move(result)] {
        answer(reply, result);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
      });
    });
    // TRUE tells WebKit that the message is taken and that the reply may follow later; even an
    // immediate host command replies from the queue.
    return TRUE;
  }

  // Stay on the app's own pages: anything else is refused here (the page's bridge already sends
  // outside links to the browser), and new windows open outside when the address is allowed.
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    auto* app = static_cast<App*>(data);
    // Response decisions are left to WebKit's default. This test has to come first, because the
    // cast below is valid only for the navigation and new-window types.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (isAppUri(uri) || (uri && std::string(uri) == "about:blank"))) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // Goes through the same open_url command as the page's own calls, so the same address rules
    // apply. The result is dropped, and the decision is ignored below either way, so no second
    // view appears inside the app.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && uri) {
      HostRequest open{"plugin:opener|open_url", json{{"url", uri}}, std::nullopt, {}};
      app->commands->handle(std::move(open), [](HostReply) {});
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* app = static_cast<App*>(data);
    if (event == WEBKIT_LOAD_FINISHED && !app->options.smokeReport.empty()) app->pollSmoke();
  }

  // Automation: reads what the page shows once it has reached the core.
  void pollSmoke() {
    if (smokeDone) return;
    // Yields an empty string until both elements exist and the label starts with "Version"; the
    // callback then asks again after 250 ms. Any other text is a JSON object, used as it is for
    // the report's "page" member.
    const char* script =
        "(() => { const c = document.querySelector('[data-testid=core-version]');"
        " const v = document.querySelector('[data-testid=version]');"
        " if (!c || !v || !v.textContent.startsWith('Version')) return '';"  // the host's version arrives a moment later
        " return JSON.stringify({core: c.textContent, label: v.textContent, title: document.title,"
        " bridge: typeof window.hostBridge}); })()";
    webkit_web_view_evaluate_javascript(
        view, script, -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* app = static_cast<App*>(data);
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          std::string text;
          if (value && jsc_value_is_string(value)) {
            char* s = jsc_value_to_string(value);
            text = s ? s : "";
            g_free(s);
          }
          if (value) g_object_unref(value);
          if (text.empty()) {
            g_timeout_add(250, [](gpointer d) -> gboolean {
              static_cast<App*>(d)->pollSmoke();
              return G_SOURCE_REMOVE;
            }, app);
            return;
          }
          // Set before the next stage starts, so that a later page load, such as a reload by a
          // step script, doesn't begin the whole sequence again.
          app->smokeDone = true;
          app->smokeIpc(text);
        },
        this);
  }

  // Automation, second half: the page's own calls over the IPC — raw bytes to save_download, a
  // refused open_url, a core error object — then the report.
  void smokeIpc(std::string pageReport) {
    // The bytes 104 and 105 are "hi", sent as a typed array to exercise the base64 path. The two
    // calls expected to fail catch their own rejection and report it; a failing save_download ends
    // the script and reaches the callback as an error.
    const char* body =
        "const saved = await window.hostBridge.core.invoke('save_download', new Uint8Array([104, 105]),"
        "  { headers: { 'x-file-name': 'smoke%20check.txt' } });"
        "let refused = 'opened';"
        "try { await window.hostBridge.core.invoke('plugin:opener|open_url', { url: 'tel:123' }); }"
        "catch (e) { refused = String(e); }"
        "let coreError = null;"
        "try { await window.hostBridge.core.invoke('zqr_core', { command: 'noSuchCommand', args: {} }); }"
        "catch (e) { coreError = e && e.code; }"
        "return JSON.stringify({ saved, refused, coreError });";
    // The callback has one data pointer and it carries this string, which a unique_ptr there takes
    // over. The App is therefore found through the "zqr-app" data that build() puts on the view.
    auto* report = new std::string(std::move(pageReport));
    webkit_web_view_call_async_javascript_function(
        view, body, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::string> pageReport(static_cast<std::string*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          std::string ipc = "null";
          if (value && jsc_value_is_string(value)) {
            char* s = jsc_value_to_string(value);
            ipc = s ? s : "null";
            g_free(s);
          } else if (error) {
            ipc = json(std::string("failed: ") + error->message).dump();
          }
          g_clear_error(&error);
          if (value) g_object_unref(value);
          auto* app = static_cast<App*>(g_object_get_data(source, "zqr-app"));
          if (!app) return;
          // Both parts are already JSON text and are joined without further quoting; this is why
          // the failure message above is dumped as a JSON string. writeSmokeReport adds the braces
          // and the "steps" member.
          app->smokeBase = "\"page\":" + *pageReport + ",\"ipc\":" + ipc;
          app->loadSmokeSteps();
          app->runSmokeStep();
        },
        report);
  }

  // Automation, test builds: the step scripts, then the report.
  std::vector<std::string> smokeSteps;
  // Its size is also the index of the next step: with two answers stored, smokeSteps[2] runs next.
  json smokeAnswers = json::array();
  std::string smokeBase;
  int smokeTries = 0;

  // Splits the file at lines that are exactly "//--". The lines "a", "//--", "b" give two steps,
  // and a separator at the very end adds no empty third one. A file that can't be read gives no
  // steps, so the report is written with an empty list.
  void loadSmokeSteps() {
    if (options.smokeSteps.empty()) return;
    std::ifstream in(options.smokeSteps);
    std::string line, current;
    while (std::getline(in, line)) {
      if (line == "//--") {
        smokeSteps.push_back(current);
        current.clear();
      } else {
        current += line + "\n";
      }
    }
    if (!current.empty()) smokeSteps.push_back(current);
  }

  void writeSmokeReport() {
    std::ofstream(options.smokeReport) << "{" << smokeBase << ",\"steps\":" << smokeAnswers.dump() << "}\n";
  }

  void runSmokeStep() {
    // Ends the chain when every step has an answer, or early when the window is gone; the report
    // then holds the answers so far.
    if (smokeAnswers.size() >= smokeSteps.size() || !view) return writeSmokeReport();
    const std::string& body = smokeSteps[smokeAnswers.size()];
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* app = static_cast<App*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          std::string answer;
          if (value && jsc_value_is_string(value)) {
            char* s = jsc_value_to_string(value);
            answer = s ? s : "";
            g_free(s);
          } else {
            // A script that threw, or a page that went away under it (a reload): try again.
            answer = "retry";
          }
          std::string thrown = error ? error->message : "";
          g_clear_error(&error);
          if (value) g_object_unref(value);
          // A step gets at most 600 attempts: the first 599 failures each wait 200 ms, about two
          // minutes in all, and the 600th is recorded as "gave up" with the last error, if there
          // was one. The chain then goes on with the next step and a fresh count. A script that
          // returns something other than a string also counts as "retry".
          if (answer == "retry" && ++app->smokeTries < 600) {
            g_timeout_add(200, [](gpointer d) -> gboolean {
              static_cast<App*>(d)->runSmokeStep();
              return G_SOURCE_REMOVE;
            }, app);
            return;
          }
          if (answer == "retry") answer = "gave up" + (thrown.empty() ? std::string() : ": " + thrown);
          app->smokeTries = 0;
          app->smokeAnswers.push_back(answer);
          app->runSmokeStep();
        },
        this);
  }

  static gboolean onActivationRequest(gint fd, GIOCondition, gpointer data) {
    auto* app = static_cast<App*>(data);
    (void)fd;
    if (app->instance.acceptActivation()) app->focusMainWindow();
    // Keeps the watch on the listening socket, so later launches can raise the window too.
    return G_SOURCE_CONTINUE;
  }

  // Wires everything before the first page load: the scheme must be known before an address uses
  // it, and the glue script, message handler and policy check must be in place before page code
  // runs.
  void build() {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, kAppScheme, serveAsset, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Injected at document start, so window.hostBridge exists before the page's own scripts, and
    // in the top frame only, so embedded frames don't get it.
    WebKitUserScript* glue = webkit_user_script_new(kHostScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, glue);
    webkit_user_script_unref(glue);
    // Connected before the handler is registered, so no message can arrive without a receiver.
    g_signal_connect(content, "script-message-with-reply-received::zqr", G_CALLBACK(onMessage), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "zqr", nullptr);

    // The content manager can be set only while the view is being constructed. The view keeps its
    // own reference, which is why ours is dropped right after.
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_object_set_data(G_OBJECT(view), "zqr-app", this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window, kMainWindowLabel);
    gtk_window_set_title(GTK_WINDOW(window), kWindowTitle);
    gtk_window_set_default_size(GTK_WINDOW(window), kWindowWidth, kWindowHeight);
    GdkGeometry minimum{};
    minimum.min_width = kWindowMinWidth;
    minimum.min_height = kWindowMinHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &minimum, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    // Clearing both pointers before quitting turns calls still in the queue, such as emit and
    // focusMainWindow, into no-ops instead of letting them use destroyed widgets.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                       auto* app = static_cast<App*>(data);
                       app->window = nullptr;
                       app->view = nullptr;
                       gtk_main_quit();
                     }),
                     this);

    GtkAccelGroup* accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(window), accelerators);
    menuHandler = [this](const std::string& id) { onMenu(id); };
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The menu gets the address of menuHandler, not a copy, so the member has to outlive the menu.
    // The bar keeps its natural height and the view takes the remaining space.
    gtk_box_pack_start(GTK_BOX(box), build_menu(accelerators, &menuHandler), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    g_object_unref(accelerators);

    // Core events (e.g. "changed") reach the page like host events.
    coreEvents = core.events().subscribe([this](const std::string& event, const json& payload) {
      onMainThread([this, event, payload] { emit(event, payload); });
    });
    g_unix_fd_add(instance.listenFd(), G_IO_IN, onActivationRequest, this);

    webkit_web_view_load_uri(view, appUrl("/index.html").c_str());
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    // The setup hook: background update checks, when the build carries an updater key.
    if (options.updates) options.updates->startBackgroundLoop(emitFromAnyThread());
  }
};
}  // namespace

int runDesktopApp(int& argc, char**& argv, const DesktopOptions& options, bridge::Core& core, const AssetTable& assets,
                  SingleInstance& instance) {
  // GTK has to be initialized before any widget is made, and it removes the options it recognizes
  // from argc and argv. This check and the next throw before an App exists, so there is nothing to
  // undo.
  if (!gtk_init_check(&argc, &argv)) throw std::runtime_error("cannot open the display");
  if (!assets.find("/index.html")) throw std::runtime_error("the program was built without its web client");
  auto app = std::make_unique<App>(options, core, assets, instance);
  app->build();
  gtk_main();
  // Comes before the drain below; otherwise core events could keep adding calls that point at the
  // app while the queue is being emptied.
  core.events().unsubscribe(app->coreEvents);
  // Drain idle callbacks that still point at the app before it goes.
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  return 0;
}

}  // namespace zqr::host
