#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/ml/gbt_fast_forest.h"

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
// `splits`. On x86-64 it loads the split whole (threshold key in the low half,
// feature in the top sixteen bits), shifts the feature out, loads the input's
// key through it, compares it with the threshold, and adds-with-carry the
// position to itself, which doubles it and adds the compare's carry (the input
// is below the threshold: left). Two loads a step rather than three; the
// copy of the split into a second register costs nothing where moves are
// renamed.
template <size_t kNodes, size_t kTree>
inline void stepWithoutMissing(const GbtFastSplit* splits, const uint32_t* keys, size_t& at) {
#if defined(__x86_64__) && defined(__GNUC__)
  static_assert(offsetof(GbtFastSplit, key) == 0 && offsetof(GbtFastSplit, feature) == 6);
  constexpr size_t kBytes = kTree * kNodes * sizeof(GbtFastSplit);
  uint64_t split;
  size_t key;
  asm("movq %c[split_at](%[splits],%[at],8), %[split]\n\t"
      "movq %[split], %[key]\n\t"
      "shrq $48, %[key]\n\t"
      "movl (%[keys],%[key],4), %k[key]\n\t"
      "cmpl %k[split], %k[key]\n\t"
      "adcq %[at], %[at]"
      : [at] "+r"(at), [split] "=&r"(split), [key] "=&r"(key)
      : [splits] "r"(splits), [keys] "r"(keys), [split_at] "i"(kBytes)
      : "cc", "memory");  // it reads the splits and keys
#else
  at = childOf<false>(splits[kTree * kNodes + at], at, keys[splits[kTree * kNodes + at].feature]);
#endif
}

// Trees walked side by side by one row: their walks are independent, so they
// overlap.
constexpr size_t kLanes = 8;

// Rows evaluated together by the vector walk of the top levels, and those
// levels: every row of a group shares a tree's first splits, so eight rows go
// down the top three levels in one AVX2 register, with no gathers (the seven
// candidate splits are all loaded and the right ones blended in).
constexpr size_t kGroupRows = 8;
constexpr uint32_t kTopLevels = 3;
// Fewest rows for which a group's vector walk pays for itself.
constexpr size_t kMinGroupRows = 4;
// Start positions are stored per tree for the eight rows of a group.
constexpr size_t kStartStride = kGroupRows;

#if defined(__x86_64__) && defined(__GNUC__)
#define AR_VECTOR_TOP 1

bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// The eight rows' keys for the feature of a top split, at `column` in the group's keys.
[[gnu::target("avx2")]] inline __m256i keysOf(uint32_t column, const int32_t* columns) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(columns + column));
}
[[gnu::target("avx2")]] inline __m256i thresholdOf(const GbtFastTopSplit& split) {
  return _mm256_set1_epi32(split.threshold);
}
// All ones in the rows whose key is below the threshold (they go left).
[[gnu::target("avx2")]] inline __m256i goesLeft(__m256i threshold, __m256i keys) {
  return _mm256_cmpgt_epi32(threshold, keys);
}
// `left` in the rows of `mask`, else `right`.
[[gnu::target("avx2")]] inline __m256i pick(__m256i right, __m256i left, __m256i mask) {
  // The float blend reads one sign bit per lane, which the masks have as they
  // are; the byte blend makes compilers rebuild the mask byte by byte first.
  return _mm256_castps_si256(
      _mm256_blendv_ps(_mm256_castsi256_ps(right), _mm256_castsi256_ps(left), _mm256_castsi256_ps(mask)));
}

// The keys of eight rows feature by feature, with the sign bit flipped:
// columns[f * 8 + lane] = rows[lane][f] ^ 0x80000000. Eight features at a time
// go through an 8x8 transpose in registers.
[[gnu::target("avx2")]] void toColumns(const uint32_t* const* rows, size_t features, int32_t* columns) {
  const __m256i sign = _mm256_set1_epi32(INT32_MIN);
  size_t f = 0;
  for (; f + 8 <= features; f += 8) {
    __m256i v[8];
    for (int lane = 0; lane < 8; ++lane)
      v[lane] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[lane] + f));
    // Transpose: 32-bit, then 64-bit interleaves within the 128-bit halves, then the halves.
    const __m256i a0 = _mm256_unpacklo_epi32(v[0], v[1]), a1 = _mm256_unpackhi_epi32(v[0], v[1]);
    const __m256i a2 = _mm256_unpacklo_epi32(v[2], v[3]), a3 = _mm256_unpackhi_epi32(v[2], v[3]);
    const __m256i a4 = _mm256_unpacklo_epi32(v[4], v[5]), a5 = _mm256_unpackhi_epi32(v[4], v[5]);
    const __m256i a6 = _mm256_unpacklo_epi32(v[6], v[7]), a7 = _mm256_unpackhi_epi32(v[6], v[7]);
    const __m256i b0 = _mm256_unpacklo_epi64(a0, a2), b1 = _mm256_unpackhi_epi64(a0, a2);
    const __m256i b2 = _mm256_unpacklo_epi64(a1, a3), b3 = _mm256_unpackhi_epi64(a1, a3);
    const __m256i b4 = _mm256_unpacklo_epi64(a4, a6), b5 = _mm256_unpackhi_epi64(a4, a6);
    const __m256i b6 = _mm256_unpacklo_epi64(a5, a7), b7 = _mm256_unpackhi_epi64(a5, a7);
    const __m256i out[8] = {
        _mm256_permute2x128_si256(b0, b4, 0x20), _mm256_permute2x128_si256(b1, b5, 0x20),
        _mm256_permute2x128_si256(b2, b6, 0x20), _mm256_permute2x128_si256(b3, b7, 0x20),
        _mm256_permute2x128_si256(b0, b4, 0x31), _mm256_permute2x128_si256(b1, b5, 0x31),
        _mm256_permute2x128_si256(b2, b6, 0x31), _mm256_permute2x128_si256(b3, b7, 0x31),
    };
    for (int j = 0; j < 8; ++j)
      _mm256_store_si256(reinterpret_cast<__m256i*>(columns + (f + j) * 8), _mm256_xor_si256(out[j], sign));
  }
  for (; f < features; ++f)
    for (size_t lane = 0; lane < 8; ++lane) columns[f * 8 + lane] = static_cast<int32_t>(rows[lane][f] ^ 0x80000000u);
}

// The heap positions at level kTopLevels of trees [first, last) for kGroups
// groups of eight rows. The keys of group g are at columns + g * groupKeys,
// feature by feature (eight per feature, with the sign bit flipped, so that a
// signed compare orders them as the unsigned keys); its positions go to
// starts + g * groupStarts, eight per tree. The groups share each tree's
// thresholds and key offsets, loaded once.
template <size_t kGroups>
[[gnu::target("avx2")]] void topPositions(const GbtFastForest& forest, size_t first, size_t last,
                                          const int32_t* columns, size_t groupKeys, uint32_t* starts,
                                          size_t groupStarts) {
  for (size_t t = first; t < last; ++t, starts += kStartStride) {
    const GbtFastTopSplit* top = forest.top.data() + t * GbtFastForest::kTopSplits;
    const __m256i t0 = thresholdOf(top[1]), t1r = thresholdOf(top[2]), t1l = thresholdOf(top[3]);
    const __m256i t2[4] = {thresholdOf(top[4]), thresholdOf(top[5]), thresholdOf(top[6]), thresholdOf(top[7])};
    // Read once: the stores below could otherwise alias them.
    uint32_t c[GbtFastForest::kTopSplits];
    for (size_t at = 1; at < GbtFastForest::kTopSplits; ++at) c[at] = top[at].column;
#pragma GCC unroll 4
    for (size_t g = 0; g < kGroups; ++g) {
      const int32_t* keys = columns + g * groupKeys;
      // Level 0: the root. Level 1: split 2 (right) or 3 (left).
      const __m256i l0 = goesLeft(t0, keysOf(c[1], keys));
      const __m256i l1 = goesLeft(pick(t1r, t1l, l0), pick(keysOf(c[2], keys), keysOf(c[3], keys), l0));
      // Level 2: splits 4 and 5 under split 2, 6 and 7 under split 3.
      const __m256i k2 = pick(pick(keysOf(c[4], keys), keysOf(c[5], keys), l1),
                              pick(keysOf(c[6], keys), keysOf(c[7], keys), l1), l0);
      const __m256i l2 = goesLeft(pick(pick(t2[0], t2[1], l1), pick(t2[2], t2[3], l1), l0), k2);
      // Position 8 + 4 L0 + 2 L1 + L2, with L = 1 for left (the masks are -1).
      __m256i position = _mm256_set1_epi32(8);
      position = _mm256_sub_epi32(position, _mm256_slli_epi32(l0, 2));
      position = _mm256_sub_epi32(position, _mm256_slli_epi32(l1, 1));
      position = _mm256_sub_epi32(position, l2);
      _mm256_store_si256(reinterpret_cast<__m256i*>(starts + g * groupStarts), position);
    }
  }
}
#else
#define AR_VECTOR_TOP 0
#endif

// One row (as order keys) through trees [first, last), kLanes trees side by
// side, adding each leaf to `margin` in tree order. kDepth is a template
// argument so the walk unrolls and the per-tree strides are constants the
// addressing absorbs.
//
// With kFrom > 0 the first kFrom levels are already walked: tree first + i
// starts at heap position starts[i * kStartStride] instead of the root.
template <uint32_t kDepth, bool kMissing, uint32_t kFrom = 0>
[[gnu::always_inline]] inline float marginOf(const GbtFastForest& forest, float margin, const uint32_t* keys,
                                             size_t first, size_t last, const uint32_t* starts = nullptr) {
  constexpr size_t kNodes = size_t{1} << kDepth;  // per tree, splits and leaves alike
  const GbtFastSplit* splits = forest.splits.data() + first * kNodes;
  const float* leaves = forest.leaves.data() + first * kNodes - kNodes;  // indexed by heap position
  auto start = [starts](size_t tree) -> size_t { return kFrom == 0 ? 1 : starts[tree * kStartStride]; };
  size_t t = first;
  for (; t + kLanes <= last; t += kLanes, splits += kLanes * kNodes, leaves += kLanes * kNodes) {
    if constexpr (kMissing) {
      size_t at[kLanes];
#pragma GCC unroll 8
      for (size_t lane = 0; lane < kLanes; ++lane) at[lane] = start(t - first + lane);
#pragma GCC unroll 16
      for (uint32_t k = kFrom; k < kDepth; ++k)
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
      const size_t i = t - first;
      size_t a0 = start(i), a1 = start(i + 1), a2 = start(i + 2), a3 = start(i + 3), a4 = start(i + 4),
             a5 = start(i + 5), a6 = start(i + 6), a7 = start(i + 7);
#pragma GCC unroll 16
      for (uint32_t k = kFrom; k < kDepth; ++k) {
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
    size_t at = start(t - first);
    for (uint32_t k = kFrom; k < kDepth; ++k) at = childOf<kMissing>(splits[at], at, keys[splits[at].feature]);
    margin += leaves[at];
  }
  return margin;
}

// marginOf for the rows rows[0, n) of a block, in one call; with kFrom > 0
// row rows[i] starts from starts + i.
template <uint32_t kDepth, bool kMissing, uint32_t kFrom = 0>
[[gnu::noinline]] void marginsOf(const GbtFastForest& forest, const uint32_t* keys, const uint8_t* rows, size_t n,
                                 float* margins, size_t first, size_t last, const uint32_t* starts = nullptr) {
  const size_t stride = forest.feature_count;
  for (size_t i = 0; i < n; ++i) {
    const size_t r = rows[i];
    margins[r] = marginOf<kDepth, kMissing, kFrom>(forest, margins[r], keys + r * stride, first, last,
                                                   kFrom == 0 ? nullptr : starts + i);
  }
}

// The order keys of one row; true when an input is missing.
bool toKeys(const float* row, size_t features, uint32_t* keys) {
  uint32_t missing = 0;
  for (size_t i = 0; i < features; ++i) {
    keys[i] = orderKey(row[i]);
    missing |= keys[i] == kMissingKey;
  }
  return missing != 0;
}

#if AR_VECTOR_TOP
// toKeys eight inputs at a time: orderKey's selects as blends.
[[gnu::target("avx2")]] bool toKeysAvx2(const float* row, size_t features, uint32_t* keys) {
  const __m256i sign = _mm256_set1_epi32(INT32_MIN);
  __m256i missing = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 8 <= features; i += 8) {
    const __m256 x = _mm256_loadu_ps(row + i);
    const __m256i bits = _mm256_castps_si256(x);
    __m256i key = _mm256_xor_si256(bits, _mm256_or_si256(_mm256_srai_epi32(bits, 31), sign));
    key = _mm256_blendv_epi8(key, sign, _mm256_castps_si256(_mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_EQ_OQ)));
    const __m256i nan = _mm256_castps_si256(_mm256_cmp_ps(x, x, _CMP_UNORD_Q));
    missing = _mm256_or_si256(missing, nan);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(keys + i), _mm256_or_si256(key, nan));  // NaN: kMissingKey
  }
  const bool tailMissing = toKeys(row + i, features - i, keys + i);
  return tailMissing || !_mm256_testz_si256(missing, missing);
}
#endif

bool rowKeys(const float* row, size_t features, uint32_t* keys) {
#if AR_VECTOR_TOP
  if (hasAvx2()) return toKeysAvx2(row, features, keys);
#endif
  return toKeys(row, features, keys);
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
  // The rows by what they need: complete ones, then those with missing inputs.
  std::array<uint8_t, kRowBlock> complete, withMissing;
  size_t completeCount = 0, missingCount = 0;
  for (size_t r = 0; r < count; ++r) {
    if (missing[r])
      withMissing[missingCount++] = static_cast<uint8_t>(r);
    else
      complete[completeCount++] = static_cast<uint8_t>(r);
  }
#if AR_VECTOR_TOP
  if constexpr (kDepth >= kTopLevels) {
    // Complete rows go through the top levels eight at a time. A last group
    // of fewer rows repeats its first row in the other lanes; below
    // kMinGroupRows that costs more than it saves, and those rows walk from
    // the root.
    const size_t grouped = completeCount % kGroupRows >= kMinGroupRows
                               ? completeCount
                               : completeCount / kGroupRows * kGroupRows;
    const size_t groups = (grouped + kGroupRows - 1) / kGroupRows;
    if (groups > 0 && !forest.top.empty() && hasAvx2() && groups * kGroupRows * stride <= kStackKeys) {
      alignas(32) std::array<int32_t, kStackKeys> columns;
      for (size_t g = 0; g < groups; ++g) {
        std::array<const uint32_t*, kGroupRows> rows;
        for (size_t lane = 0; lane < kGroupRows; ++lane) {
          const size_t i = g * kGroupRows + lane;
          rows[lane] = keys + complete[i < grouped ? i : g * kGroupRows] * stride;
        }
        toColumns(rows.data(), stride, columns.data() + g * stride * kGroupRows);
      }
      constexpr size_t kGroupStarts = kTreesPerBlock * kStartStride;
      alignas(32) std::array<uint32_t, kRowBlock / kGroupRows * kGroupStarts> starts;
      const size_t groupKeys = stride * kGroupRows;
      for (size_t first = 0; first < forest.tree_count; first += kTreesPerBlock) {
        const size_t last = std::min(forest.tree_count, first + kTreesPerBlock);
        // Up to three groups at a time.
        for (size_t g = 0; g < groups;) {
          const int32_t* groupColumns = columns.data() + g * groupKeys;
          uint32_t* groupStarts = starts.data() + g * kGroupStarts;
          const size_t n = std::min<size_t>(3, groups - g);
          if (n == 3)
            topPositions<3>(forest, first, last, groupColumns, groupKeys, groupStarts, kGroupStarts);
          else if (n == 2)
            topPositions<2>(forest, first, last, groupColumns, groupKeys, groupStarts, kGroupStarts);
          else
            topPositions<1>(forest, first, last, groupColumns, groupKeys, groupStarts, kGroupStarts);
          g += n;
        }
        for (size_t g = 0; g < groups; ++g)
          marginsOf<kDepth, false, kTopLevels>(forest, keys, complete.data() + g * kGroupRows,
                                               std::min(kGroupRows, grouped - g * kGroupRows), margins, first,
                                               last, starts.data() + g * kGroupStarts);
        marginsOf<kDepth, false>(forest, keys, complete.data() + grouped, completeCount - grouped, margins, first,
                                 last);
        marginsOf<kDepth, true>(forest, keys, withMissing.data(), missingCount, margins, first, last);
      }
      return;
    }
  }
#endif
  for (size_t first = 0; first < forest.tree_count; first += kTreesPerBlock) {
    const size_t last = std::min(forest.tree_count, first + kTreesPerBlock);
    marginsOf<kDepth, false>(forest, keys, complete.data(), completeCount, margins, first, last);
    marginsOf<kDepth, true>(forest, keys, withMissing.data(), missingCount, margins, first, last);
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
      missing[r] = rowKeys(rows + (first + r) * stride, features, keys + r * features);
      margins[first + r] = base_margin;
    }
    block(forest, keys, missing.data(), n, margins + first);
  }
}

size_t gbtFastForestBytes(const GbtFastForest& forest) {
  return forest.splits.size() * sizeof(GbtFastSplit) + forest.leaves.size() * sizeof(float) +
         forest.top.size() * sizeof(GbtFastTopSplit);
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
  const size_t topBytes = depth >= kTopLevels ? GbtFastForest::kTopSplits * sizeof(GbtFastTopSplit) : 0;
  const size_t bytes = forest.treeCount() * (nodes * (sizeof(GbtFastSplit) + sizeof(float)) + topBytes);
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
      splits[v.position] = {.key = thresholdKey(node.value),
                            .default_left = static_cast<uint16_t>((node.feature & GbtNode::kDefaultLeft) != 0),
                            .feature = static_cast<uint16_t>(node.feature & GbtNode::kFeatureMask)};
      stack.push_back({v.node + node.right, 2 * v.position, v.depth + 1});
      stack.push_back({v.node + 1, 2 * v.position + 1, v.depth + 1});
    }
  }
  if (depth >= kTopLevels) {
    fast.top.resize(fast.tree_count * GbtFastForest::kTopSplits);
    for (size_t t = 0; t < fast.tree_count; ++t)
      for (size_t at = 1; at < GbtFastForest::kTopSplits; ++at) {
        const GbtFastSplit& split = fast.splits[t * nodes + at];
        fast.top[t * GbtFastForest::kTopSplits + at] = {static_cast<int32_t>(split.key ^ 0x80000000u),
                                                        static_cast<uint32_t>(split.feature * kGroupRows)};
      }
  }
  return fast;
}

}  // namespace platform::ml
