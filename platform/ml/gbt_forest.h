// The compiled form of a gradient-boosted tree binary classifier and its plain
// reference walk, which the fast evaluator (gbt_fast_forest.h) matches bit for
// bit. A forest is built only by the source parser and the compiled-file
// reader, and each hands it on only once validate() has passed, so neither
// evaluator has an error path.
//
// Layout: all trees share one flat node array. Each tree's nodes are in
// pre-order: a split's left child is the next node and its right child lies
// `right` nodes further on, so a walk only moves forward inside its tree.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::ml {

struct GbtNode {
  float value;       // split threshold, or the leaf value
  uint16_t feature;  // split feature index | kDefaultLeft; kLeaf for a leaf
  uint16_t right;    // offset of the right child from this node (splits only)

  static constexpr uint16_t kLeaf = 0xFFFF;
  static constexpr uint16_t kDefaultLeft = 0x8000;  // a missing (NaN) input goes left
  static constexpr uint16_t kFeatureMask = 0x7FFF;
};
static_assert(sizeof(GbtNode) == 8);

// Limits encoded in the node: a feature index fits 15 bits (below kLeaf's
// pattern) and a right-child offset 16 bits.
inline constexpr size_t kMaxGbtFeatures = 0x7FFF;  // indices 0 .. 0x7FFE
inline constexpr size_t kMaxGbtTreeNodes = 0x10000;

enum class GbtObjective : uint32_t { kBinaryLogistic = 0, kRegLogistic = 1 };

struct GbtForest {
  GbtObjective objective = GbtObjective::kBinaryLogistic;
  float base_score = 0.5f;  // in probability space
  std::vector<std::string> feature_names;
  std::vector<uint32_t> tree_offsets;  // first node of each tree; trees are contiguous and in order
  std::vector<GbtNode> nodes;

  size_t treeCount() const { return tree_offsets.size(); }
};

// The first name that repeats an earlier one, or nullptr. Inputs are bound by
// name, so both loaders refuse a forest with one. Hashes the names: linear.
// With `comparisons`, adds to it how many times two names were compared.
const std::string* firstRepeatedName(const std::vector<std::string>& names, size_t* comparisons = nullptr);

// Checks, in this order, what the evaluators rely on and what the compiled
// format holds: 1 to kMaxGbtFeatures feature names; a known objective; a base
// score strictly between 0 and 1; no repeated feature name; then tree by tree,
// a node range that starts at node 0 for the first tree and ends where the
// next tree (or the node array) begins, of at most kMaxGbtTreeNodes nodes, in
// which every node is reached exactly once from the root, every split reads a
// declared feature, and both children of a split lie inside its tree after it
// (so every walk moves forward and ends on a leaf); last, no nodes without a
// tree. Nothing when the forest holds all of this, else the first fault as a
// phrase ("tree 1 node 2 has a feature out of range") that each reader puts
// in its own message. Linear in the nodes; builds a text only for a fault.
std::optional<std::string> validate(const GbtForest& forest);

// The logistic margin of the base score, in float as the trainer computes it.
inline float baseMargin(float base_score) { return -std::log(1.0f / base_score - 1.0f); }

// The trainer's float sigmoid. Its exponent stops at 88.7, where expf is still
// finite: every margin below -88.7 gives 1 / (1 + expf(88.7)) =
// 0x1.05ea38p-128, not a smaller subnormal or 0. A NaN margin stays NaN.
inline float sigmoid(float margin) { return 1.0f / (1.0f + std::exp(std::min(-margin, 88.7f))); }

// The leaf value that `row` reaches in the tree starting at `node`. A NaN input
// follows the split's default direction; otherwise left iff x < threshold.
inline float gbtLeafValue(const GbtNode* node, const float* row) {
  while (node->feature != GbtNode::kLeaf) {
    const float x = row[node->feature & GbtNode::kFeatureMask];
    const bool left = (x < node->value) | (std::isnan(x) & ((node->feature & GbtNode::kDefaultLeft) != 0));
    node += left ? 1 : node->right;
  }
  return node->value;
}

// Margin of one row: the base margin plus every tree's leaf, summed in float in
// tree order. REQUIRES: row holds feature_names.size() values.
inline float gbtMargin(const GbtForest& forest, float base_margin, const float* row) {
  float margin = base_margin;
  const GbtNode* nodes = forest.nodes.data();
  for (uint32_t offset : forest.tree_offsets) margin += gbtLeafValue(nodes + offset, row);
  return margin;
}

// Margins of `count` rows stored one after another (stride = feature count),
// by the reference walk. Same sums as gbtMargin.
void gbtMargins(const GbtForest& forest, float base_margin, const float* rows, size_t count, float* margins);

}  // namespace platform::ml
