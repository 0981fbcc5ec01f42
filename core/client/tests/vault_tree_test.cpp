/*
 * Checks how a flat list of vaults becomes a tree and what is read back from it: the order of
 * siblings, broken parent links, the depth limit, descendants and the parents a vault may move
 * under. Each test adds vaults through the fixture, builds the tree from pointers to them, and
 * mostly compares flattened nodes written as "id@depth".
 */
#include "client/vault_tree.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace zqr::client {
namespace {

// Builds vaults by id; `parent` empty means top level.
class VaultTreeTest : public ::testing::Test {
 protected:
  const Vault* add(const std::string& id, const std::string& name, const std::string& parent = {}, int perms = 255,
                   bool primary = false) {
    Vault v;
    v.id = id;
    v.name = name;
    v.perms = perms;
    v.isPrimary = primary;
    if (!parent.empty()) v.parentId = parent;
    store.push_back(std::move(v));
    list.push_back(&store.back());
    return &store.back();
  }
  std::vector<std::string> ids(const std::vector<FlatNode>& flat) {
    std::vector<std::string> out;
    for (const auto& f : flat) out.push_back(f.vault->id + "@" + std::to_string(f.depth));
    return out;
  }

  // A deque, because `list` and the built trees point into it and adding at its end moves nothing.
  std::deque<Vault> store;
  std::vector<const Vault*> list;
};

TEST_F(VaultTreeTest, PrimaryFirstThenNamesIgnoringCaseAndAccents) {
  add("b", "banana");
  add("e", "Éclair");
  add("p", "Zz private", "", 255, true);
  add("a", "apple");
  add("d", "dates");
  add("c", "Cherry", "b");
  add("c2", "avocado", "b");
  // A plain byte comparison would put "Cherry" before "avocado"; ignoring case puts c2 first.
  EXPECT_EQ(ids(flattenVaultTree(buildVaultTree(list))),
            (std::vector<std::string>{"p@0", "a@0", "b@0", "c2@1", "c@1", "d@0", "e@0"}));
}

TEST_F(VaultTreeTest, SelfParentsAndCyclesBecomeRoots) {
  add("self", "Self", "self");
  add("x", "X", "y");
  add("y", "Y", "x");
  add("missing", "Orphan", "not-in-list");
  auto tree = buildVaultTree(list);
  // All four are roots: x and y name each other, so neither can be placed under the other, and an
  // unknown parent counts as none.
  ASSERT_EQ(tree.size(), 4u);
  for (const auto& node : tree) EXPECT_TRUE(node.children.empty()) << node.vault->id;
}

TEST_F(VaultTreeTest, NestingStopsAtSixLevels) {
  std::string parent;
  for (int i = 1; i <= 7; ++i) {
    add("v" + std::to_string(i), "Level " + std::to_string(i), parent);
    parent = "v" + std::to_string(i);
  }
  auto flat = flattenVaultTree(buildVaultTree(list));
  // The seventh vault is left out of the tree, and v6 reports no children.
  ASSERT_EQ(flat.size(), 6u);
  EXPECT_EQ(flat.back().vault->id, "v6");
  EXPECT_FALSE(flat.back().hasChildren);
}

TEST_F(VaultTreeTest, DescendantsOfAVault) {
  add("r", "Root");
  add("k1", "Kid 1", "r");
  add("g", "Grandkid", "k1");
  add("k2", "Kid 2", "r");
  auto tree = buildVaultTree(list);
  EXPECT_EQ(vaultAndDescendants(tree, "r"), (std::vector<std::string>{"r", "k1", "g", "k2"}));
  // An id that is not in the tree still comes back, alone.
  EXPECT_EQ(vaultAndDescendants(tree, "nope"), (std::vector<std::string>{"nope"}));
}

TEST_F(VaultTreeTest, ParentOptionsKeepTheDepthLimitAndNeedManage) {
  // d0 > d1 > d2 > d3 > d4 (depth 4), plus a vault `mover` with one child (subtree height 2).
  std::string parent;
  for (int i = 0; i <= 4; ++i) {
    add("d" + std::to_string(i), "Depth " + std::to_string(i), parent);
    parent = "d" + std::to_string(i);
  }
  add("mover", "Mover");
  add("moverKid", "Mover kid", "mover");
  add("viewOnly", "View only", "", 1);
  auto tree = buildVaultTree(list);

  auto forMover = ids(parentOptionsIn(tree, std::string("mover")));
  // Under d3, mover sits at depth 4 and its child at 5, the sixth and last level; under d4 the
  // child would reach depth 6.
  EXPECT_EQ(forMover, (std::vector<std::string>{"d0@0", "d1@1", "d2@2", "d3@3"}));  // not d4, not itself or its kid

  auto forNew = ids(parentOptionsIn(tree, std::nullopt));
  // A new vault has no subtree, so it fits under d4 at depth 5.
  EXPECT_NE(std::find(forNew.begin(), forNew.end(), "d4@4"), forNew.end());
  EXPECT_NE(std::find(forNew.begin(), forNew.end(), "moverKid@1"), forNew.end());
  EXPECT_EQ(std::find(forNew.begin(), forNew.end(), "viewOnly@0"), forNew.end());
}

}  // namespace
}  // namespace zqr::client
