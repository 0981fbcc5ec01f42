#include "client/collation.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <memory>

namespace zqr::client {
namespace {

// Collators are costly to make; one per strength for the life of the (single) core thread.
icu::Collator* collator(icu::Collator::ECollationStrength strength) {
  thread_local std::unique_ptr<icu::Collator> tertiary, primary;
  auto& slot = strength == icu::Collator::PRIMARY ? primary : tertiary;
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    // Without a locale setting (LANG=C) ICU reports en_US_POSIX, whose order puts every capital
    // before every small letter; people expect the language-neutral order then.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getName()) == "en_US_POSIX" || std::string_view(locale.getName()) == "c") {
      locale = icu::Locale::getRoot();
    }
    slot.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !slot) {
      status = U_ZERO_ERROR;
      slot.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (slot) slot->setStrength(strength);
  }
  return slot.get();
}

int compareWith(icu::Collator::ECollationStrength strength, std::string_view a, std::string_view b) {
  auto* c = collator(strength);
  if (!c) return a.compare(b);
  UErrorCode status = U_ZERO_ERROR;
  auto result = c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                               icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  if (U_FAILURE(status)) return a.compare(b);
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

}  // namespace

int compareNames(std::string_view a, std::string_view b) { return compareWith(icu::Collator::TERTIARY, a, b); }
int compareNamesLoosely(std::string_view a, std::string_view b) { return compareWith(icu::Collator::PRIMARY, a, b); }

}  // namespace zqr::client
