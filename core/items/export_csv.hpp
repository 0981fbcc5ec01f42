#pragma once
// A vault's items as a plain CSV file that the CSV importer reads back.
#include <string>
#include <string_view>
#include <vector>

#include "items/item.hpp"

namespace zqr::items {

// Header title,type,url,username,password,otp,notes,tags,favorite and one row per
// item, in the order given. Only those columns: no card numbers, custom fields or
// attachments leave this way.
std::string exportCsv(const std::vector<const Item*>& items);
std::string exportCsv(const std::vector<Item>& items);

// "{vault name} export.csv" keeping only ASCII letters, digits, "_", space and "-"
// of the name; "vault export.csv" when the vault is not known.
std::string exportFileName(const std::string* vaultName);

}  // namespace zqr::items
