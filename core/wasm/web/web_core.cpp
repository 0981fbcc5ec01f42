// The web vault's core: the same dispatcher and commands as the desktop app's, inside a Web
// Worker. The worker (core-worker.js) starts it with the page's configuration and local storage,
// hands it commands, and passes results and events back to the page (core_module.js).
#include <emscripten.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "bridge/dispatcher.hpp"
#include "crypto/bytes.hpp"

namespace {

using Json = nlohmann::json;

std::unique_ptr<zqr::bridge::Core> core;

// kind: 0 a command's result (id, ok), 1 an event (name in `name`).
EM_JS(void, zqr_js_post, (int kind, double id, int ok, const char* name, const char* json, std::size_t jsonLength), {
  zqrPost(kind, id, ok !== 0, UTF8ToString(name), zqrReadText(json, jsonLength));
});

void post(int kind, double id, bool ok, const std::string& name, const Json& value) {
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  zqr_js_post(kind, id, ok ? 1 : 0, name.c_str(), text.data(), text.size());
  // A result may hold a revealed password: its text does not linger in the module's memory.
  zqr::crypto::wipeMemory(text.data(), text.size());
}

// Text the JavaScript side allocated (js_bridge.js): parsed, then wiped and freed, since a
// command's arguments may hold a password.
Json takeJson(char* text, std::size_t length) {
  Json parsed = Json::parse(text, text + length, nullptr, false);
  zqr::crypto::wipeMemory(text, length);
  std::free(text);
  return parsed;
}

std::string textOr(const Json& config, const char* key, std::string fallback) {
  auto it = config.find(key);
  return it != config.end() && it->is_string() && !it->get_ref<const std::string&>().empty() ? it->get<std::string>()
                                                                                              : std::move(fallback);
}

}  // namespace

// Starts the core once: {apiBase, deviceName, platform}. Answers 0, or 1 when the configuration
// is not an object with an apiBase.
extern "C" EMSCRIPTEN_KEEPALIVE int zqr_start(char* configText, std::size_t length) {
  Json config = takeJson(configText, length);
  if (core) return 0;
  if (!config.is_object() || !config.contains("apiBase") || !config["apiBase"].is_string()) return 1;
  zqr::bridge::CoreConfig settings;
  settings.apiBase = config["apiBase"].get<std::string>();
  settings.deviceName = textOr(config, "deviceName", settings.deviceName);
  settings.platform = textOr(config, "platform", settings.platform);
  core = std::make_unique<zqr::bridge::Core>(std::move(settings));
  core->events().subscribe([](const std::string& event, const Json& payload) { post(1, 0, true, event, payload); });
  return 0;
}

// Runs one command; its outcome comes back through zqr_js_post with the same id.
extern "C" EMSCRIPTEN_KEEPALIVE void zqr_invoke(double id, char* nameText, std::size_t nameLength, char* argsText,
                                                std::size_t argsLength) {
  std::string name(nameText, nameLength);
  std::free(nameText);
  Json args = takeJson(argsText, argsLength);
  if (!core) {
    post(0, id, false, "", Json{{"code", "core_not_started"}, {"message", "The web vault’s core has not started."}});
    return;
  }
  if (args.is_discarded()) args = Json();  // the dispatcher answers with its own error for non-objects
  core->dispatcher().invoke(std::move(name), std::move(args),
                            [id](zqr::bridge::Outcome outcome) { post(0, id, outcome.ok, "", outcome.value); });
}
