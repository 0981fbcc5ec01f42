#pragma once
// Flat exports: CSV files from browsers and password managers (the program's own
// export included), and Bitwarden's unencrypted JSON export.
#include <cstdint>
#include <string_view>
#include <vector>

#include "items/item.hpp"

namespace zqr::items {

// New unsaved items made from the file, stamped with `now` and `accountId` as their
// editor. The file is JSON when its name ends with ".json" (any case) or its text
// starts with "{" after white space; otherwise CSV. Throws ImportError.
std::vector<Item> importFlatFile(std::string_view fileName, std::string_view text, std::string_view accountId,
                                 int64_t now);
inline std::vector<Item> importFlatFile(std::string_view fileName, std::string_view text,
                                        std::string_view accountId) {
  return importFlatFile(fileName, text, accountId, nowMs());
}

std::vector<Item> importCsv(std::string_view text, std::string_view accountId, int64_t now);
std::vector<Item> importBitwardenJson(std::string_view text, std::string_view accountId, int64_t now);

// The title a CSV row without one gets from its website: the host without a leading
// "www."; the website text itself when it has no host.
std::string websiteTitle(std::string_view website);

}  // namespace zqr::items
