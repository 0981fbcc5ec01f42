#pragma once
// Name order for vault lists and trees, in the user's locale (ICU collation).
#include <string_view>

namespace zqr::client {

// <0, 0, >0 in the user's locale order (case and accents break ties).
int compareNames(std::string_view a, std::string_view b);
// Same, ignoring case and accents.
int compareNamesLoosely(std::string_view a, std::string_view b);

}  // namespace zqr::client
