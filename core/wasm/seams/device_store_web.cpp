// The device store on the web: the page's local storage, as the web client keeps it. A worker
// cannot reach local storage, so the worker holds a copy the page handed it at start, and each
// change goes back to the page, which writes it (js_bridge.js, core-worker.js). Failures are
// swallowed on the page's side, as the store's contract says.
#include <emscripten.h>

#include "client/store.hpp"
#include "wasm/seams/js_memory.hpp"

namespace zqr::client {
namespace {

EM_JS(char*, zqr_js_store_get, (const char* key, std::size_t keyLength, std::size_t* valueLength), {
  var value = zqrStoreGet(zqrReadText(key, keyLength));
  return value === null ? 0 : zqrWriteText(value, valueLength);
});

EM_JS(void, zqr_js_store_set, (const char* key, std::size_t keyLength, const char* value, std::size_t valueLength), {
  zqrStoreSet(zqrReadText(key, keyLength), zqrReadText(value, valueLength));
});

EM_JS(void, zqr_js_store_remove, (const char* key, std::size_t keyLength), {
  zqrStoreSet(zqrReadText(key, keyLength), null);
});

class BrowserStore : public Store {
 public:
  std::optional<std::string> get(const std::string& key) override {
    std::size_t length = 0;
    char* value = zqr_js_store_get(key.data(), key.size(), &length);
    if (!value) return std::nullopt;
    return wasm::takeFromJs<std::string>(value, length);
  }
  void set(const std::string& key, const std::string& value) override {
    zqr_js_store_set(key.data(), key.size(), value.data(), value.size());
  }
  void remove(const std::string& key) override { zqr_js_store_remove(key.data(), key.size()); }
  // Local storage is too small for an offline replica: the web vault keeps none.
  std::optional<std::string> readFile(const std::string&) override { return std::nullopt; }
  void writeFile(const std::string&, const std::string&) override {}
  void removeFile(const std::string&) override {}
};

}  // namespace

std::shared_ptr<Store> openDeviceStore(const std::string&) { return std::make_shared<BrowserStore>(); }

}  // namespace zqr::client
