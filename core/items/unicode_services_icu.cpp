// The item functions' Unicode services and name collation over ICU (the native build).
#include "items/unicode_services.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>

#include "items/search.hpp"

namespace zqr::items {
namespace unicode {

bool isLetterOrDigit(char32_t cp) { return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

std::optional<std::string> domainToAscii(const std::string& domain) {
  UErrorCode status = U_ZERO_ERROR;
  // Non-transitional processing keeps characters such as "ß" as they are instead of mapping them
  // to "ss".
  const uint32_t options = UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ;
  std::unique_ptr<UIDNA, decltype(&uidna_close)> idna(uidna_openUTS46(options, &status), &uidna_close);
  if (U_FAILURE(status)) return std::nullopt;
  // A 10-byte name gets 104 bytes of room. A result that still did not fit would set a failure
  // status, and the function would return nothing.
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t n = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                     static_cast<int32_t>(out.size()), &info, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // Browsers do not check hyphen placement or DNS lengths.
  const uint32_t ignored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
                           UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  // Problems with the name itself arrive in info.errors while status still reports success, so
  // both need checking. "-a.com" sets only the leading-hyphen bit and passes; a disallowed
  // character sets a bit outside the mask and gives nothing.
  if ((info.errors & ~ignored) != 0) return std::nullopt;
  // The buffer was larger than the result; n is the length ICU wrote.
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string lowerCase(std::string_view utf8) {
  std::string out;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  // The root locale keeps the result the same on every machine: under a Turkish locale "I" would
  // become a dotless "ı".
  u.toLower(icu::Locale::getRoot());
  u.toUTF8String(out);
  return out;
}

std::string upperCase(std::string_view utf8) {
  std::string out;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  u.toUpper(icu::Locale::getRoot());
  u.toUTF8String(out);
  return out;
}

}  // namespace unicode

struct NameCollator::Impl {
  std::unique_ptr<icu::Collator> collator;
};

NameCollator::NameCollator(std::string_view locale) : impl_(std::make_unique<Impl>()) {
  auto& collator_ = impl_->collator;
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale loc = locale.empty() ? icu::Locale::getDefault() : icu::Locale::forLanguageTag(std::string(locale), status);
  // Without a locale setting (LANG=C) ICU reports en_US_POSIX, whose order puts every capital
  // before every small letter; titles then take the language-neutral order, as vault names do.
  if (locale.empty() && (std::string_view(loc.getName()) == "en_US_POSIX" || std::string_view(loc.getName()) == "c"))
    loc = icu::Locale::getRoot();
  if (U_FAILURE(status)) status = U_ZERO_ERROR;
  collator_.reset(icu::Collator::createInstance(U_FAILURE(status) ? icu::Locale::getRoot() : loc, status));
  // If the chosen locale yields no collator, the root order is tried. Should that fail as well,
  // the collator stays null and sortKey falls back to the title's own bytes.
  if (U_FAILURE(status) || !collator_) {
    status = U_ZERO_ERROR;
    collator_.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  }
}

NameCollator::~NameCollator() = default;
NameCollator::NameCollator(NameCollator&&) noexcept = default;
NameCollator& NameCollator::operator=(NameCollator&&) noexcept = default;

// Returns bytes whose plain comparison gives the collator's order, so titles can be sorted without
// calling ICU for each pair.
std::string NameCollator::sortKey(std::string_view title) const {
  // impl_ is null in an object that has been moved from.
  icu::Collator* collator_ = impl_ ? impl_->collator.get() : nullptr;
  if (!collator_) return std::string(title);
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(title.data(), static_cast<int32_t>(title.size())));
  std::string key(title.size() * 4 + 16, '\0');
  auto* bytes = reinterpret_cast<uint8_t*>(key.data());
  // getSortKey returns the length it needs even when the buffer is too small. A 5-byte title gets
  // 36 bytes; if ICU asks for 40, the key grows to 40 and is built again.
  int32_t n = collator_->getSortKey(u, bytes, static_cast<int32_t>(key.size()));
  if (n > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<size_t>(n));
    n = collator_->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), n);
  }
  // n counts the terminating zero, so n = 12 leaves 11 bytes; n = 0 means failure and leaves an
  // empty key.
  key.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);  // without the terminating zero
  return key;
}

}  // namespace zqr::items
