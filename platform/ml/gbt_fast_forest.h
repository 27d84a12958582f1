// The fast evaluator: the forest specialised once, at load, for speed. Each
// tree takes one of two layouts, chosen by its size:
//
// - Padded: a tree that is nearly complete (its complete form takes at most
//   twice the memory of its real nodes) becomes a complete binary tree of
//   the padded trees' common depth D in heap order (split 1 is the root; the
//   children of split i are 2i+1 on the left and 2i on the right), with a leaf
//   that sat higher up copied into every leaf below it. A walk is exactly D
//   steps i = 2i + (key(x) < key(threshold)), and rows evaluated together go
//   down the top four levels (three at depth 3) eight at a time in vector
//   registers where the processor has AVX2.
// - Compact: any other tree keeps its nodes in pre-order, a leaf pointing at
//   itself, and is walked as many branch-free steps as it is deep. A compact
//   tree of depth 3 or more whose memory allows it also has a top table: rows
//   go down its top three levels eight at a time like a padded tree's, then
//   step on from the node they reached for the levels that remain.
//
// Thresholds and inputs are compared as order keys (orderKey below), so a step
// is one integer compare, and a missing input takes its split's default
// direction in that same compare (keySlot below). Eight trees are walked side
// by side. The sums are
// identical to the reference walk's (gbt_forest.h), bit for bit: every row
// adds its trees' leaves in tree order, whatever their layouts.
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

// A row's keys, two slots per input and one more: slot 2f holds the order key
// of input f with a missing (NaN) input as kMissingKey, which no threshold key
// is above (it goes right); slot 2f + 1 holds it with a missing input as
// kMissingLeftKey, which every threshold key is above (it goes left); slot 2F,
// after the F inputs' slots, is always kMissingKey. A split reads the slot of
// its feature and default direction (keySlot), so missing inputs take their
// default with the same one compare as any other.
inline constexpr uint32_t kMissingKey = 0xFFFFFFFF;
inline constexpr uint32_t kMissingLeftKey = 0;
inline constexpr uint32_t keySlot(uint32_t feature, bool default_left) { return 2 * feature + (default_left ? 1 : 0); }

// A split of a complete tree.
struct GbtFastSplit {
  uint32_t key;   // thresholdKey of the threshold
  uint32_t slot;  // keySlot of its feature and default direction (the top half of the split read as one word)
};
static_assert(sizeof(GbtFastSplit) == 8);

// An unsigned key with the order of the float: for numbers x and y,
// x < y iff orderKey(x) < orderKey(y). Both zeros get the key of +0 (they
// compare equal as floats); NaN gets kMissingKey. The smallest number key,
// that of -inf, is 0x007FFFFF. Made from the bits alone, so the keys a forest
// stores do not depend on the floating-point mode of the thread that builds it.
inline uint32_t orderKey(float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const uint32_t magnitude = bits & 0x7FFFFFFFu;
  const uint32_t flip = static_cast<uint32_t>(static_cast<int32_t>(bits) >> 31) | 0x80000000u;
  const uint32_t key = magnitude == 0 ? 0x80000000u : bits ^ flip;
  return magnitude > 0x7F800000u ? kMissingKey : key;
}

// The key of an input that compares equal to zero (see inputKey), on a thread
// that compares floats as they are: that of +0.
inline constexpr uint32_t kZeroInputKey = 0x80000000u;
// The same on a thread whose float compares read subnormal numbers as zero
// (DAZ on x86-64, flush-to-zero elsewhere), where the reference walk compares
// x < t with every subnormal x and t as a zero. Thresholds keep their keys;
// an input that compares equal to zero there (a zero or a subnormal) gets the
// key just below that of the smallest positive normal number, which is below
// exactly the thresholds above every subnormal, as zero is below exactly the
// thresholds that read as above zero. Every other input is a number that such
// a thread reads as it is.
inline constexpr uint32_t kZeroReadInputKey = 0x807FFFFFu;

// The zero input key for this thread's floating-point mode, as it is now.
uint32_t zeroInputKeyForThisThread();

// The key of an input as this thread compares it with thresholds: orderKey's,
// except that an input that compares equal to zero gets `zero_key`
// (zeroInputKeyForThisThread()). It compares floats, as the reference walk
// does, so on a thread that reads subnormals as zero they get it too.
inline uint32_t inputKey(float x, uint32_t zero_key) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const uint32_t flip = static_cast<uint32_t>(static_cast<int32_t>(bits) >> 31) | 0x80000000u;
  const uint32_t key = x == 0.0f ? zero_key : bits ^ flip;  // selects, so a loop of them vectorises
  return x != x ? kMissingKey : key;
}

// The key stored for a threshold. No number is below a NaN threshold, so it
// gets the key just above kMissingLeftKey: only a missing input that goes left
// is below it.
inline uint32_t thresholdKey(float threshold) {
  const uint32_t key = orderKey(threshold);
  return key == kMissingKey ? kMissingLeftKey + 1 : key;
}

// Deepest padded depth (a padded tree then holds 2^D - 1 splits and 2^D
// leaves), which is also the deepest tree the fast walks take, and the most
// memory the fast forest may take; beyond either, the model keeps the
// reference walk.
inline constexpr uint32_t kMaxFastDepth = 10;
inline constexpr size_t kMaxFastForestBytes = size_t{64} << 20;

// A split of a tree's top three levels, as the vector walk reads it.
struct GbtFastTopSplit {
  int32_t threshold;  // the threshold's key with the sign bit flipped (compared signed)
  uint32_t column;    // offset of the split's key slot in a group's keys (slot * 8)
};

// A node of a compact tree: a split, or a leaf that steps to itself (it reads
// the always-missing slot, so it goes right, by 0).
struct GbtCompactNode {
  uint32_t key;    // a split's threshold key (as GbtFastSplit::key); a leaf's value, as float bits
  uint16_t slot;   // a split's key slot (as GbtFastSplit::slot); slot 2F for a leaf
  uint16_t right;  // offset of the right child (the left child is the next node); 0 for a leaf
};
static_assert(sizeof(GbtCompactNode) == 8);

// The walks, one per instruction set; a forest stores the one it was built for.
enum class GbtFastWalk : uint8_t {
  kPortable,  // the instructions every processor of the target has
  kAvx2,      // rows go down the top levels of padded trees and compact top tables in AVX2 registers
};

// The fastest walk this processor runs, and every walk it runs (kPortable first).
GbtFastWalk bestGbtFastWalk();
std::vector<GbtFastWalk> availableGbtFastWalks();

// A run of consecutive trees that stays in the nearest cache while a block of
// rows walks it: trees [first_tree, next.first_tree), of which padded trees
// [first_padded, next.first_padded), compact trees [first_compact,
// next.first_compact) and compact top tables [first_compact_top,
// next.first_compact_top) in the forest's per-layout arrays.
struct GbtFastTreeBlock {
  uint32_t first_tree, first_padded, first_compact, first_compact_top;
};

struct GbtFastForest {
  static constexpr size_t kTopSplits = 8;  // of a compact top table: heap positions 0 (unused) to 7

  uint32_t depth = 0;  // of every padded tree
  size_t feature_count = 0;
  size_t tree_count = 0;
  GbtFastWalk walk = GbtFastWalk::kPortable;
  // Padded tree p: splits [p * 2^D, (p + 1) * 2^D) by heap position (position
  // 0 is unused); leaves [p * 2^D, (p + 1) * 2^D), the leaf at heap position
  // 2^D + j stored at j; the forest's tree padded_trees[p].
  std::vector<GbtFastSplit> splits;
  std::vector<float> leaves;
  std::vector<uint32_t> padded_trees;
  // Padded tree p: the splits of heap positions 1 to S - 1 at [p * S + 1, (p + 1) * S),
  // for walking several rows down the top levels together: S = 16 (four
  // levels) from depth 4, 8 (three) at depth 3; empty below depth 3.
  std::vector<GbtFastTopSplit> top;
  // Compact tree c: nodes from compact_roots[c] on, compact_depths[c] levels;
  // the forest's tree compact_trees[c].
  std::vector<GbtCompactNode> compact_nodes;
  std::vector<uint32_t> compact_roots;
  std::vector<uint8_t> compact_depths;
  std::vector<uint32_t> compact_trees;
  // Compact tree c: the levels left below its top table (compact_depths[c] - 3
  // with one, compact_depths[c] without).
  std::vector<uint8_t> compact_steps;
  // Compact top table q, of compact tree compact_top_trees[q] (increasing):
  // splits at [q * 8 + 1, q * 8 + 8) as in `top`, a leaf above level 3 as
  // splits that send every input right; the node each of the eight outcomes
  // (heap positions 8 to 15) continues from, as an offset from the tree's root,
  // at compact_continue[q * 8 + position - 8] (a leaf continues from itself).
  std::vector<GbtFastTopSplit> compact_top;
  std::vector<uint16_t> compact_continue;
  std::vector<uint32_t> compact_top_trees;
  // The tree blocks in order, then one past the last tree (tree_count and the
  // per-layout counts).
  std::vector<GbtFastTreeBlock> blocks;
};
// Bytes the forest's arrays take (what a model holds for the fast walk).
size_t gbtFastForestBytes(const GbtFastForest& forest);

// The memory a forest's real nodes take, which the fast forest stays within
// twice of: every split as a GbtFastSplit (8 bytes), every leaf as a float (4
// bytes), and 8 bytes a tree for its root and depth, which any walk needs.
size_t gbtRealNodeBytes(const GbtForest& forest);

// Empty when a tree is deeper than kMaxFastDepth or the fast forest would need
// more than kMaxFastForestBytes. A tree is padded when its complete form at
// the padded depth (the one that pads the most trees) takes at most twice the
// memory of its real nodes (gbtRealNodeBytes), and while the whole forest
// stays within twice; the others are compact, which takes less than twice
// (only a forest of a few single-leaf trees exceeds it). A compact tree
// of depth 3 or more has a top table when its nodes and table stay within
// twice its real nodes. `walk`
// is for tests (a walk this processor lacks is taken as kPortable); the model
// takes the best.
std::optional<GbtFastForest> buildFastForest(const GbtForest& forest, GbtFastWalk walk = bestGbtFastWalk());

// The margin of one row. Inputs become key slots first; a row with missing
// inputs walks as fast as one without. The answer is the reference walk's on
// the calling thread in any floating-point mode: its input keys follow the
// mode (zeroInputKeyForThisThread, read once a call), and its leaves are
// added there in the same order.
// REQUIRES: row holds feature_count values.
float gbtFastMargin(const GbtFastForest& forest, float base_margin, const float* row);

// Margins of `count` rows (`stride` values apart), each as gbtFastMargin. The
// rows walk one cache-sized block of trees after another, so every row after
// the first finds the block's splits and leaves cached.
void gbtFastMargins(const GbtFastForest& forest, float base_margin, const float* rows, size_t count, size_t stride,
                    float* margins);

}  // namespace platform::ml
