#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/ml/gbt_forest.h"

namespace platform::ml {
namespace {

// One step down a complete tree in heap order: from split `at` to its left
// child 2at+1 when the input's key is below the threshold's, else to its right
// child 2at. The compare's carry adds straight into the doubled position, with
// no branch and no child offset to load. A missing input (kMissingKey) is
// never below a threshold, so it goes left only where the split says so.
template <bool kMissing>
inline size_t childOf(const GbtFastSplit& s, size_t at, uint32_t key) {
  size_t left = key < s.key;
  if constexpr (kMissing) left |= static_cast<size_t>(key == kMissingKey) & s.default_left;
  return 2 * at + left;
}

// The step without missing inputs for the tree that starts `kTree` trees after
// `splits`. On x86-64 it is four instructions and one scratch register: load
// the feature index, load the input's key through it, compare it with the
// threshold, and add-with-carry the position to itself, which doubles it and
// adds the compare's carry (the input is below the threshold: left). Compilers
// spend two or three more on address arithmetic and a second scratch register.
template <size_t kNodes, size_t kTree>
inline void stepWithoutMissing(const GbtFastSplit* splits, const uint32_t* keys, size_t& at) {
#if defined(__x86_64__) && defined(__GNUC__)
  constexpr size_t kBytes = kTree * kNodes * sizeof(GbtFastSplit);
  size_t scratch;
  asm("movzwl %c[feature_at](%[splits],%[at],8), %k[scratch]\n\t"
      "movl (%[keys],%[scratch],4), %k[scratch]\n\t"
      "cmpl %c[key_at](%[splits],%[at],8), %k[scratch]\n\t"
      "adcq %[at], %[at]"
      : [at] "+r"(at), [scratch] "=&r"(scratch)
      : [splits] "r"(splits), [keys] "r"(keys), [feature_at] "i"(kBytes + offsetof(GbtFastSplit, feature)),
        [key_at] "i"(kBytes + offsetof(GbtFastSplit, key))
      : "cc", "memory");  // it reads the splits and keys
#else
  at = childOf<false>(splits[kTree * kNodes + at], at, keys[splits[kTree * kNodes + at].feature]);
#endif
}

// Trees walked side by side by one row: their walks are independent, so they
// overlap.
constexpr size_t kLanes = 8;

// One row (as order keys) through trees [first, last), kLanes trees side by
// side, adding each leaf to `margin` in tree order. kDepth is a template
// argument so the walk unrolls and the per-tree strides are constants the
// addressing absorbs.
template <uint32_t kDepth, bool kMissing>
[[gnu::noinline]] float marginOf(const GbtFastForest& forest, float margin, const uint32_t* keys, size_t first,
                                 size_t last) {
  constexpr size_t kNodes = size_t{1} << kDepth;  // per tree, splits and leaves alike
  const GbtFastSplit* splits = forest.splits.data() + first * kNodes;
  const float* leaves = forest.leaves.data() + first * kNodes - kNodes;  // indexed by heap position
  size_t t = first;
  for (; t + kLanes <= last; t += kLanes, splits += kLanes * kNodes, leaves += kLanes * kNodes) {
    if constexpr (kMissing) {
      size_t at[kLanes];
#pragma GCC unroll 8
      for (size_t lane = 0; lane < kLanes; ++lane) at[lane] = 1;
#pragma GCC unroll 16
      for (uint32_t k = 0; k < kDepth; ++k)
#pragma GCC unroll 8
        for (size_t lane = 0; lane < kLanes; ++lane) {
          const GbtFastSplit& s = splits[lane * kNodes + at[lane]];
          at[lane] = childOf<true>(s, at[lane], keys[s.feature]);
        }
      for (size_t lane = 0; lane < kLanes; ++lane)  // tree order, as the reference sums
        margin += leaves[lane * kNodes + at[lane]];
    } else {
      // Eight named positions rather than an array, so that every one stays in
      // a register.
      size_t a0 = 1, a1 = 1, a2 = 1, a3 = 1, a4 = 1, a5 = 1, a6 = 1, a7 = 1;
#pragma GCC unroll 16
      for (uint32_t k = 0; k < kDepth; ++k) {
        stepWithoutMissing<kNodes, 0>(splits, keys, a0);
        stepWithoutMissing<kNodes, 1>(splits, keys, a1);
        stepWithoutMissing<kNodes, 2>(splits, keys, a2);
        stepWithoutMissing<kNodes, 3>(splits, keys, a3);
        stepWithoutMissing<kNodes, 4>(splits, keys, a4);
        stepWithoutMissing<kNodes, 5>(splits, keys, a5);
        stepWithoutMissing<kNodes, 6>(splits, keys, a6);
        stepWithoutMissing<kNodes, 7>(splits, keys, a7);
      }
      margin += leaves[a0];  // tree order, as the reference sums
      margin += leaves[kNodes + a1];
      margin += leaves[2 * kNodes + a2];
      margin += leaves[3 * kNodes + a3];
      margin += leaves[4 * kNodes + a4];
      margin += leaves[5 * kNodes + a5];
      margin += leaves[6 * kNodes + a6];
      margin += leaves[7 * kNodes + a7];
    }
  }
  for (; t < last; ++t, splits += kNodes, leaves += kNodes) {
    size_t at = 1;
    for (uint32_t k = 0; k < kDepth; ++k) at = childOf<kMissing>(splits[at], at, keys[splits[at].feature]);
    margin += leaves[at];
  }
  return margin;
}

// The order keys of one row; true when an input is missing.
bool toKeys(const float* row, size_t features, uint32_t* keys) {
  bool missing = false;
  for (size_t i = 0; i < features; ++i) {
    keys[i] = orderKey(row[i]);
    missing |= keys[i] == kMissingKey;
  }
  return missing;
}

// The keys of the rows being evaluated live on the stack when they fit.
constexpr size_t kStackKeys = 4096;
// Most rows evaluated together: their keys and missing flags are kept while
// they go through the forest.
constexpr size_t kRowBlock = 64;
// Trees whose splits and leaves stay in the nearest cache while every row of
// a block walks them (32 trees of depth 6 take 24 KiB).
constexpr size_t kTreeBlockBytes = size_t{24} << 10;

// A block of rows, one block of trees at a time: each row still adds its
// leaves in tree order. REQUIRES: count <= kRowBlock; keys holds count rows of
// feature_count keys.
template <uint32_t kDepth>
void blockAtDepth(const GbtFastForest& forest, const uint32_t* keys, const bool* missing, size_t count,
                  float* margins) {
  constexpr size_t kTreeBytes = (size_t{1} << kDepth) * (sizeof(GbtFastSplit) + sizeof(float));
  constexpr size_t kTreesPerBlock = std::max<size_t>(kLanes, kTreeBlockBytes / kTreeBytes / kLanes * kLanes);
  const size_t stride = forest.feature_count;
  for (size_t first = 0; first < forest.tree_count; first += kTreesPerBlock) {
    const size_t last = std::min(forest.tree_count, first + kTreesPerBlock);
    for (size_t r = 0; r < count; ++r)
      margins[r] = missing[r] ? marginOf<kDepth, true>(forest, margins[r], keys + r * stride, first, last)
                              : marginOf<kDepth, false>(forest, margins[r], keys + r * stride, first, last);
  }
}

using BlockFunction = void (*)(const GbtFastForest&, const uint32_t*, const bool*, size_t, float*);

template <uint32_t... kDepths>
constexpr auto blockTable(std::integer_sequence<uint32_t, kDepths...>) {
  return std::array<BlockFunction, sizeof...(kDepths)>{&blockAtDepth<kDepths>...};
}

constexpr auto kBlockByDepth = blockTable(std::make_integer_sequence<uint32_t, kMaxFastDepth + 1>{});

}  // namespace

float gbtFastMargin(const GbtFastForest& forest, float base_margin, const float* row) {
  float margin;
  gbtFastMargins(forest, base_margin, row, 1, forest.feature_count, &margin);
  return margin;
}

void gbtFastMargins(const GbtFastForest& forest, float base_margin, const float* rows, size_t count, size_t stride,
                    float* margins) {
  const size_t features = forest.feature_count;
  std::array<uint32_t, kStackKeys> stackKeys;
  std::vector<uint32_t> heapKeys;
  uint32_t* keys = stackKeys.data();
  size_t rowsPerBlock = features == 0 ? kRowBlock : std::min(kRowBlock, kStackKeys / features);
  if (rowsPerBlock == 0) {
    heapKeys.resize(features);
    keys = heapKeys.data();
    rowsPerBlock = 1;
  }
  const BlockFunction block = kBlockByDepth[forest.depth];
  std::array<bool, kRowBlock> missing;
  for (size_t first = 0; first < count; first += rowsPerBlock) {
    const size_t n = std::min(rowsPerBlock, count - first);
    for (size_t r = 0; r < n; ++r) {
      missing[r] = toKeys(rows + (first + r) * stride, features, keys + r * features);
      margins[first + r] = base_margin;
    }
    block(forest, keys, missing.data(), n, margins + first);
  }
}

std::optional<GbtFastForest> buildFastForest(const GbtForest& forest) {
  struct Visit {
    uint32_t node;      // index into forest.nodes
    uint32_t position;  // heap position in the complete tree (the root is 1)
    uint32_t depth;
  };
  std::vector<Visit> stack;
  uint32_t depth = 0;
  for (uint32_t offset : forest.tree_offsets) {
    stack.push_back({offset, 1, 0});
    while (!stack.empty()) {
      const Visit v = stack.back();
      stack.pop_back();
      const GbtNode& node = forest.nodes[v.node];
      if (node.feature == GbtNode::kLeaf) {
        depth = std::max(depth, v.depth);
        continue;
      }
      if (v.depth + 1 > kMaxFastDepth) return std::nullopt;
      stack.push_back({v.node + node.right, 1, v.depth + 1});
      stack.push_back({v.node + 1, 1, v.depth + 1});
    }
  }

  const size_t nodes = size_t{1} << depth;  // per tree, splits and leaves alike
  const size_t bytes = forest.treeCount() * nodes * (sizeof(GbtFastSplit) + sizeof(float));
  if (bytes > kMaxFastForestBytes) return std::nullopt;

  GbtFastForest fast;
  fast.depth = depth;
  fast.feature_count = forest.feature_names.size();
  fast.tree_count = forest.treeCount();
  // Pass splits (under a leaf that sat higher up) lead to copies of one value,
  // so their direction does not matter.
  fast.splits.assign(fast.tree_count * nodes, GbtFastSplit{0, 0, 0});
  fast.leaves.assign(fast.tree_count * nodes, 0.0f);
  for (size_t t = 0; t < fast.tree_count; ++t) {
    GbtFastSplit* splits = fast.splits.data() + t * nodes;
    float* leaves = fast.leaves.data() + t * nodes;
    stack.push_back({forest.tree_offsets[t], 1, 0});
    while (!stack.empty()) {
      const Visit v = stack.back();
      stack.pop_back();
      const GbtNode& node = forest.nodes[v.node];
      if (node.feature == GbtNode::kLeaf) {
        // The complete subtree under this position ends in 2^(D - d) leaves,
        // from heap position v.position << (D - d) on.
        const uint32_t below = depth - v.depth;
        const size_t first = (size_t{v.position} << below) - nodes;
        std::fill(leaves + first, leaves + first + (size_t{1} << below), node.value);
        continue;
      }
      splits[v.position] = {thresholdKey(node.value), static_cast<uint16_t>(node.feature & GbtNode::kFeatureMask),
                            static_cast<uint16_t>((node.feature & GbtNode::kDefaultLeft) != 0)};
      stack.push_back({v.node + node.right, 2 * v.position, v.depth + 1});
      stack.push_back({v.node + 1, 2 * v.position + 1, v.depth + 1});
    }
  }
  return fast;
}

}  // namespace platform::ml
