// validate(), which both readers call: each fault of a forest named by the
// phrase the readers report, the first in order when there are several, and
// the node limit of a tree at the limit and one past it.
#include "platform/ml/gbt_forest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace platform::ml {
namespace {

constexpr uint16_t kLeaf = GbtNode::kLeaf;
constexpr uint16_t kLeft = GbtNode::kDefaultLeft;

// Two trees over x and y: x < 0.5 (3 nodes), then y < 2 with x < -1 under
// its right child (5 nodes).
GbtForest twoTrees() {
  GbtForest forest;
  forest.feature_names = {"x", "y"};
  forest.tree_offsets = {0, 3};
  forest.nodes = {{0.5f, 0 | kLeft, 2},  {-0.4f, kLeaf, 0}, {0.6f, kLeaf, 0},    {2.0f, 1, 2},
                  {0.25f, kLeaf, 0},     {-1.0f, 0 | kLeft, 2}, {0.125f, kLeaf, 0}, {-0.5f, kLeaf, 0}};
  return forest;
}

// One tree of `nodes` nodes (odd): splits on x whose left child is a leaf
// and whose right child is the next split, ending on a leaf.
GbtForest chain(size_t nodes) {
  GbtForest forest;
  forest.feature_names = {"x"};
  forest.tree_offsets = {0};
  for (size_t i = 0; i + 1 < nodes; i += 2) {
    forest.nodes.push_back({static_cast<float>(i), 0, 2});
    forest.nodes.push_back({1.0f, kLeaf, 0});
  }
  forest.nodes.push_back({2.0f, kLeaf, 0});
  return forest;
}

TEST(GbtForestValidateTest, NamesTheFirstFault) {
  const struct {
    const char* what;
    std::function<void(GbtForest&)> change;
    const char* fault;  // nullptr: valid
  } cases[] = {
      {"as written", [](GbtForest&) {}, nullptr},
      {"no trees at all", [](GbtForest& f) { f.tree_offsets.clear(), f.nodes.clear(); }, nullptr},
      {"a missing input may go either way", [](GbtForest& f) { f.nodes[3].feature |= kLeft; }, nullptr},
      {"no features", [](GbtForest& f) { f.feature_names.clear(); }, "feature count 0 out of range"},
      {"more features than a split can name",
       [](GbtForest& f) {
         for (size_t i = f.feature_names.size(); i <= kMaxGbtFeatures; ++i)
           f.feature_names.push_back(std::string("f").append(std::to_string(i)));
       },
       "feature count 32768 out of range"},
      {"unknown objective", [](GbtForest& f) { f.objective = static_cast<GbtObjective>(7); }, "unknown objective 7"},
      {"base score 1", [](GbtForest& f) { f.base_score = 1.0f; }, "base score outside (0, 1)"},
      {"base score 0", [](GbtForest& f) { f.base_score = 0.0f; }, "base score outside (0, 1)"},
      {"base score NaN", [](GbtForest& f) { f.base_score = std::nanf(""); }, "base score outside (0, 1)"},
      {"repeated name", [](GbtForest& f) { f.feature_names[1] = std::string("x"); },
       "feature name \"x\" appears twice"},
      {"first tree not at node 0", [](GbtForest& f) { f.tree_offsets[0] = 1; }, "tree 0 has an invalid node range"},
      {"second tree at node 0", [](GbtForest& f) { f.tree_offsets[1] = 0; }, "tree 0 has an invalid node range"},
      {"second tree past the nodes", [](GbtForest& f) { f.tree_offsets[1] = 9; }, "tree 0 has an invalid node range"},
      {"split feature out of range", [](GbtForest& f) { f.nodes[5].feature = 2; },
       "tree 1 node 2 has a feature out of range"},
      {"right child past its tree", [](GbtForest& f) { f.nodes[0].right = 3; },
       "tree 0 node 0 has a child outside its tree"},
      {"right child onto the left child", [](GbtForest& f) { f.nodes[0].right = 1; },
       "tree 0 node 0 has a child outside its tree"},
      {"a split as the last node", [](GbtForest& f) { f.nodes[7] = {0.0f, 0, 2}; },
       "tree 1 node 4 has a child outside its tree"},
      {"a node shared by two parents",
       [](GbtForest& f) {
         f.tree_offsets = {0};
         f.nodes = {{0.5f, 0, 2}, {0.25f, 0, 2}, {1.0f, kLeaf, 0}, {2.0f, kLeaf, 0}};
       },
       "tree 0 node 2 is reached twice (not a tree)"},
      {"a node its root does not reach", [](GbtForest& f) { f.nodes[3].right = 3; },
       "tree 1 has nodes its root does not reach"},
      {"nodes without trees", [](GbtForest& f) { f.tree_offsets.clear(); }, "nodes without trees"},
      {"the first fault in order", [](GbtForest& f) { f.nodes[0].right = 1, f.feature_names[1] = std::string("x"); },
       "feature name \"x\" appears twice"},
  };
  for (const auto& c : cases) {
    GbtForest forest = twoTrees();
    c.change(forest);
    const std::optional<std::string> fault = validate(forest);
    if (c.fault == nullptr)
      EXPECT_FALSE(fault) << c.what << ": " << *fault;
    else
      EXPECT_EQ(fault.value_or("valid"), c.fault) << c.what;
  }
}

TEST(GbtForestValidateTest, TreesOfUpToTheNodeLimit) {
  EXPECT_FALSE(validate(chain(kMaxGbtTreeNodes - 1)));  // the largest complete tree within the limit
  // At the limit a range of 2^16 nodes is read as a tree: the spare node is
  // the fault, not the size.
  GbtForest atLimit = chain(kMaxGbtTreeNodes - 1);
  atLimit.nodes.push_back({0.0f, kLeaf, 0});
  EXPECT_EQ(validate(atLimit).value_or("valid"), "tree 0 has nodes its root does not reach");
  EXPECT_EQ(validate(chain(kMaxGbtTreeNodes + 1)).value_or("valid"), "tree 0 is too large");
}

}  // namespace
}  // namespace platform::ml
