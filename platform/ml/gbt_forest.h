// The compiled form of a gradient-boosted tree binary classifier, and its
// evaluator. Built only by the source parser and the compiled-file reader,
// which check every limit below, so the evaluator has no error path.
//
// Layout: all trees share one flat node array. Each tree's nodes are in
// pre-order: a split's left child is the next node and its right child lies
// `right` nodes further on, so a walk only moves forward inside its tree.
#pragma once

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

// The logistic margin of the base score, in float as the trainer computes it.
inline float baseMargin(float base_score) { return -std::log(1.0f / base_score - 1.0f); }

// The trainer's float sigmoid.
inline float sigmoid(float margin) { return 1.0f / (1.0f + std::exp(-margin)); }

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

// The same forest specialised for speed: every leaf is pushed down to one
// common depth by "pass" nodes (both children are the next node), so each walk
// takes exactly `depth` branch-free steps and several trees are walked side by
// side. Built once at load; sums are identical to the reference walk.
struct GbtFastNode {
  float value;       // threshold, or the leaf value
  uint16_t feature;  // as GbtNode (index | kDefaultLeft); 0 in pass nodes and leaves
  uint16_t skip;     // the right child is 1 + skip nodes on; 0 in pass nodes
};
static_assert(sizeof(GbtFastNode) == 8);

struct GbtFastForest {
  uint32_t depth = 0;
  size_t feature_count = 0;
  std::vector<uint32_t> tree_offsets;
  std::vector<GbtFastNode> nodes;
};

// Deepest padded depth; deeper or larger forests keep the reference walk.
inline constexpr uint32_t kMaxFastDepth = 12;

// Empty when the forest is too deep or a padded tree would not fit 16-bit skips.
std::optional<GbtFastForest> buildFastForest(const GbtForest& forest);

// One step down, without branches: the direction becomes a mask on the skip
// (compilers turn a plain conditional here into a data-dependent jump).
// kMissing: the row may hold NaN, which follows the node's default direction.
template <bool kMissing>
inline const GbtFastNode* gbtStep(const GbtFastNode* node, const float* row) {
  const float x = row[node->feature & GbtNode::kFeatureMask];
  uint32_t left = static_cast<uint32_t>(x < node->value);
  if constexpr (kMissing) left |= static_cast<uint32_t>(x != x) & (static_cast<uint32_t>(node->feature) >> 15);
  return node + 1 + (static_cast<uint32_t>(node->skip) & (left - 1u));
}

template <bool kMissing>
inline float gbtFastMarginOf(const GbtFastForest& forest, float base_margin, const float* row) {
  constexpr size_t kLanes = 8;
  const GbtFastNode* nodes = forest.nodes.data();
  const uint32_t* offsets = forest.tree_offsets.data();
  const size_t trees = forest.tree_offsets.size();
  float margin = base_margin;
  size_t t = 0;
  for (; t + kLanes <= trees; t += kLanes) {
    const GbtFastNode* lane[kLanes];
    for (size_t i = 0; i < kLanes; ++i) lane[i] = nodes + offsets[t + i];
    // Unrolled so the lanes stay in registers.
    for (uint32_t k = 0; k < forest.depth; ++k)
#pragma GCC unroll 8
      for (size_t i = 0; i < kLanes; ++i) lane[i] = gbtStep<kMissing>(lane[i], row);
    for (size_t i = 0; i < kLanes; ++i) margin += lane[i]->value;  // tree order, as the reference sums
  }
  for (; t < trees; ++t) {
    const GbtFastNode* a = nodes + offsets[t];
    for (uint32_t k = 0; k < forest.depth; ++k) a = gbtStep<kMissing>(a, row);
    margin += a->value;
  }
  return margin;
}

inline bool gbtRowHasMissing(const float* row, size_t n) {
  bool missing = false;
  for (size_t i = 0; i < n; ++i) missing |= row[i] != row[i];
  return missing;
}

// Walks kLanes trees of one row side by side (independent chains keep the
// core busy while node loads are in flight), then adds their leaves in tree
// order. The NaN handling is chosen once per row. REQUIRES: row holds
// feature_count values.
inline float gbtFastMargin(const GbtFastForest& forest, float base_margin, const float* row) {
  return gbtRowHasMissing(row, forest.feature_count) ? gbtFastMarginOf<true>(forest, base_margin, row)
                                                      : gbtFastMarginOf<false>(forest, base_margin, row);
}

// Margins of `count` rows (`stride` values apart), each as gbtFastMargin.
void gbtFastMargins(const GbtFastForest& forest, float base_margin, const float* rows, size_t count, size_t stride,
                    float* margins);

}  // namespace platform::ml
