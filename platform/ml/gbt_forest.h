// The compiled form of a gradient-boosted tree binary classifier, with a
// plain reference walk and a fast evaluator (GbtFastForest) that must give the
// same sums bit for bit. A forest is built only by the source parser and the
// compiled-file reader, which check every limit below, so neither evaluator
// has an error path.
//
// Layout: all trees share one flat node array. Each tree's nodes are in
// pre-order: a split's left child is the next node and its right child lies
// `right` nodes further on, so a walk only moves forward inside its tree.
#pragma once

#include <bit>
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
const std::string* firstRepeatedName(const std::vector<std::string>& names);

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

// The same forest specialised for speed: every tree becomes a complete binary
// tree of one common depth D in heap order (split 1 is the root; the children
// of split i are 2i+1 on the left and 2i on the right), with a leaf that sat
// higher up copied into every leaf below it. Thresholds and inputs are compared
// as order keys (orderKey below), so a step is one integer compare whose carry
// is the next bit of the position: i = 2i + (key(x) < key(threshold)). A walk
// is exactly D such steps, and eight trees are walked side by side. Rows
// evaluated together go down the top three levels eight at a time in vector
// registers where the processor has AVX2. Built once at load; the sums are
// identical to the reference walk.
struct GbtFastSplit {
  uint32_t key;           // orderKey of the threshold; thresholdKey(NaN) for a NaN threshold
  uint16_t default_left;  // 1: a missing (NaN) input goes left
  uint16_t feature;       // feature index (the top bits of the split read as one word)
};
static_assert(sizeof(GbtFastSplit) == 8);

// The key of a missing (NaN) input: above every number's key, so no compare
// sends it left; the split's default direction decides instead.
inline constexpr uint32_t kMissingKey = 0xFFFFFFFF;

// An unsigned key with the order of the float: for numbers x and y,
// x < y iff orderKey(x) < orderKey(y). Both zeros get the key of +0 (they
// compare equal as floats); NaN gets kMissingKey.
inline uint32_t orderKey(float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const uint32_t flip = static_cast<uint32_t>(static_cast<int32_t>(bits) >> 31) | 0x80000000u;
  const uint32_t key = x == 0.0f ? 0x80000000u : bits ^ flip;  // selects, so a loop of them vectorises
  return x != x ? kMissingKey : key;
}

// The key stored for a threshold. No input is below a NaN threshold, so it
// gets the smallest key.
inline uint32_t thresholdKey(float threshold) { return threshold != threshold ? 0 : orderKey(threshold); }

// Deepest common depth (a tree then holds 2^D - 1 splits and 2^D leaves) and
// the most memory the complete trees may take; beyond either, the model keeps
// the reference walk.
inline constexpr uint32_t kMaxFastDepth = 10;
inline constexpr size_t kMaxFastForestBytes = size_t{64} << 20;

// A split of a tree's top three levels, as the vector walk reads it.
struct GbtFastTopSplit {
  int32_t threshold;  // the threshold's key with the sign bit flipped (compared signed)
  uint32_t column;    // offset of the split feature's keys in a group's feature-major keys
};

struct GbtFastForest {
  static constexpr size_t kTopSplits = 8;  // heap positions 0 (unused) to 7

  uint32_t depth = 0;
  size_t feature_count = 0;
  size_t tree_count = 0;
  // Tree t: splits [t * 2^D, (t + 1) * 2^D) by heap position (position 0 is
  // unused); leaves [t * 2^D, (t + 1) * 2^D), the leaf at heap position 2^D + j
  // stored at j.
  std::vector<GbtFastSplit> splits;
  std::vector<float> leaves;
  // Tree t: the splits of heap positions 1 to 7 at [t * 8 + 1, t * 8 + 8), for
  // walking several rows down the top levels together; empty below depth 3.
  std::vector<GbtFastTopSplit> top;
};

// Empty when the forest is deeper than kMaxFastDepth or would need more than
// kMaxFastForestBytes.
std::optional<GbtFastForest> buildFastForest(const GbtForest& forest);

// The margin of one row. Inputs become order keys first; the NaN handling is
// chosen once per row.
// REQUIRES: row holds feature_count values.
float gbtFastMargin(const GbtFastForest& forest, float base_margin, const float* row);

// Margins of `count` rows (`stride` values apart), each as gbtFastMargin. The
// rows walk one cache-sized block of trees after another, so every row after
// the first finds the block's splits and leaves cached.
void gbtFastMargins(const GbtFastForest& forest, float base_margin, const float* rows, size_t count, size_t stride,
                    float* margins);

}  // namespace platform::ml
