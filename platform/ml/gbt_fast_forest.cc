#include <algorithm>
#include <array>
#include <utility>

#include "platform/ml/gbt_forest.h"

namespace platform::ml {
namespace {

// One step down a complete tree: from split `at` (breadth-first, the children
// of split i are 2i+1 and 2i+2) given the input x of that split. Written with
// integer arithmetic: a plain conditional here becomes a data-dependent jump.
// Word-sized indices address without a zero extension per step.
template <bool kMissing>
inline size_t childOf(const GbtFastSplit& s, size_t at, float x) {
  size_t right = static_cast<size_t>(!(x < s.threshold));
  if constexpr (kMissing) right &= ~(static_cast<size_t>(x != x) & s.default_left);
  return 2 * at + 1 + right;
}

// One row through trees [first, last), eight trees side by side (their walks
// are independent, so they overlap), adding each leaf to `margin` in tree
// order. kDepth is a template argument so the walk unrolls and the per-tree
// strides are constants the addressing absorbs.
template <uint32_t kDepth, bool kMissing>
float marginOf(const GbtFastForest& forest, float margin, const float* row, size_t first, size_t last) {
  constexpr uint32_t kSplits = (1u << kDepth) - 1;
  constexpr uint32_t kLeaves = 1u << kDepth;
  constexpr size_t kLanes = 8;
  const GbtFastSplit* splits = forest.splits.data() + first * kSplits;
  const float* leaves = forest.leaves.data() + first * kLeaves;
  size_t t = first;
  for (; t + kLanes <= last; t += kLanes, splits += kLanes * kSplits, leaves += kLanes * kLeaves) {
    size_t at[kLanes] = {};
#pragma GCC unroll 16
    for (uint32_t k = 0; k < kDepth; ++k)
#pragma GCC unroll 8
      for (size_t lane = 0; lane < kLanes; ++lane) {
        const GbtFastSplit& s = splits[lane * kSplits + at[lane]];
        at[lane] = childOf<kMissing>(s, at[lane], row[s.feature]);
      }
    for (size_t lane = 0; lane < kLanes; ++lane)  // tree order, as the reference sums
      margin += leaves[lane * kLeaves + at[lane] - kSplits];
  }
  for (; t < last; ++t, splits += kSplits, leaves += kLeaves) {
    size_t at = 0;
    for (uint32_t k = 0; k < kDepth; ++k) at = childOf<kMissing>(splits[at], at, row[splits[at].feature]);
    margin += leaves[at - kSplits];
  }
  return margin;
}

bool hasMissing(const float* row, size_t features) {
  bool missing = false;
  for (size_t i = 0; i < features; ++i) missing |= row[i] != row[i];
  return missing;
}

template <uint32_t kDepth>
float marginAtDepth(const GbtFastForest& forest, float base_margin, const float* row) {
  return hasMissing(row, forest.feature_count)
             ? marginOf<kDepth, true>(forest, base_margin, row, 0, forest.tree_count)
             : marginOf<kDepth, false>(forest, base_margin, row, 0, forest.tree_count);
}

// Trees whose splits and leaves stay in the nearest cache while every row of
// a batch walks them (32 trees of depth 6 take 24 KiB).
constexpr size_t kTreeBlockBytes = size_t{24} << 10;
// Rows whose NaN check is kept while they go through the forest.
constexpr size_t kRowBlock = 64;

// Several rows, one block of trees at a time: each row still adds its leaves
// in tree order. REQUIRES: count <= kRowBlock.
template <uint32_t kDepth>
void blockAtDepth(const GbtFastForest& forest, float base_margin, const float* rows, size_t count, size_t stride,
                  float* margins) {
  constexpr size_t kTreeBytes = ((1u << kDepth) - 1) * sizeof(GbtFastSplit) + (1u << kDepth) * sizeof(float);
  constexpr size_t kTreesPerBlock = std::max<size_t>(8, kTreeBlockBytes / kTreeBytes / 8 * 8);
  std::array<bool, kRowBlock> missing;
  for (size_t r = 0; r < count; ++r) {
    missing[r] = hasMissing(rows + r * stride, forest.feature_count);
    margins[r] = base_margin;
  }
  for (size_t first = 0; first < forest.tree_count; first += kTreesPerBlock) {
    const size_t last = std::min(forest.tree_count, first + kTreesPerBlock);
    for (size_t r = 0; r < count; ++r)
      margins[r] = missing[r] ? marginOf<kDepth, true>(forest, margins[r], rows + r * stride, first, last)
                              : marginOf<kDepth, false>(forest, margins[r], rows + r * stride, first, last);
  }
}

using MarginFunction = float (*)(const GbtFastForest&, float, const float*);
using BlockFunction = void (*)(const GbtFastForest&, float, const float*, size_t, size_t, float*);

template <uint32_t... kDepths>
constexpr auto marginTable(std::integer_sequence<uint32_t, kDepths...>) {
  return std::array<MarginFunction, sizeof...(kDepths)>{&marginAtDepth<kDepths>...};
}
template <uint32_t... kDepths>
constexpr auto blockTable(std::integer_sequence<uint32_t, kDepths...>) {
  return std::array<BlockFunction, sizeof...(kDepths)>{&blockAtDepth<kDepths>...};
}

constexpr auto kMarginByDepth = marginTable(std::make_integer_sequence<uint32_t, kMaxFastDepth + 1>{});
constexpr auto kBlockByDepth = blockTable(std::make_integer_sequence<uint32_t, kMaxFastDepth + 1>{});

}  // namespace

float gbtFastMargin(const GbtFastForest& forest, float base_margin, const float* row) {
  return kMarginByDepth[forest.depth](forest, base_margin, row);
}

void gbtFastMargins(const GbtFastForest& forest, float base_margin, const float* rows, size_t count, size_t stride,
                    float* margins) {
  const BlockFunction block = kBlockByDepth[forest.depth];
  for (size_t r = 0; r < count; r += kRowBlock)
    block(forest, base_margin, rows + r * stride, std::min(kRowBlock, count - r), stride, margins + r);
}

std::optional<GbtFastForest> buildFastForest(const GbtForest& forest) {
  struct Visit {
    uint32_t node;      // index into forest.nodes
    uint32_t position;  // breadth-first index in the complete tree
    uint32_t depth;
  };
  std::vector<Visit> stack;
  uint32_t depth = 0;
  for (uint32_t offset : forest.tree_offsets) {
    stack.push_back({offset, 0, 0});
    while (!stack.empty()) {
      const Visit v = stack.back();
      stack.pop_back();
      const GbtNode& node = forest.nodes[v.node];
      if (node.feature == GbtNode::kLeaf) {
        depth = std::max(depth, v.depth);
        continue;
      }
      if (v.depth + 1 > kMaxFastDepth) return std::nullopt;
      stack.push_back({v.node + node.right, 0, v.depth + 1});
      stack.push_back({v.node + 1, 0, v.depth + 1});
    }
  }

  const size_t bytes = forest.treeCount() * ((size_t{1} << depth) * (sizeof(GbtFastSplit) + sizeof(float)));
  if (bytes > kMaxFastForestBytes) return std::nullopt;

  GbtFastForest fast;
  fast.depth = depth;
  fast.feature_count = forest.feature_names.size();
  fast.tree_count = forest.treeCount();
  const uint32_t splitsPerTree = (1u << depth) - 1;
  const uint32_t leavesPerTree = 1u << depth;
  // Pass splits (under a leaf that sat higher up) lead to copies of one value,
  // so their direction does not matter.
  fast.splits.assign(fast.tree_count * splitsPerTree, GbtFastSplit{0.0f, 0, 0});
  fast.leaves.assign(fast.tree_count * leavesPerTree, 0.0f);
  for (size_t t = 0; t < fast.tree_count; ++t) {
    GbtFastSplit* splits = fast.splits.data() + t * splitsPerTree;
    float* leaves = fast.leaves.data() + t * leavesPerTree;
    stack.push_back({forest.tree_offsets[t], 0, 0});
    while (!stack.empty()) {
      const Visit v = stack.back();
      stack.pop_back();
      const GbtNode& node = forest.nodes[v.node];
      if (node.feature == GbtNode::kLeaf) {
        // The complete subtree under this position has 2^(D - d) leaves.
        const uint32_t below = depth - v.depth;
        const uint32_t first = (v.position << below) + ((1u << below) - 1) - splitsPerTree;
        std::fill(leaves + first, leaves + first + (1u << below), node.value);
        continue;
      }
      splits[v.position] = {node.value, static_cast<uint16_t>(node.feature & GbtNode::kFeatureMask),
                            static_cast<uint16_t>((node.feature & GbtNode::kDefaultLeft) != 0)};
      stack.push_back({v.node + node.right, 2 * v.position + 2, v.depth + 1});
      stack.push_back({v.node + 1, 2 * v.position + 1, v.depth + 1});
    }
  }
  return fast;
}

}  // namespace platform::ml
