#pragma once
// Derived texts of an item: the one-line subtitle, the search text, and the
// placeholder letters of item icons and person avatars.
#include <string>
#include <string_view>

#include "items/item.hpp"

namespace zqr::items {

// One line of secondary text, chosen by the item's type.
std::string itemSubtitle(const Item& item);

// Lower-cased text that searches match against. Secret values (secret fields of
// the type, concealed and one-time-password custom fields) are never part of it.
std::string itemSearchText(const Item& item);

// Upper-cased first character of the trimmed text, or "?" when it is empty.
std::string titleInitial(std::string_view text);

// Upper-cased first characters of the first and the last word (one when there
// is a single word), ignoring leading punctuation; "?" when there are no words.
std::string nameInitials(std::string_view text);

}  // namespace zqr::items
