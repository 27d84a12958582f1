#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

// AR_PLAIN_FAST_FOREST builds the walks of other processors on x86-64 too
// (plain C++ steps, no vector top levels), so that tests run them.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(AR_PLAIN_FAST_FOREST)
#include <immintrin.h>
#define AR_VECTOR_TOP 1
#else
#define AR_VECTOR_TOP 0
#endif

#include "platform/ml/gbt_fast_forest.h"

namespace platform::ml {
namespace {

// One step down a padded tree in heap order: from split `at` to its left
// child 2at+1 when the key in the split's slot is below the threshold's, else
// to its right child 2at, with no branch and no child offset to load.
inline size_t childOf(const GbtFastSplit& s, size_t at, const uint32_t* keys) {
  return 2 * at + (keys[s.slot] < s.key);
}

// One step down a compact tree from node `at`: to the next node (the left
// child) where the key in the node's slot is below its threshold, else `right`
// nodes on. A leaf reads the always-missing slot, which is never below, and
// steps right by 0: it stays where it is, which lets every tree of a lane
// group take the same number of steps.
//
// The way is as random as the data, so the step must not branch: compilers
// turn the select into a branch here, which mispredicts on every other node,
// so on x86-64 it is a conditional move (the node's right offset, or 1 where
// the key is below the threshold), and elsewhere a mask.
inline size_t compactStep(const GbtCompactNode* nodes, size_t at, const uint32_t* keys) {
#if AR_VECTOR_TOP
  size_t slot, step;
  static_assert(offsetof(GbtCompactNode, key) == 0 && offsetof(GbtCompactNode, slot) == 4 &&
                offsetof(GbtCompactNode, right) == 6);
  asm("movzwl 4(%[nodes],%[at],8), %k[slot]\n\t"
      "movzwl 6(%[nodes],%[at],8), %k[step]\n\t"
      "movl (%[keys],%[slot],4), %k[slot]\n\t"
      "cmpl (%[nodes],%[at],8), %k[slot]\n\t"
      "cmovbq %[one], %[step]\n\t"
      "addq %[step], %[at]"
      : [at] "+r"(at), [slot] "=&r"(slot), [step] "=&r"(step)
      : [nodes] "r"(nodes), [keys] "r"(keys), [one] "r"(size_t{1})
      : "cc", "memory");  // it reads the nodes and keys
  return at;
#else
  const GbtCompactNode& n = nodes[at];
  const size_t right = n.right;
  const size_t left = size_t{0} - (keys[n.slot] < n.key);  // all ones where the key goes left
  return at + (right ^ ((right ^ 1) & left));             // 1 where it goes left, else right
#endif
}

// The padded step for the tree that starts `kTree` trees after `splits`. On
// x86-64 it loads the split whole (threshold key in the low half, key slot in
// the high half), shifts the slot out, loads the key through it, compares it
// with the threshold, and adds-with-carry the position to itself, which
// doubles it and adds the compare's carry (the key is below the threshold:
// left). Compilers build the carry with three instructions where this takes
// one, and the 20-row walk of a 300-tree depth-6 model is a quarter slower for it.
template <size_t kNodes, size_t kTree>
inline void paddedStep(const GbtFastSplit* splits, const uint32_t* keys, size_t& at) {
#if AR_VECTOR_TOP
  constexpr size_t kBytes = kTree * kNodes * sizeof(GbtFastSplit);
  uint64_t split;
  size_t key;
  static_assert(offsetof(GbtFastSplit, key) == 0 && offsetof(GbtFastSplit, slot) == 4);
  asm("movq %c[split_at](%[splits],%[at],8), %[split]\n\t"
      "movq %[split], %[key]\n\t"
      "shrq $32, %[key]\n\t"
      "movl (%[keys],%[key],4), %k[key]\n\t"
      "cmpl %k[split], %k[key]\n\t"
      "adcq %[at], %[at]"
      : [at] "+r"(at), [split] "=&r"(split), [key] "=&r"(key)
      : [splits] "r"(splits), [keys] "r"(keys), [split_at] "i"(kBytes)
      : "cc", "memory");  // it reads the splits and keys
#else
  at = childOf(splits[kTree * kNodes + at], at, keys);
#endif
}

// Trees walked side by side by one row: their walks are independent, so they
// overlap.
constexpr size_t kLanes = 8;

// Rows evaluated together by the vector walk of the top levels, and those
// levels: every row of a group shares a tree's first splits, so eight rows go
// down the top levels in one AVX2 register, with no gathers (the candidate
// splits are all loaded and the right ones blended in): three levels of a
// compact top table or a padded tree of depth 3, four of a deeper padded tree.
constexpr size_t kGroupRows = 8;
constexpr uint32_t kTopLevels = 3;
constexpr uint32_t kPaddedTopLevels = 4;

// The levels rows go down together in padded trees of depth `depth`.
constexpr uint32_t paddedTopLevels(uint32_t depth) {
  return depth >= kPaddedTopLevels ? kPaddedTopLevels : depth >= kTopLevels ? kTopLevels : 0;
}
// Fewest rows for which a group's vector walk pays for itself.
[[maybe_unused]] constexpr size_t kMinGroupRows = 4;  // unused by the plain walks
// Start positions are stored per padded tree for the eight rows of a group.
constexpr size_t kStartStride = kGroupRows;

// The key slots of the rows being evaluated live on the stack when they fit
// (kRowBlock rows of the bundled model's 73 inputs, 147 slots each, do).
constexpr size_t kStackKeys = 10240;
// Most rows evaluated together: their key slots are kept while they go
// through the forest.
constexpr size_t kRowBlock = 64;
// A tree block's splits and leaves stay in the nearest cache while every row
// of a row block walks them (32 padded trees of depth 6 take 24 KiB). A block
// holds at least kLanes trees (so the side-by-side walk runs) and at most
// kMaxBlockTrees (a row's leaves of a block are kept on the stack).
constexpr size_t kTreeBlockBytes = size_t{24} << 10;
constexpr size_t kMaxBlockTrees = 128;

#if !AR_VECTOR_TOP
// Loaded afresh at every read, so that a compare with it runs on the calling
// thread rather than at compile time.
volatile float smallestSubnormal = std::numeric_limits<float>::denorm_min();
#endif

#if AR_VECTOR_TOP

bool hasAvx2() { return __builtin_cpu_supports("avx2"); }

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

// The heap positions at level kLevels (3: 8 to 15; 4: 16 to 31) that kGroups
// groups of eight rows reach in one tree. `top` holds the tree's splits at
// heap positions 1 to 2^kLevels - 1. The keys of group g are at columns + g *
// groupKeys, slot by slot (eight per slot, with the sign bit flipped, so that
// a signed compare orders them as the unsigned keys). The groups share the
// tree's thresholds and key offsets, loaded once.
template <size_t kGroups, uint32_t kLevels>
[[gnu::target("avx2"), gnu::always_inline]] inline void topPositions(const GbtFastTopSplit* top, const int32_t* columns,
                                                                   size_t groupKeys, __m256i* positions) {
  static_assert(kLevels == 3 || kLevels == 4);
  constexpr size_t kSplits = size_t{1} << kLevels;
  const __m256i t0 = thresholdOf(top[1]), t1r = thresholdOf(top[2]), t1l = thresholdOf(top[3]);
  const __m256i t2[4] = {thresholdOf(top[4]), thresholdOf(top[5]), thresholdOf(top[6]), thresholdOf(top[7])};
  // Level 3: the thresholds of splits 8 to 15 in one register, which each
  // lane's position picks from (the permute reads its low three bits).
  __m256i t3 = _mm256_setzero_si256();
  if constexpr (kLevels == 4) {
    static_assert(sizeof(GbtFastTopSplit) == 8 && offsetof(GbtFastTopSplit, threshold) == 0);
    const __m256i thresholdsFirst = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i low = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + 8)),
                                                    thresholdsFirst);
    const __m256i high = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + 12)),
                                                     thresholdsFirst);
    t3 = _mm256_permute2x128_si256(low, high, 0x20);
  }
  // Read once: the callers' stores could otherwise alias them.
  uint32_t c[kSplits];
  for (size_t at = 1; at < kSplits; ++at) c[at] = top[at].column;
#pragma GCC unroll 4
  for (size_t g = 0; g < kGroups; ++g) {
    const int32_t* keys = columns + g * groupKeys;
    // Level 0: the root. Level 1: split 2 (right) or 3 (left).
    const __m256i k0 = keysOf(c[1], keys);
    const __m256i l0 = goesLeft(t0, k0);
    const __m256i k1 = pick(keysOf(c[2], keys), keysOf(c[3], keys), l0);
    const __m256i l1 = goesLeft(pick(t1r, t1l, l0), k1);
    // Level 2: splits 4 and 5 under split 2, 6 and 7 under split 3.
    const __m256i k2 = pick(pick(keysOf(c[4], keys), keysOf(c[5], keys), l1),
                            pick(keysOf(c[6], keys), keysOf(c[7], keys), l1), l0);
    const __m256i l2 = goesLeft(pick(pick(t2[0], t2[1], l1), pick(t2[2], t2[3], l1), l0), k2);
    // Position 8 + 4 L0 + 2 L1 + L2, with L = 1 for left (the masks are -1).
    __m256i position = _mm256_set1_epi32(8);
    position = _mm256_sub_epi32(position, _mm256_slli_epi32(l0, 2));
    position = _mm256_sub_epi32(position, _mm256_slli_epi32(l1, 1));
    position = _mm256_sub_epi32(position, l2);
    if constexpr (kLevels == 4) {
      // Level 3: split 8 + 4 L0 + 2 L1 + L2, then position 2p + L3.
      const __m256i k3 = pick(pick(pick(keysOf(c[8], keys), keysOf(c[9], keys), l2),
                                   pick(keysOf(c[10], keys), keysOf(c[11], keys), l2), l1),
                              pick(pick(keysOf(c[12], keys), keysOf(c[13], keys), l2),
                                   pick(keysOf(c[14], keys), keysOf(c[15], keys), l2), l1),
                              l0);
      const __m256i l3 = goesLeft(_mm256_permutevar8x32_epi32(t3, position), k3);
      position = _mm256_sub_epi32(_mm256_add_epi32(position, position), l3);
    }
    positions[g] = position;
  }
}

// Where the rows of kGroups groups continue below the top levels of the trees
// of `block`, eight per tree: for group g, at starts + g * groupStarts, the
// heap positions at level kPaddedLevels of its padded trees (none when 0),
// then the compact node each compact tree continues from (its root when it
// has no top table).
template <size_t kGroups, uint32_t kPaddedLevels>
[[gnu::target("avx2")]] void blockStarts(const GbtFastForest& forest, const GbtFastTreeBlock& block,
                                         const int32_t* columns, size_t groupKeys, uint32_t* starts,
                                         size_t groupStarts) {
  const GbtFastTreeBlock& next = (&block)[1];
  // Read once: the stores below could otherwise alias them.
  const size_t paddedCount = next.first_padded - block.first_padded;
  const size_t compactCount = next.first_compact - block.first_compact;
  const size_t topCount = next.first_compact_top - block.first_compact_top;
  __m256i positions[kGroups];
  if constexpr (kPaddedLevels > 0) {
    constexpr size_t kSplits = size_t{1} << kPaddedLevels;  // of a padded tree's top
    const GbtFastTopSplit* top = forest.top.data() + block.first_padded * kSplits;
    uint32_t* at = starts;
    for (size_t i = 0; i < paddedCount; ++i, top += kSplits, at += kStartStride) {
      topPositions<kGroups, kPaddedLevels>(top, columns, groupKeys, positions);
      for (size_t g = 0; g < kGroups; ++g)
        _mm256_store_si256(reinterpret_cast<__m256i*>(at + g * groupStarts), positions[g]);
    }
  }
  if (compactCount == 0) return;
  uint32_t* compactStarts = starts + paddedCount * kStartStride;
  const uint32_t* roots = forest.compact_roots.data() + block.first_compact;
  if (topCount != compactCount)
    for (size_t i = 0; i < compactCount; ++i)
      for (size_t g = 0; g < kGroups; ++g)
        _mm256_store_si256(reinterpret_cast<__m256i*>(compactStarts + i * kStartStride + g * groupStarts),
                           _mm256_set1_epi32(static_cast<int32_t>(roots[i])));
  const GbtFastTopSplit* top = forest.compact_top.data() + block.first_compact_top * GbtFastForest::kTopSplits;
  const uint16_t* continues = forest.compact_continue.data() + block.first_compact_top * GbtFastForest::kTopSplits;
  const uint32_t* topTrees = forest.compact_top_trees.data() + block.first_compact_top;
  for (size_t q = 0; q < topCount; ++q, top += GbtFastForest::kTopSplits, continues += GbtFastForest::kTopSplits) {
    const size_t i = topTrees[q] - block.first_compact;
    const __m256i nodes = _mm256_add_epi32(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(continues))),
                                           _mm256_set1_epi32(static_cast<int32_t>(roots[i])));
    topPositions<kGroups, kTopLevels>(top, columns, groupKeys, positions);
    uint32_t* at = compactStarts + i * kStartStride;
    // The permute reads the low three bits of each position: 8 to 15 pick continues 0 to 7.
    for (size_t g = 0; g < kGroups; ++g)
      _mm256_store_si256(reinterpret_cast<__m256i*>(at + g * groupStarts), _mm256_permutevar8x32_epi32(nodes, positions[g]));
  }
}

// blockStarts for `n` (1 to 3) groups.
template <uint32_t kPaddedLevels>
void blockStartsOf(size_t n, const GbtFastForest& forest, const GbtFastTreeBlock& block, const int32_t* columns,
                   size_t groupKeys, uint32_t* starts, size_t groupStarts) {
  if (n == 3)
    blockStarts<3, kPaddedLevels>(forest, block, columns, groupKeys, starts, groupStarts);
  else if (n == 2)
    blockStarts<2, kPaddedLevels>(forest, block, columns, groupKeys, starts, groupStarts);
  else
    blockStarts<1, kPaddedLevels>(forest, block, columns, groupKeys, starts, groupStarts);
}
#endif

// Where a walk puts the leaves it reaches: added to one running sum in walk
// order, when a tree block is of one layout (so walk order is tree order and
// the adds overlap the walk), or stored by tree, to be added in tree order
// once both layouts are walked.
struct LeafSum {
  float sum;
  void put(size_t /*tree*/, float leaf) { sum += leaf; }
};
struct LeafsByTree {
  float* out;  // the block's leaves by tree - first
  size_t first;
  void put(size_t tree, float leaf) { out[tree - first] = leaf; }
};

// The leaves one row (as key slots) reaches in the kLanes padded trees from
// `splits`, `leaves` and `trees` on, side by side, handed to `sink` with their
// trees. With kTail the first `skip` lanes hold trees walked already, whose
// leaves are dropped: a block's last few trees are walked in a full group
// that ends with them, so that they overlap too. kDepth is a template argument
// so the walk unrolls and the per-tree strides are constants the addressing
// absorbs.
//
// With kFrom > 0 the first kFrom levels are already walked: the lane of the
// i-th tree kept starts at heap position starts[i * kStartStride] instead of
// the root (a dropped lane at the first position of that level, so that it
// still ends at a leaf).
template <uint32_t kDepth, uint32_t kFrom, bool kTail, typename Sink>
[[gnu::always_inline]] inline void paddedGroup(const GbtFastSplit* splits, const float* leaves, const uint32_t* trees,
                                               const uint32_t* keys, const uint32_t* starts, size_t skip, Sink& sink) {
  constexpr size_t kNodes = size_t{1} << kDepth;  // per tree, splits and leaves alike
  auto start = [&](size_t lane) -> size_t {
    if constexpr (kFrom == 0) return 1;
    if constexpr (kTail) return lane < skip ? size_t{1} << kFrom : starts[(lane - skip) * kStartStride];
    return starts[lane * kStartStride];
  };
  // Eight named positions rather than an array, so that every one stays in a register.
  size_t a0 = start(0), a1 = start(1), a2 = start(2), a3 = start(3), a4 = start(4), a5 = start(5), a6 = start(6),
         a7 = start(7);
#pragma GCC unroll 16
  for (uint32_t k = kFrom; k < kDepth; ++k) {
    paddedStep<kNodes, 0>(splits, keys, a0);
    paddedStep<kNodes, 1>(splits, keys, a1);
    paddedStep<kNodes, 2>(splits, keys, a2);
    paddedStep<kNodes, 3>(splits, keys, a3);
    paddedStep<kNodes, 4>(splits, keys, a4);
    paddedStep<kNodes, 5>(splits, keys, a5);
    paddedStep<kNodes, 6>(splits, keys, a6);
    paddedStep<kNodes, 7>(splits, keys, a7);
  }
  // Tree order within the layout; a leaf's heap position is kNodes past its index.
  const float got[kLanes] = {leaves[a0 - kNodes],     leaves[a1],
                             leaves[kNodes + a2],     leaves[2 * kNodes + a3],
                             leaves[3 * kNodes + a4], leaves[4 * kNodes + a5],
                             leaves[5 * kNodes + a6], leaves[6 * kNodes + a7]};
  for (size_t lane = kTail ? skip : 0; lane < kLanes; ++lane) sink.put(trees[lane], got[lane]);
}

// A tree block as the walks of its rows read it, worked out once for them all.
struct BlockWalk {
  // Its padded trees, the first one's splits, leaves and index in the forest.
  const GbtFastSplit* splits;
  const float* leaves;
  const uint32_t* padded_trees;
  size_t padded;
  size_t first_compact, compact;  // its compact trees
  size_t first_tree, trees;

  BlockWalk(const GbtFastForest& forest, const GbtFastTreeBlock& block) {
    const GbtFastTreeBlock& next = (&block)[1];
    const size_t nodes = size_t{1} << forest.depth;
    splits = forest.splits.data() + block.first_padded * nodes;
    leaves = forest.leaves.data() + block.first_padded * nodes;
    padded_trees = forest.padded_trees.data() + block.first_padded;
    padded = next.first_padded - block.first_padded;
    first_compact = block.first_compact;
    compact = next.first_compact - block.first_compact;
    first_tree = block.first_tree;
    trees = next.first_tree - block.first_tree;
  }
};

// The leaves one row reaches in the padded trees of a block, a group of
// kLanes at a time (see paddedGroup); starts as paddedGroup's for its first.
// The sink goes in and out by value, so that a running sum stays in a register.
template <uint32_t kDepth, uint32_t kFrom, typename Sink>
inline Sink paddedLeaves(const BlockWalk& block, const uint32_t* keys, const uint32_t* starts, Sink sink) {
  constexpr size_t kNodes = size_t{1} << kDepth;
  const GbtFastSplit* splits = block.splits;
  const float* leaves = block.leaves;
  const uint32_t* trees = block.padded_trees;
  size_t p = 0;
  for (; p + kLanes <= block.padded; p += kLanes, splits += kLanes * kNodes, leaves += kLanes * kNodes, trees += kLanes) {
    paddedGroup<kDepth, kFrom, false>(splits, leaves, trees, keys, starts, 0, sink);
    if constexpr (kFrom > 0) starts += kLanes * kStartStride;
  }
  const size_t left = block.padded - p;
  if (left == 0) return sink;
  if (block.padded >= kLanes) {  // the last few in a group of the block that ends with them
    const size_t skip = kLanes - left;
    paddedGroup<kDepth, kFrom, true>(splits - skip * kNodes, leaves - skip * kNodes, trees - skip, keys, starts, skip,
                                     sink);
    return sink;
  }
  // A block of fewer than kLanes padded trees: one at a time.
  for (size_t i = 0; i < left; ++i, splits += kNodes, leaves += kNodes) {
    size_t at = kFrom == 0 ? 1 : starts[i * kStartStride];
    for (uint32_t k = kFrom; k < kDepth; ++k) at = childOf(splits[at], at, keys);
    sink.put(trees[i], leaves[at - kNodes]);
  }
  return sink;
}

// The leaves one row reaches in compact trees [first, first + count), count
// at most kLanes, side by side; the lanes past count idle on a leaf (the last
// node, which is one). The trees of a group all take as many steps as the
// deepest of them. With kFromTop the top levels are already walked: compact
// tree begin + i continues from node starts[i * kStartStride] for
// compact_steps levels.
template <bool kFromTop, typename Sink>
[[gnu::always_inline]] inline void compactGroup(const GbtFastForest& forest, const uint32_t* keys, size_t first,
                                                size_t count, size_t begin, const uint32_t* starts, Sink& sink) {
  const GbtCompactNode* nodes = forest.compact_nodes.data();
  const uint8_t* depths = (kFromTop ? forest.compact_steps.data() : forest.compact_depths.data()) + first;
  const uint32_t* trees = forest.compact_trees.data() + first;
  const size_t idle = forest.compact_nodes.size() - 1;
  auto start = [&](size_t lane) -> size_t {
    if (lane >= count) return idle;
    if constexpr (kFromTop) return starts[(first + lane - begin) * kStartStride];
    return forest.compact_roots[first + lane];
  };
  // Named positions, as in paddedGroup, so that every one stays in a register.
  size_t a0 = start(0), a1 = start(1), a2 = start(2), a3 = start(3), a4 = start(4), a5 = start(5), a6 = start(6),
         a7 = start(7);
  uint32_t steps = 0;
#pragma GCC unroll 8
  for (size_t lane = 0; lane < count; ++lane) steps = std::max<uint32_t>(steps, depths[lane]);
  for (uint32_t k = 0; k < steps; ++k) {
    a0 = compactStep(nodes, a0, keys);
    a1 = compactStep(nodes, a1, keys);
    a2 = compactStep(nodes, a2, keys);
    a3 = compactStep(nodes, a3, keys);
    a4 = compactStep(nodes, a4, keys);
    a5 = compactStep(nodes, a5, keys);
    a6 = compactStep(nodes, a6, keys);
    a7 = compactStep(nodes, a7, keys);
  }
  auto leaf = [nodes](size_t at) { return std::bit_cast<float>(nodes[at].key); };
  const float got[kLanes] = {leaf(a0), leaf(a1), leaf(a2), leaf(a3), leaf(a4), leaf(a5), leaf(a6), leaf(a7)};
#pragma GCC unroll 8
  for (size_t lane = 0; lane < count; ++lane) sink.put(trees[lane], got[lane]);  // tree order within the layout
}

// The leaves one row reaches in compact trees [begin, end), a group of kLanes
// at a time (see compactGroup); the sink by value, as paddedLeaves's.
template <bool kFromTop, typename Sink>
inline Sink compactLeaves(const GbtFastForest& forest, const uint32_t* keys, size_t begin, size_t end,
                          const uint32_t* starts, Sink sink) {
  size_t c = begin;
  for (; c + kLanes <= end; c += kLanes) compactGroup<kFromTop>(forest, keys, c, kLanes, begin, starts, sink);
  if (c < end) compactGroup<kFromTop>(forest, keys, c, end - c, begin, starts, sink);
  return sink;
}

// One row's leaves of both layouts in a block, into `sink`. starts: as
// blockStarts leaves them for the row, or nullptr to walk every tree from the root.
template <uint32_t kDepth, typename Sink>
inline void leavesOfBlock(const GbtFastForest& forest, const BlockWalk& block, const uint32_t* keys,
                          const uint32_t* starts, Sink& sink) {
  constexpr uint32_t kFrom = paddedTopLevels(kDepth);
  if (kFrom > 0 && starts != nullptr)
    sink = paddedLeaves<kDepth, kFrom>(block, keys, starts, sink);
  else
    sink = paddedLeaves<kDepth, 0>(block, keys, nullptr, sink);
  if (block.compact == 0) return;
  const size_t end = block.first_compact + block.compact;
  if (starts != nullptr)
    sink = compactLeaves<true>(forest, keys, block.first_compact, end, starts + block.padded * kStartStride, sink);
  else
    sink = compactLeaves<false>(forest, keys, block.first_compact, end, nullptr, sink);
}

// One row through the trees of a block, its leaves added to the row's margin
// in tree order. starts: as for leavesOfBlock.
template <uint32_t kDepth>
inline void rowThroughBlock(const GbtFastForest& forest, const BlockWalk& block, const uint32_t* keys,
                            const uint32_t* starts, float& margin) {
  if (block.padded == 0 || block.compact == 0) {  // walk order is tree order
    LeafSum sink{margin};
    leavesOfBlock<kDepth>(forest, block, keys, starts, sink);
    margin = sink.sum;
    return;
  }
  std::array<float, kMaxBlockTrees> leaves;
  LeafsByTree sink{leaves.data(), block.first_tree};
  leavesOfBlock<kDepth>(forest, block, keys, starts, sink);
  float sum = margin;
  for (size_t i = 0; i < block.trees; ++i) sum += leaves[i];  // tree order
  margin = sum;
}

// Key slots per row: two per input and the always-missing one.
size_t slotCount(const GbtFastForest& forest) { return 2 * forest.feature_count + 1; }

// The key slots of one row (see keySlot): two per input, then the always-missing one.
void toSlots(const float* row, size_t features, uint32_t zeroKey, uint32_t* slots) {
  for (size_t i = 0; i < features; ++i) {
    const uint32_t key = inputKey(row[i], zeroKey);
    slots[2 * i] = key;
    slots[2 * i + 1] = key == kMissingKey ? kMissingLeftKey : key;
  }
  slots[2 * features] = kMissingKey;
}

#if AR_VECTOR_TOP
// toSlots eight inputs at a time: inputKey's float compares as vector
// compares (which read subnormals as the thread does) and its selects as
// blends, and the two slots of each input interleaved.
[[gnu::target("avx2")]] void toSlotsAvx2(const float* row, size_t features, uint32_t zeroKey, uint32_t* slots) {
  const __m256i sign = _mm256_set1_epi32(INT32_MIN);
  const __m256i zero = _mm256_set1_epi32(static_cast<int32_t>(zeroKey));
  size_t i = 0;
  for (; i + 8 <= features; i += 8) {
    const __m256 x = _mm256_loadu_ps(row + i);
    const __m256i bits = _mm256_castps_si256(x);
    __m256i key = _mm256_xor_si256(bits, _mm256_or_si256(_mm256_srai_epi32(bits, 31), sign));
    key = _mm256_blendv_epi8(key, zero, _mm256_castps_si256(_mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_EQ_OQ)));
    const __m256i nan = _mm256_castps_si256(_mm256_cmp_ps(x, x, _CMP_UNORD_Q));
    const __m256i right = _mm256_or_si256(key, nan);     // missing: kMissingKey
    const __m256i left = _mm256_andnot_si256(nan, key);  // missing: kMissingLeftKey
    // Inputs 0, 1, 4, 5 and 2, 3, 6, 7 in slot pairs, then back in order.
    const __m256i low = _mm256_unpacklo_epi32(right, left), high = _mm256_unpackhi_epi32(right, left);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(slots + 2 * i), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(slots + 2 * i + 8), _mm256_permute2x128_si256(low, high, 0x31));
  }
  toSlots(row + i, features - i, zeroKey, slots + 2 * i);
}
#endif

void rowSlots(const GbtFastForest& forest, const float* row, uint32_t zeroKey, uint32_t* slots) {
#if AR_VECTOR_TOP
  if (forest.walk == GbtFastWalk::kAvx2) return toSlotsAvx2(row, forest.feature_count, zeroKey, slots);
#endif
  toSlots(row, forest.feature_count, zeroKey, slots);
}

// A block of rows, one block of trees at a time: each row still adds its
// leaves in tree order. REQUIRES: count <= kRowBlock; keys holds count rows of
// slotCount(forest) key slots.
template <uint32_t kDepth>
void blockAtDepth(const GbtFastForest& forest, const uint32_t* keys, size_t count, float* margins) {
  const size_t stride = slotCount(forest);
  const GbtFastTreeBlock* blocks = forest.blocks.data();
  const size_t blockCount = forest.blocks.size() - 1;
#if AR_VECTOR_TOP
  {
    // Rows go through the top levels of the padded trees (when they are that
    // deep) and of the compact trees with top tables eight at a time. A last
    // group of fewer rows repeats its first row in the other lanes; below
    // kMinGroupRows that costs more than it saves, and those rows walk from
    // the root.
    constexpr uint32_t kPaddedLevels = paddedTopLevels(kDepth);
    const size_t grouped = count % kGroupRows >= kMinGroupRows ? count : count / kGroupRows * kGroupRows;
    const size_t groups = (grouped + kGroupRows - 1) / kGroupRows;
    const bool anyTop = (kPaddedLevels > 0 && !forest.padded_trees.empty()) || !forest.compact_top_trees.empty();
    if (groups > 0 && forest.walk == GbtFastWalk::kAvx2 && anyTop && groups * kGroupRows * stride <= kStackKeys) {
      alignas(32) std::array<int32_t, kStackKeys> columns;
      for (size_t g = 0; g < groups; ++g) {
        std::array<const uint32_t*, kGroupRows> rows;
        for (size_t lane = 0; lane < kGroupRows; ++lane) {
          const size_t i = g * kGroupRows + lane;
          rows[lane] = keys + (i < grouped ? i : g * kGroupRows) * stride;
        }
        toColumns(rows.data(), stride, columns.data() + g * stride * kGroupRows);
      }
      alignas(32) std::array<uint32_t, kRowBlock / kGroupRows * kMaxBlockTrees * kStartStride> starts;
      const size_t groupKeys = stride * kGroupRows;
      for (size_t b = 0; b < blockCount; ++b) {
        // The groups' starts as close as the block's trees allow: groups 4 KiB
        // apart would alias in the cache and stall loads behind stores.
        const size_t groupStarts = (blocks[b + 1].first_tree - blocks[b].first_tree) * kStartStride;
        for (size_t g = 0; g < groups; g += 3)  // up to three groups at a time
          blockStartsOf<kPaddedLevels>(std::min<size_t>(3, groups - g), forest, blocks[b],
                                       columns.data() + g * groupKeys, groupKeys, starts.data() + g * groupStarts,
                                       groupStarts);
        const BlockWalk walk(forest, blocks[b]);
        for (size_t i = 0; i < count; ++i)
          rowThroughBlock<kDepth>(forest, walk, keys + i * stride,
                                  i < grouped ? starts.data() + i / kGroupRows * groupStarts + i % kGroupRows : nullptr,
                                  margins[i]);
      }
      return;
    }
  }
#endif
  for (size_t b = 0; b < blockCount; ++b) {
    const BlockWalk walk(forest, blocks[b]);
    for (size_t i = 0; i < count; ++i) rowThroughBlock<kDepth>(forest, walk, keys + i * stride, nullptr, margins[i]);
  }
}

using BlockFunction = void (*)(const GbtFastForest&, const uint32_t*, size_t, float*);

template <uint32_t... kDepths>
constexpr auto blockTable(std::integer_sequence<uint32_t, kDepths...>) {
  return std::array<BlockFunction, sizeof...(kDepths)>{&blockAtDepth<kDepths>...};
}

constexpr auto kBlockByDepth = blockTable(std::make_integer_sequence<uint32_t, kMaxFastDepth + 1>{});

// The key slot a split reads.
uint32_t slotOf(const GbtNode& split) {
  return keySlot(split.feature & GbtNode::kFeatureMask, (split.feature & GbtNode::kDefaultLeft) != 0);
}

// A split as the vector top levels read it: its threshold key with the sign
// bit flipped, and the offset of its key slot in a group's keys.
GbtFastTopSplit topSplitOf(uint32_t key, uint32_t slot) {
  return {static_cast<int32_t>(key ^ 0x80000000u), slot * static_cast<uint32_t>(kGroupRows)};
}

// What a tree holds: its depth and its real splits and leaves.
struct TreeShape {
  uint32_t depth = 0;
  size_t splits = 0, leaves = 0;
};

// Bytes of one tree's real nodes, as gbtRealNodeBytes counts them.
size_t realBytes(const TreeShape& shape) {
  return shape.splits * sizeof(GbtFastSplit) + shape.leaves * sizeof(float) + 8;
}

// Bytes one padded tree of depth `depth` takes: its complete splits and
// leaves, its top splits and its entry in padded_trees.
size_t paddedBytes(uint32_t depth) {
  const size_t top = paddedTopLevels(depth) > 0 ? (size_t{1} << paddedTopLevels(depth)) * sizeof(GbtFastTopSplit) : 0;
  return (size_t{1} << depth) * (sizeof(GbtFastSplit) + sizeof(float)) + top + sizeof(uint32_t);
}

// Bytes a compact tree's top table takes: its splits, continues and entry in compact_top_trees.
constexpr size_t kCompactTopBytes =
    GbtFastForest::kTopSplits * (sizeof(GbtFastTopSplit) + sizeof(uint16_t)) + sizeof(uint32_t);

// Bytes one compact tree takes without a top table: its nodes, root, depth,
// steps and entry in compact_trees.
size_t bareCompactBytes(const TreeShape& shape) {
  return (shape.splits + shape.leaves) * sizeof(GbtCompactNode) + 2 * sizeof(uint32_t) + 2 * sizeof(uint8_t);
}

// A compact tree has a top table when it is deep enough to use one and the
// table fits in what twice its real nodes leave.
bool hasCompactTop(const TreeShape& shape) {
  return shape.depth >= kTopLevels && bareCompactBytes(shape) + kCompactTopBytes <= 2 * realBytes(shape);
}

// Bytes one compact tree takes, with its top table if it has one.
size_t compactBytes(const TreeShape& shape) {
  return bareCompactBytes(shape) + (hasCompactTop(shape) ? kCompactTopBytes : 0);
}

// The trees padded at depth `depth` (true) within `budget` bytes for the whole
// fast forest: all start compact; then the nearly complete trees no deeper
// than `depth` (padded, they take at most twice their real nodes: a padded
// tree far from complete walks levels it lacks and crowds the cache), those
// with the most real nodes first, are padded while the forest stays within
// the budget. `bySize`: tree indices by real nodes, most first.
std::vector<bool> paddedAt(const std::vector<TreeShape>& shapes, const std::vector<uint32_t>& bySize,
                           uint32_t depth, size_t budget, size_t& count) {
  std::vector<bool> padded(shapes.size(), false);
  size_t bytes = 0;
  for (const TreeShape& shape : shapes) bytes += compactBytes(shape);
  count = 0;
  for (uint32_t t : bySize) {
    if (shapes[t].depth > depth || paddedBytes(depth) > 2 * realBytes(shapes[t])) continue;
    const size_t without = bytes - compactBytes(shapes[t]);
    if (without + paddedBytes(depth) > budget) continue;
    bytes = without + paddedBytes(depth);
    padded[t] = true;
    ++count;
  }
  return padded;
}

// The top table of the compact tree whose nodes start at forest.nodes[offset],
// the last one added to `fast`: the splits of its top three levels by heap
// position and the node each outcome continues from. Below a leaf above level
// 3 the splits stay as they start, sending every input right (no key slot is
// below threshold key 0), and
// every outcome under it continues from the leaf.
void addCompactTop(const GbtForest& forest, uint32_t offset, GbtFastForest& fast) {
  const size_t first = fast.compact_top.size();
  fast.compact_top_trees.push_back(static_cast<uint32_t>(fast.compact_trees.size() - 1));
  fast.compact_top.resize(first + GbtFastForest::kTopSplits, GbtFastTopSplit{INT32_MIN, 0});
  fast.compact_continue.resize(first + GbtFastForest::kTopSplits, 0);
  GbtFastTopSplit* top = fast.compact_top.data() + first;
  uint16_t* continues = fast.compact_continue.data() + first;
  struct Visit {
    uint32_t node;      // offset from the root
    uint32_t position;  // heap position (the root is 1)
    uint32_t level;
  };
  std::array<Visit, 2 * kTopLevels> stack;  // a pre-order walk holds at most one right child a level
  size_t size = 0;
  stack[size++] = {0, 1, 0};
  while (size > 0) {
    const Visit v = stack[--size];
    const GbtNode& node = forest.nodes[offset + v.node];
    if (v.level == kTopLevels || node.feature == GbtNode::kLeaf) {
      // Outcomes [position << below, (position + 1) << below) at level 3, as indices from 0.
      const uint32_t below = kTopLevels - v.level;
      const size_t from = (size_t{v.position} << below) - GbtFastForest::kTopSplits;
      std::fill(continues + from, continues + from + (size_t{1} << below), static_cast<uint16_t>(v.node));
      continue;
    }
    top[v.position] = topSplitOf(thresholdKey(node.value), slotOf(node));
    stack[size++] = {v.node + node.right, 2 * v.position, v.level + 1};
    stack[size++] = {v.node + 1, 2 * v.position + 1, v.level + 1};
  }
}

}  // namespace

GbtFastWalk bestGbtFastWalk() {
#if AR_VECTOR_TOP
  if (hasAvx2()) return GbtFastWalk::kAvx2;
#endif
  return GbtFastWalk::kPortable;
}

uint32_t zeroInputKeyForThisThread() {
#if AR_VECTOR_TOP
  constexpr unsigned kDenormalsAreZero = 0x0040;  // MXCSR bit 6
  return (_mm_getcsr() & kDenormalsAreZero) != 0 ? kZeroReadInputKey : kZeroInputKey;
#else
  // Whether a compare on this thread reads the smallest subnormal as zero,
  // whatever the processor's control bit for it is called.
  return smallestSubnormal == 0.0f ? kZeroReadInputKey : kZeroInputKey;
#endif
}

std::vector<GbtFastWalk> availableGbtFastWalks() {
  std::vector<GbtFastWalk> walks = {GbtFastWalk::kPortable};
  if (bestGbtFastWalk() == GbtFastWalk::kAvx2) walks.push_back(GbtFastWalk::kAvx2);
  return walks;
}

size_t gbtFastForestBytes(const GbtFastForest& forest) {
  auto bytes = [](const auto& v) { return v.size() * sizeof(v[0]); };
  return bytes(forest.splits) + bytes(forest.leaves) + bytes(forest.padded_trees) + bytes(forest.top) +
         bytes(forest.compact_nodes) + bytes(forest.compact_roots) + bytes(forest.compact_depths) +
         bytes(forest.compact_trees) + bytes(forest.compact_steps) + bytes(forest.compact_top) +
         bytes(forest.compact_continue) + bytes(forest.compact_top_trees) + bytes(forest.blocks);
}

size_t gbtRealNodeBytes(const GbtForest& forest) {
  TreeShape all;
  for (const GbtNode& node : forest.nodes) ++(node.feature == GbtNode::kLeaf ? all.leaves : all.splits);
  return realBytes(all) + (forest.treeCount() - std::min<size_t>(forest.treeCount(), 1)) * 8;
}

float gbtFastMargin(const GbtFastForest& forest, float base_margin, const float* row) {
  float margin;
  gbtFastMargins(forest, base_margin, row, 1, forest.feature_count, &margin);
  return margin;
}

void gbtFastMargins(const GbtFastForest& forest, float base_margin, const float* rows, size_t count, size_t stride,
                    float* margins) {
  const size_t slots = slotCount(forest);
  std::array<uint32_t, kStackKeys> stackKeys;
  std::vector<uint32_t> heapKeys;
  uint32_t* keys = stackKeys.data();
  size_t rowsPerBlock = std::min(kRowBlock, kStackKeys / slots);
  if (rowsPerBlock == 0) {
    heapKeys.resize(slots);
    keys = heapKeys.data();
    rowsPerBlock = 1;
  }
  const BlockFunction block = kBlockByDepth[forest.depth];
  const uint32_t zeroKey = zeroInputKeyForThisThread();
  for (size_t first = 0; first < count; first += rowsPerBlock) {
    const size_t n = std::min(rowsPerBlock, count - first);
    for (size_t r = 0; r < n; ++r) {
      rowSlots(forest, rows + (first + r) * stride, zeroKey, keys + r * slots);
      margins[first + r] = base_margin;
    }
    block(forest, keys, n, margins + first);
  }
}

std::optional<GbtFastForest> buildFastForest(const GbtForest& forest, GbtFastWalk walk) {
  const size_t treeCount = forest.treeCount();
  std::vector<TreeShape> shapes(treeCount);
  struct Visit {
    uint32_t node;      // index into forest.nodes
    uint32_t position;  // heap position in the padded tree (the root is 1)
    uint32_t depth;
  };
  std::vector<Visit> stack;
  for (size_t t = 0; t < treeCount; ++t) {
    TreeShape& shape = shapes[t];
    stack.push_back({forest.tree_offsets[t], 1, 0});
    while (!stack.empty()) {
      const Visit v = stack.back();
      stack.pop_back();
      const GbtNode& node = forest.nodes[v.node];
      if (node.feature == GbtNode::kLeaf) {
        shape.depth = std::max(shape.depth, v.depth);
        ++shape.leaves;
        continue;
      }
      if (v.depth + 1 > kMaxFastDepth) return std::nullopt;
      ++shape.splits;
      stack.push_back({v.node + node.right, 1, v.depth + 1});
      stack.push_back({v.node + 1, 1, v.depth + 1});
    }
  }

  // The padded depth: the one that pads the most trees within twice the real
  // nodes' memory (the shallower of equals). The budget keeps room for the
  // block table: a block for every kLanes trees, and the end.
  size_t realTotal = 0;
  for (const TreeShape& shape : shapes) realTotal += realBytes(shape);
  const size_t blockReserve = (treeCount / kLanes + 2) * sizeof(GbtFastTreeBlock);
  const size_t budget = 2 * realTotal > blockReserve ? 2 * realTotal - blockReserve : 0;
  std::vector<uint32_t> bySize(treeCount);
  for (size_t t = 0; t < treeCount; ++t) bySize[t] = static_cast<uint32_t>(t);
  std::stable_sort(bySize.begin(), bySize.end(), [&shapes](uint32_t a, uint32_t b) {
    return shapes[a].splits + shapes[a].leaves > shapes[b].splits + shapes[b].leaves;
  });
  uint32_t depth = 0;
  size_t mostPadded = 0;
  std::vector<bool> padded(treeCount, false);
  for (uint32_t d = 0; d <= kMaxFastDepth; ++d) {
    size_t count = 0;
    std::vector<bool> at = paddedAt(shapes, bySize, d, budget, count);
    if (count > mostPadded) depth = d, mostPadded = count, padded = std::move(at);
  }
  size_t bytes = 0;
  for (size_t t = 0; t < treeCount; ++t) bytes += padded[t] ? paddedBytes(depth) : compactBytes(shapes[t]);
  if (bytes > kMaxFastForestBytes) return std::nullopt;

  GbtFastForest fast;
  fast.depth = depth;
  fast.feature_count = forest.feature_names.size();
  fast.tree_count = treeCount;
  fast.walk = walk == GbtFastWalk::kAvx2 ? bestGbtFastWalk() : GbtFastWalk::kPortable;  // only what runs here
  const size_t nodes = size_t{1} << depth;  // per padded tree, splits and leaves alike
  // Pass splits (under a leaf that sat higher up) lead to copies of one value,
  // so their direction does not matter.
  fast.splits.assign(mostPadded * nodes, GbtFastSplit{0, 0});
  fast.leaves.assign(mostPadded * nodes, 0.0f);
  size_t blockBytes = 0;
  // A block from tree t on (and at the end, the one past the last).
  auto startBlock = [&fast](size_t t) {
    fast.blocks.push_back({static_cast<uint32_t>(t), static_cast<uint32_t>(fast.padded_trees.size()),
                           static_cast<uint32_t>(fast.compact_trees.size()),
                           static_cast<uint32_t>(fast.compact_top_trees.size())});
  };
  for (size_t t = 0; t < treeCount; ++t) {
    const bool isPadded = padded[t];
    // A new tree block where this tree would overflow one of at least kLanes
    // trees, once each layout in it fills whole groups of kLanes (the lanes of
    // a group that are not filled walk for nothing); past twice the bytes, once
    // each layout has none or at least kLanes (its last few are then walked in
    // a full group that ends with them: one at a time, they would not overlap).
    const size_t treeBytes = isPadded ? nodes * (sizeof(GbtFastSplit) + sizeof(float))
                                    : (shapes[t].splits + shapes[t].leaves) * sizeof(GbtCompactNode);
    const GbtFastTreeBlock* last = fast.blocks.empty() ? nullptr : &fast.blocks.back();
    const size_t inBlock = last == nullptr ? 0 : t - last->first_tree;
    const size_t paddedIn = last == nullptr ? 0 : fast.padded_trees.size() - last->first_padded;
    const size_t compactIn = last == nullptr ? 0 : fast.compact_trees.size() - last->first_compact;
    auto wholeGroups = [](size_t trees) { return trees % kLanes == 0; };
    auto fullGroup = [](size_t trees) { return trees == 0 || trees >= kLanes; };
    const size_t bytesWith = blockBytes + treeBytes;
    if (last == nullptr || inBlock == kMaxBlockTrees ||
        (inBlock >= kLanes && bytesWith > kTreeBlockBytes && wholeGroups(paddedIn) && wholeGroups(compactIn)) ||
        (inBlock >= kLanes && bytesWith > 2 * kTreeBlockBytes && fullGroup(paddedIn) && fullGroup(compactIn))) {
      startBlock(t);
      blockBytes = 0;
    }
    blockBytes += treeBytes;
    const uint32_t offset = forest.tree_offsets[t];
    if (!isPadded) {
      // The nodes are in pre-order already: only their contents change.
      const auto leafSlot = static_cast<uint16_t>(2 * fast.feature_count);  // fits: below 2 * kMaxGbtFeatures
      const size_t end = offset + shapes[t].splits + shapes[t].leaves;
      fast.compact_trees.push_back(static_cast<uint32_t>(t));
      fast.compact_roots.push_back(static_cast<uint32_t>(fast.compact_nodes.size()));
      fast.compact_depths.push_back(static_cast<uint8_t>(shapes[t].depth));
      for (size_t i = offset; i < end; ++i) {
        const GbtNode& node = forest.nodes[i];
        fast.compact_nodes.push_back(node.feature == GbtNode::kLeaf
                                         ? GbtCompactNode{std::bit_cast<uint32_t>(node.value), leafSlot, 0}
                                         : GbtCompactNode{thresholdKey(node.value), static_cast<uint16_t>(slotOf(node)),
                                                          node.right});
      }
      const bool top = hasCompactTop(shapes[t]);
      fast.compact_steps.push_back(static_cast<uint8_t>(shapes[t].depth - (top ? kTopLevels : 0)));
      if (top) addCompactTop(forest, offset, fast);
      continue;
    }
    const size_t p = fast.padded_trees.size();
    fast.padded_trees.push_back(static_cast<uint32_t>(t));
    GbtFastSplit* splits = fast.splits.data() + p * nodes;
    float* leaves = fast.leaves.data() + p * nodes;
    stack.push_back({offset, 1, 0});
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
      splits[v.position] = {.key = thresholdKey(node.value), .slot = slotOf(node)};
      stack.push_back({v.node + node.right, 2 * v.position, v.depth + 1});
      stack.push_back({v.node + 1, 2 * v.position + 1, v.depth + 1});
    }
  }
  startBlock(treeCount);
  if (paddedTopLevels(depth) > 0) {
    const size_t topSplits = size_t{1} << paddedTopLevels(depth);
    fast.top.resize(fast.padded_trees.size() * topSplits);
    for (size_t p = 0; p < fast.padded_trees.size(); ++p)
      for (size_t at = 1; at < topSplits; ++at) {
        const GbtFastSplit& split = fast.splits[p * nodes + at];
        fast.top[p * topSplits + at] = topSplitOf(split.key, split.slot);
      }
  }
  return fast;
}

}  // namespace platform::ml
