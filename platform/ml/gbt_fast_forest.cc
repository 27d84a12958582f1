#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "platform/ml/gbt_forest.h"

namespace platform::ml {
namespace {

// One step down from split i of a block of complete trees whose lane starts
// at split `first`: the children of relative split r are 2r+1 and 2r+2, so in
// block indices the next split is 2i + 2 - first - (went left). Written with
// integer arithmetic: a plain conditional here becomes a data-dependent jump.
// `row` holds feature f at row[f * kStride].
template <bool kMissing, size_t kStride = 1>
inline uint32_t step(const GbtFastSplit* block, uint32_t i, uint32_t first, const float* row) {
  const GbtFastSplit& s = block[i];
  const float x = row[s.feature * kStride];
  uint32_t left = static_cast<uint32_t>(x < s.threshold);
  if constexpr (kMissing) left |= static_cast<uint32_t>(x != x) & s.default_left;
  return 2 * i + 2 - first - left;
}

// kDepth is a template argument so the walk unrolls and the per-tree strides
// are constants.
template <uint32_t kDepth, bool kMissing>
float marginOf(const GbtFastForest& forest, float margin, const float* row) {
  constexpr uint32_t kSplits = (1u << kDepth) - 1;
  constexpr uint32_t kLeaves = 1u << kDepth;
  constexpr size_t kLanes = 8;
  const GbtFastSplit* splits = forest.splits.data();
  const float* leaves = forest.leaves.data();
  const size_t trees = forest.tree_count;
  size_t t = 0;
  for (; t + kLanes <= trees; t += kLanes) {
    // One base for the block of trees; each lane's tree lies a constant
    // stride further, which the addressing absorbs.
    const GbtFastSplit* block = splits + t * kSplits;
    uint32_t at[kLanes];
    for (uint32_t lane = 0; lane < kLanes; ++lane) at[lane] = lane * kSplits;
#pragma GCC unroll 16
    for (uint32_t k = 0; k < kDepth; ++k)
#pragma GCC unroll 8
      for (uint32_t lane = 0; lane < kLanes; ++lane) at[lane] = step<kMissing>(block, at[lane], lane * kSplits, row);
    // After kDepth steps lane l sits at l * kSplits + kSplits + leaf.
    const float* leafBlock = leaves + t * kLeaves;
    for (uint32_t lane = 0; lane < kLanes; ++lane)  // tree order, as the reference sums
      margin += leafBlock[lane * kLeaves + at[lane] - lane * kSplits - kSplits];
  }
  for (; t < trees; ++t) {
    uint32_t at = 0;
    for (uint32_t k = 0; k < kDepth; ++k) at = step<kMissing>(splits + t * kSplits, at, 0, row);
    margin += leaves[t * kLeaves + at - kSplits];
  }
  return margin;
}

template <uint32_t kDepth>
float marginAtDepth(const GbtFastForest& forest, float base_margin, const float* row) {
  bool missing = false;
  for (size_t i = 0; i < forest.feature_count; ++i) missing |= row[i] != row[i];
  return missing ? marginOf<kDepth, true>(forest, base_margin, row)
                 : marginOf<kDepth, false>(forest, base_margin, row);
}

using MarginFunction = float (*)(const GbtFastForest&, float, const float*);

template <uint32_t... kDepths>
constexpr auto marginTable(std::integer_sequence<uint32_t, kDepths...>) {
  return std::array<MarginFunction, sizeof...(kDepths)>{&marginAtDepth<kDepths>...};
}

constexpr auto kMarginByDepth = marginTable(std::make_integer_sequence<uint32_t, kMaxFastDepth + 1>{});

// Several rows through one tree: the tree's splits and leaves stay in the
// nearest cache while each row takes its kDepth steps, and the rows' walks are
// independent, so they overlap. Each row's leaf is added to its own margin, so
// every row still sums its trees in tree order. The rows' values are
// interleaved (feature f of lane l at lanes[f * kLanes + l]), so every lane
// reads its value at a constant offset from one base.
template <uint32_t kDepth, bool kMissing, size_t kLanes>
inline void addTree(const GbtFastSplit* splits, const float* leaves, const float* lanes, float* margins) {
  constexpr uint32_t kSplits = (1u << kDepth) - 1;
  // Word-sized indices address without a zero extension per step.
  size_t at[kLanes] = {};
#pragma GCC unroll 16
  for (uint32_t k = 0; k < kDepth; ++k)
#pragma GCC unroll 8
    for (size_t l = 0; l < kLanes; ++l) {
      const GbtFastSplit& s = splits[at[l]];
      const float x = lanes[s.feature * kLanes + l];
      size_t right = static_cast<size_t>(!(x < s.threshold));
      if constexpr (kMissing) right &= ~(static_cast<size_t>(x != x) & s.default_left);
      at[l] = 2 * at[l] + 1 + right;
    }
  for (size_t l = 0; l < kLanes; ++l) margins[l] += leaves[at[l] - kSplits];
}

// Rows are walked through one tree in groups of 8, then 4, 2 and 1 for what
// is left; a block of rows goes through the whole forest together.
constexpr size_t kRowGroup = 8;
constexpr size_t kRowBlock = 64;

size_t groupSize(size_t first, size_t count) {
  const size_t left = count - first;
  return left >= 8 ? 8 : left >= 4 ? 4 : left >= 2 ? 2 : 1;
}

// Margins of `count` rows (at most kRowBlock), tree by tree; `lanes` holds the
// rows interleaved group by group.
template <uint32_t kDepth, bool kMissing>
void blockOf(const GbtFastForest& forest, float base_margin, const float* lanes, size_t count, float* margins) {
  constexpr uint32_t kSplits = (1u << kDepth) - 1;
  constexpr uint32_t kLeaves = 1u << kDepth;
  for (size_t r = 0; r < count; ++r) margins[r] = base_margin;
  const size_t features = forest.feature_count;
  const GbtFastSplit* splits = forest.splits.data();
  const float* leaves = forest.leaves.data();
  for (size_t t = 0; t < forest.tree_count; ++t, splits += kSplits, leaves += kLeaves) {
    for (size_t r = 0; r < count; r += groupSize(r, count)) {
      const float* group = lanes + r * features;
      switch (groupSize(r, count)) {
        case 8: addTree<kDepth, kMissing, 8>(splits, leaves, group, margins + r); break;
        case 4: addTree<kDepth, kMissing, 4>(splits, leaves, group, margins + r); break;
        case 2: addTree<kDepth, kMissing, 2>(splits, leaves, group, margins + r); break;
        default: addTree<kDepth, kMissing, 1>(splits, leaves, group, margins + r); break;
      }
    }
  }
}

template <uint32_t kDepth>
void blockAtDepth(const GbtFastForest& forest, float base_margin, const float* rows, size_t count, size_t stride,
                  float* margins) {
  static_assert(kRowBlock % kRowGroup == 0);
  const size_t features = forest.feature_count;
  std::vector<float> lanes(count * features);
  bool missing = false;
  for (size_t first = 0; first < count; first += groupSize(first, count)) {
    const size_t group = groupSize(first, count);
    float* out = lanes.data() + first * features;
    for (size_t l = 0; l < group; ++l)
      for (size_t f = 0; f < features; ++f) {
        const float x = rows[(first + l) * stride + f];
        missing |= x != x;
        out[f * group + l] = x;
      }
  }
  if (missing)
    blockOf<kDepth, true>(forest, base_margin, lanes.data(), count, margins);
  else
    blockOf<kDepth, false>(forest, base_margin, lanes.data(), count, margins);
}

using BlockFunction = void (*)(const GbtFastForest&, float, const float*, size_t, size_t, float*);

template <uint32_t... kDepths>
constexpr auto blockTable(std::integer_sequence<uint32_t, kDepths...>) {
  return std::array<BlockFunction, sizeof...(kDepths)>{&blockAtDepth<kDepths>...};
}

constexpr auto kBlockByDepth = blockTable(std::make_integer_sequence<uint32_t, kMaxFastDepth + 1>{});

}  // namespace

float gbtFastMargin(const GbtFastForest& forest, float base_margin, const float* row) {
  return kMarginByDepth[forest.depth](forest, base_margin, row);
}

void gbtFastMargins(const GbtFastForest& forest, float base_margin, const float* rows, size_t count, size_t stride,
                    float* margins) {
  if (count == 1) {  // one row: eight trees side by side instead
    margins[0] = gbtFastMargin(forest, base_margin, rows);
    return;
  }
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
