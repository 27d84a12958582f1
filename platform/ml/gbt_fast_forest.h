// The fast evaluator: the forest specialised once, at load, for speed. Every
// tree becomes a complete binary tree of one common depth D in heap order
// (split 1 is the root; the children of split i are 2i+1 on the left and 2i on
// the right), with a leaf that sat higher up copied into every leaf below it.
// Thresholds and inputs are compared as order keys (orderKey below), so a step
// is one integer compare whose carry is the next bit of the position:
// i = 2i + (key(x) < key(threshold)). A walk is exactly D such steps, and eight
// trees are walked side by side. Rows evaluated together go down the top three
// levels eight at a time in vector registers where the processor has AVX2.
// The sums are identical to the reference walk's (gbt_forest.h), bit for bit.
//
//   std::optional<GbtFastForest> fast = buildFastForest(forest);   // empty: keep the reference walk
//   float margin = gbtFastMargin(*fast, baseMargin(forest.base_score), row);
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ml/gbt_forest.h"

namespace platform::ml {

// A split of a complete tree.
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

// Bytes the forest's arrays take (what a model holds for the fast walk).
size_t gbtFastForestBytes(const GbtFastForest& forest);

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
