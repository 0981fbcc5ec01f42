#pragma once
// Three-way merge of an item edited on two devices at once.
#include <string>
#include <vector>

#include "items/item.hpp"

namespace zqr::items {

struct MergeResult {
  Item merged;
  // Members both sides changed differently (mine was kept), in the order first
  // met; fields are named by their key ("password"), not "f.password".
  std::vector<std::string> conflicts;
};

// `base` is the version the edit started from, `mine` the edit being saved and
// `theirs` the version another device saved meanwhile. Changes made on one side
// only are taken; where both changed a member differently, mine wins and the
// member is reported. Members the merge does not compare come from theirs.
MergeResult mergeItemVersions(const Item& base, const Item& mine, const Item& theirs);

// The attachment list of a merged item: theirs without the ones this edit removed, then the ones
// this edit uploaded (by id) that theirs does not list yet. Lists that are not arrays count as empty.
nlohmann::json filesAfterMerge(const nlohmann::json& theirs, const nlohmann::json& mine,
                               const std::vector<std::string>& added, const std::vector<std::string>& removed);

}  // namespace zqr::items
