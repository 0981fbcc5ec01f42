// Name order on the web: the browser's Intl.Collator in the page's language (the native build
// uses ICU, core/client/collation.cpp).
#include <emscripten.h>

#include "client/collation.hpp"

namespace zqr::client {
namespace {

// strength: 0 accents and case break ties, 1 they are ignored.
EM_JS(int, zqr_js_compare_names, (const char* a, std::size_t aLength, const char* b, std::size_t bLength, int loose), {
  return zqrCompareNames(zqrReadText(a, aLength), zqrReadText(b, bLength), loose !== 0);
});

}  // namespace

int compareNames(std::string_view a, std::string_view b) {
  return zqr_js_compare_names(a.data(), a.size(), b.data(), b.size(), 0);
}

int compareNamesLoosely(std::string_view a, std::string_view b) {
  return zqr_js_compare_names(a.data(), a.size(), b.data(), b.size(), 1);
}

}  // namespace zqr::client
