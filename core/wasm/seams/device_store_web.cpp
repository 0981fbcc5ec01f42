// The device store on the web: the page's local storage, as the web client keeps it. A worker
// cannot reach local storage, so the worker holds a copy the page handed it at start, and each
// change goes back to the page, which writes it (js_bridge.js, core-worker.js). The large values
// (the encrypted offline replica) live in the origin's IndexedDB instead, which the worker reads
// before the module starts and writes back after each change. Failures are swallowed on the
// JavaScript side, as the store's contract says.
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

EM_JS(char*, zqr_js_file_get, (const char* name, std::size_t nameLength, std::size_t* textLength), {
  var text = zqrFileGet(zqrReadText(name, nameLength));
  return text === null ? 0 : zqrWriteText(text, textLength);
});

EM_JS(void, zqr_js_file_set, (const char* name, std::size_t nameLength, const char* text, std::size_t textLength,
                              int remove), {
  zqrFileSet(zqrReadText(name, nameLength), remove ? null : zqrReadText(text, textLength));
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
  // Local storage is too small for the replica: files go to IndexedDB, through the worker's copy.
  std::optional<std::string> readFile(const std::string& name) override {
    std::size_t length = 0;
    char* text = zqr_js_file_get(name.data(), name.size(), &length);
    if (!text) return std::nullopt;
    return wasm::takeFromJs<std::string>(text, length);
  }
  void writeFile(const std::string& name, const std::string& text) override {
    zqr_js_file_set(name.data(), name.size(), text.data(), text.size(), 0);
  }
  void removeFile(const std::string& name) override { zqr_js_file_set(name.data(), name.size(), nullptr, 0, 1); }
};

}  // namespace

std::shared_ptr<Store> openDeviceStore(const std::string&) { return std::make_shared<BrowserStore>(); }

}  // namespace zqr::client
