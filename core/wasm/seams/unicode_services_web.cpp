// The item functions' Unicode services and name collation on the web, through the browser's
// regular expressions, URL parser and case mappings (the native build's are over ICU,
// core/items/unicode_services_icu.cpp).
#include <emscripten.h>

#include "items/search.hpp"
#include "items/unicode_services.hpp"
#include "wasm/seams/js_memory.hpp"

namespace {

EM_JS(int, zqr_js_is_letter_or_digit, (unsigned codePoint), { return zqrIsLetterOrDigit(codePoint) ? 1 : 0; });

// kind as zqrItemText (js_bridge.js) takes it; null (invalid domain) comes back as nullptr.
EM_JS(void*, zqr_js_item_text, (const char* text, std::size_t length, int kind, std::size_t* outLength), {
  var out = zqrItemText(zqrReadText(text, length), kind);
  return out === null ? 0 : zqrWriteText(out, outLength);
});

std::optional<std::string> itemText(std::string_view text, int kind) {
  std::size_t length = 0;
  void* out = zqr_js_item_text(text.data(), text.size(), kind, &length);
  if (out == nullptr) return std::nullopt;
  return zqr::wasm::takeFromJs<std::string>(out, length);
}

}  // namespace

namespace zqr::items {
namespace unicode {

bool isLetterOrDigit(char32_t cp) { return zqr_js_is_letter_or_digit(static_cast<unsigned>(cp)) != 0; }

std::optional<std::string> domainToAscii(const std::string& domain) { return itemText(domain, 2); }

std::string lowerCase(std::string_view utf8) { return *itemText(utf8, 0); }
std::string upperCase(std::string_view utf8) { return *itemText(utf8, 1); }

}  // namespace unicode

// The browser offers comparison (Intl.Collator) but no sort keys, so the key is built from
// the same levels a collator compares; the locale does not change it.
struct NameCollator::Impl {};

NameCollator::NameCollator(std::string_view) : impl_(std::make_unique<Impl>()) {}
NameCollator::~NameCollator() = default;
NameCollator::NameCollator(NameCollator&&) noexcept = default;
NameCollator& NameCollator::operator=(NameCollator&&) noexcept = default;

std::string NameCollator::sortKey(std::string_view title) const { return *itemText(title, 3); }

}  // namespace zqr::items
