// The fast evaluator against the reference walk, bit for bit, on forests whose
// thresholds and inputs are the float values where an integer-key compare could
// go wrong: both zeros, infinities, the extremes, subnormals and NaN.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/ml/gbt_fast_forest.h"
#include "platform/ml/testing/float_modes.h"

namespace platform::ml {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kTiny = std::numeric_limits<float>::denorm_min();
constexpr float kMin = std::numeric_limits<float>::min();

const std::vector<float> kSpecial = {-kInf, -kMax, -1.5f, -kMin, -kTiny, -0.0f, 0.0f, kTiny,
                                     kMin,  0.5f,  1.0f,  1.5f,  kMax,   kInf};

TEST(OrderKeyTest, OrdersLikeTheFloats) {
  for (float a : kSpecial)
    for (float b : kSpecial) {
      EXPECT_EQ(a < b, orderKey(a) < orderKey(b)) << a << " < " << b;
      EXPECT_EQ(a < b, orderKey(a) < thresholdKey(b)) << a << " < threshold " << b;
    }
  const float nan = std::nanf("");
  EXPECT_EQ(orderKey(nan), kMissingKey);
  EXPECT_EQ(orderKey(-nan), kMissingKey);
  for (float a : kSpecial) {
    EXPECT_LT(orderKey(a), kMissingKey) << a;
    EXPECT_FALSE(orderKey(a) < thresholdKey(nan)) << a << ": nothing is below a NaN threshold";
  }
  // A missing input's two key slots: one below every threshold, one below none.
  std::vector<float> thresholds = kSpecial;
  thresholds.push_back(nan);
  for (float t : thresholds) {
    EXPECT_LT(kMissingLeftKey, thresholdKey(t)) << t;
    EXPECT_FALSE(kMissingKey < thresholdKey(t)) << t;
  }
}

// How addTree ends its branches: at random (one split in five becomes a leaf
// early), never before the depth (a complete tree), or on one side of every
// split (a chain, the deep and small tree padding would waste on).
enum class Shape { kRandom, kComplete, kChain };

// A tree in pre-order, at most `depth` deep, its thresholds drawn from
// `thresholds`.
void addTree(GbtForest& forest, std::mt19937& random, uint32_t depth, const std::vector<float>& thresholds,
             Shape shape = Shape::kRandom) {
  forest.tree_offsets.push_back(static_cast<uint32_t>(forest.nodes.size()));
  auto grow = [&](auto& self, uint32_t level, bool leaf) -> void {
    const size_t at = forest.nodes.size();
    if (level == depth || leaf || (shape == Shape::kRandom && random() % 5 == 0)) {
      forest.nodes.push_back({static_cast<float>(random() % 1000) / 64.0f - 7.0f, GbtNode::kLeaf, 0});
      return;
    }
    uint16_t feature = static_cast<uint16_t>(random() % forest.feature_names.size());
    if (random() % 2) feature |= GbtNode::kDefaultLeft;
    forest.nodes.push_back({thresholds[random() % thresholds.size()], feature, 0});
    const bool chainGoesLeft = random() % 2;
    self(self, level + 1, shape == Shape::kChain && !chainGoesLeft);
    forest.nodes[at].right = static_cast<uint16_t>(forest.nodes.size() - at);
    self(self, level + 1, shape == Shape::kChain && chainGoesLeft);
  };
  grow(grow, 0, false);
}

GbtForest forestOf(std::vector<std::string> names) {
  GbtForest forest;
  forest.feature_names = std::move(names);
  return forest;
}

const std::vector<std::string> kElevenNames = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"};

// Rows of values drawn from `inputs`; with `withMissing`, every third row has
// one NaN input.
std::vector<float> randomRows(std::mt19937& random, size_t count, size_t cols, const std::vector<float>& inputs,
                              bool withMissing) {
  std::vector<float> rows(count * cols);
  for (float& x : rows) x = inputs[random() % inputs.size()];
  if (withMissing)
    for (size_t r = 0; r < count; r += 3) rows[r * cols + random() % cols] = std::nanf("");
  return rows;
}

// The fast margins of the first n rows against the reference walk's, bit for
// bit, for several row counts (one row, partial and whole groups, several
// groups three at a time), and gbtFastMargin on the first row.
void expectReferenceMargins(const GbtForest& forest, const GbtFastForest& fast, const std::vector<float>& rows,
                            const std::string& what) {
  const size_t cols = forest.feature_names.size();
  const size_t count = rows.size() / cols;
  for (size_t n : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{12}, size_t{20}, count}) {
    std::vector<float> got(n), want(n);
    gbtFastMargins(fast, 0.25f, rows.data(), n, cols, got.data());
    gbtMargins(forest, 0.25f, rows.data(), n, want.data());
    for (size_t r = 0; r < n; ++r)
      ASSERT_EQ(std::bit_cast<uint32_t>(got[r]), std::bit_cast<uint32_t>(want[r]))
          << what << ", " << n << " rows, row " << r;
    EXPECT_EQ(std::bit_cast<uint32_t>(gbtFastMargin(fast, 0.25f, rows.data())), std::bit_cast<uint32_t>(want[0]))
        << what;
  }
}

std::string walkName(GbtFastWalk walk) { return walk == GbtFastWalk::kAvx2 ? "avx2" : "portable"; }

struct ForestCase {
  uint32_t depth;
  size_t trees;
};

TEST(GbtFastForestTest, MatchesTheReferenceWalkOnSpecialValues) {
  std::vector<float> thresholds = kSpecial;
  thresholds.push_back(std::nanf(""));
  const std::vector<float> inputs = kSpecial;
  for (const ForestCase c : {ForestCase{0, 3}, ForestCase{1, 9}, ForestCase{2, 17}, ForestCase{3, 40},
                             ForestCase{4, 23}, ForestCase{6, 77}, ForestCase{8, 35}}) {
    std::mt19937 random(c.depth * 1000 + c.trees);
    GbtForest forest = forestOf(kElevenNames);  // eight and a tail
    for (size_t t = 0; t < c.trees; ++t) addTree(forest, random, c.depth, thresholds);
    for (GbtFastWalk walk : availableGbtFastWalks()) {
      const auto fast = buildFastForest(forest, walk);
      ASSERT_TRUE(fast.has_value()) << "depth " << c.depth;
      EXPECT_EQ(fast->walk, walk);
      const size_t count = 45;  // several groups of rows and a partial one (groups go three at a time)
      for (bool withMissing : {false, true})
        expectReferenceMargins(forest, *fast, randomRows(random, count, forest.feature_names.size(), inputs, withMissing),
                               "depth " + std::to_string(c.depth) + ", " + walkName(walk) +
                                   (withMissing ? ", with NaN" : ""));
    }
  }
}

// Forests shaped to take each layout, and both mixed: nearly complete trees
// are padded, deep small ones compact, and every walk still gives the
// reference walk's sums (the trees of both layouts added in tree order).
TEST(GbtFastForestTest, EachTreeTakesTheLayoutItsSizeCalls) {
  struct LayoutCase {
    const char* name;
    std::vector<std::pair<Shape, uint32_t>> pattern;  // repeated tree by tree
    size_t trees;
    bool padded, compact;  // which layouts the forest must hold
    bool compactTop = false;  // whether some compact trees have top tables
  };
  const LayoutCase cases[] = {
      {"complete", {{Shape::kComplete, 6}}, 70, true, false},
      {"chains", {{Shape::kChain, 10}}, 70, false, true, true},
      {"chains and stumps", {{Shape::kChain, 9}, {Shape::kComplete, 1}, {Shape::kComplete, 0}}, 40, true, true},
      // Tiny trees fill whole tree blocks (at most 128 trees each), of both layouts.
      {"stumps, leaves and chains", {{Shape::kComplete, 1}, {Shape::kComplete, 0}, {Shape::kChain, 10}}, 700, true, true, true},
      // Alternating, so that lane groups and tree blocks hold both layouts.
      {"mixed", {{Shape::kComplete, 5}, {Shape::kChain, 9}}, 90, true, true},
      {"mixed runs", {{Shape::kComplete, 4}, {Shape::kComplete, 4}, {Shape::kComplete, 4}, {Shape::kChain, 10},
                      {Shape::kComplete, 4}, {Shape::kRandom, 8}, {Shape::kChain, 3}}, 300, true, true, true},
      // Compact trees with top tables (random and long chains, with leaves
      // above level 3) among ones without (depth 2, depth-3 chains), lane
      // groups of both, padded trees shallower than the top levels.
      {"compact tops and stumps", {{Shape::kRandom, 8}, {Shape::kChain, 2}, {Shape::kComplete, 1},
                                   {Shape::kChain, 10}, {Shape::kChain, 3}, {Shape::kRandom, 5}}, 200, true, true, true},
      // Exactly three levels above the continue: every compact tree is depth 4 and complete
      // beside padded depth-6 trees.
      {"compact depth 4", {{Shape::kComplete, 6}, {Shape::kComplete, 4}, {Shape::kComplete, 4}, {Shape::kComplete, 4},
                           {Shape::kComplete, 4}, {Shape::kComplete, 4}}, 96, true, true, true},
  };
  std::vector<float> thresholds = kSpecial;
  thresholds.push_back(std::nanf(""));
  for (const LayoutCase& c : cases) {
    std::mt19937 random(7);
    GbtForest forest = forestOf(kElevenNames);
    for (size_t t = 0; t < c.trees; ++t) {
      const auto [shape, depth] = c.pattern[t % c.pattern.size()];
      addTree(forest, random, depth, thresholds, shape);
    }
    ASSERT_FALSE(validate(forest)) << c.name;
    for (GbtFastWalk walk : availableGbtFastWalks()) {
      const auto fast = buildFastForest(forest, walk);
      ASSERT_TRUE(fast.has_value()) << c.name;
      EXPECT_EQ(!fast->padded_trees.empty(), c.padded) << c.name;
      EXPECT_EQ(!fast->compact_trees.empty(), c.compact) << c.name;
      EXPECT_EQ(fast->padded_trees.size() + fast->compact_trees.size(), c.trees) << c.name;
      EXPECT_EQ(!fast->compact_top_trees.empty(), c.compactTop) << c.name;
      // A compact tree with a top table walks on only below it; one without from the root.
      for (size_t i = 0, q = 0; i < fast->compact_trees.size(); ++i) {
        const bool top = q < fast->compact_top_trees.size() && fast->compact_top_trees[q] == i;
        q += top;
        if (top) {
          EXPECT_GE(fast->compact_depths[i], 3) << c.name;
        }
        EXPECT_EQ(fast->compact_steps[i] + (top ? 3 : 0), fast->compact_depths[i]) << c.name;
      }
      EXPECT_LE(gbtFastForestBytes(*fast), 2 * gbtRealNodeBytes(forest)) << c.name;
      // A compact tree is walked as deep as it is, not to the padded depth.
      for (size_t i = 0; i < fast->compact_trees.size(); ++i) {
        const auto [shape, depth] = c.pattern[fast->compact_trees[i] % c.pattern.size()];
        if (shape != Shape::kRandom) {
          EXPECT_EQ(fast->compact_depths[i], depth) << c.name;
        }
      }
      for (bool withMissing : {false, true})
        expectReferenceMargins(forest, *fast, randomRows(random, 70, kElevenNames.size(), kSpecial, withMissing),
                               std::string(c.name) + ", " + walkName(walk) + (withMissing ? ", with NaN" : ""));
    }
  }
}

// Rows missing inputs at the top splits of every tree of `forest` (with few
// features, so that they read the missing one often): rows of all-missing
// inputs, and groups that mix complete rows with rows missing one input.
void expectMissingInputsAtTheTop(const GbtForest& forest, std::mt19937& random, bool padded, const std::string& what) {
  const float nan = std::nanf("");
  const std::vector<float> inputs = {-2.0f, -1.0f, 0.0f, 0.25f, 0.5f, 1.0f, 3.0f};
  for (GbtFastWalk walk : availableGbtFastWalks()) {
    const auto fast = buildFastForest(forest, walk);
    ASSERT_TRUE(fast.has_value()) << what;
    if (padded) {
      ASSERT_EQ(fast->compact_trees.size(), 0u) << what;
    } else {
      ASSERT_GT(fast->compact_top_trees.size(), forest.treeCount() / 2) << what;
    }
    std::vector<float> rows = randomRows(random, 48, 3, inputs, false);
    for (size_t r = 0; r < 48; ++r)
      if (r % 2 == 0) rows[r * 3 + r % 3] = nan;
    for (size_t r = 40; r < 48; ++r) rows[r * 3] = rows[r * 3 + 1] = rows[r * 3 + 2] = nan;
    expectReferenceMargins(forest, *fast, rows, what + ", " + walkName(walk));
  }
}

// A row with a missing input at a top split goes its default way in the
// vector walk of padded trees and of compact trees' top tables: long chains
// (leaves above level 3, under splits that always go right) and random trees.
TEST(GbtFastForestTest, MissingInputsTakeTheDefaultWayInEveryLevel) {
  const std::vector<float> thresholds = {-1.0f, 0.0f, 0.5f, 2.0f};
  std::mt19937 random(11);
  GbtForest padded = forestOf({"a", "b", "c"});
  for (size_t t = 0; t < 64; ++t) addTree(padded, random, 6, thresholds, Shape::kComplete);
  expectMissingInputsAtTheTop(padded, random, true, "padded");
  GbtForest compact = forestOf({"a", "b", "c"});
  for (size_t t = 0; t < 40; ++t)
    addTree(compact, random, t % 2 ? 10 : 8, thresholds, t % 2 ? Shape::kChain : Shape::kRandom);
  expectMissingInputsAtTheTop(compact, random, false, "compact tops");
}

// kMaxFastDepth bounds every tree the fast forest takes, padded or compact.
TEST(GbtFastForestTest, TakesTreesUpToTheDepthLimit) {
  for (Shape shape : {Shape::kComplete, Shape::kChain}) {
    for (uint32_t depth : {kMaxFastDepth, kMaxFastDepth + 1}) {
      std::mt19937 random(depth);
      GbtForest forest = forestOf(kElevenNames);
      addTree(forest, random, 2, {0.5f}, Shape::kComplete);
      addTree(forest, random, depth, {-1.0f, 0.5f, 2.0f}, shape);
      ASSERT_FALSE(validate(forest));
      const auto fast = buildFastForest(forest);
      EXPECT_EQ(fast.has_value(), depth <= kMaxFastDepth) << depth;
      if (fast)
        expectReferenceMargins(forest, *fast, randomRows(random, 20, kElevenNames.size(), {-2.0f, 0.5f, 3.0f}, true),
                               "depth limit");
    }
  }
}

// At kMaxGbtFeatures inputs the key slots of the last input and the one past
// them (which leaves read) are the largest a node holds; every walk still
// takes the default direction of a missing last input.
TEST(GbtFastForestTest, TakesTheMostInputsAForestHas) {
  std::vector<std::string> names;
  for (size_t i = 0; i < kMaxGbtFeatures; ++i) names.push_back(std::to_string(i));
  GbtForest forest = forestOf(std::move(names));
  std::mt19937 random(kMaxGbtFeatures);
  const uint16_t last = static_cast<uint16_t>(kMaxGbtFeatures - 1);
  for (size_t t = 0; t < 20; ++t) {
    addTree(forest, random, t % 2 ? 2 : 9, {-1.0f, 0.5f, 2.0f}, t % 2 ? Shape::kComplete : Shape::kChain);
    // The root splits on the last input, missing inputs going left in every other tree.
    forest.nodes[forest.tree_offsets.back()].feature = last | (t % 4 < 2 ? GbtNode::kDefaultLeft : 0);
  }
  ASSERT_FALSE(validate(forest));
  constexpr size_t kRows = 24;  // expectReferenceMargins takes up to 20
  std::vector<float> rows = randomRows(random, kRows, kMaxGbtFeatures, {-2.0f, 0.5f, 3.0f}, false);
  for (size_t r = 0; r < kRows; r += 2) rows[r * kMaxGbtFeatures + last] = std::nanf("");
  for (GbtFastWalk walk : availableGbtFastWalks()) {
    const auto fast = buildFastForest(forest, walk);
    ASSERT_TRUE(fast.has_value());
    EXPECT_FALSE(fast->padded_trees.empty());
    EXPECT_FALSE(fast->compact_trees.empty());
    expectReferenceMargins(forest, *fast, rows, "most inputs, " + walkName(walk));
  }
}

#if AR_TEST_FLOAT_MODES
using testing::floatModeName;
using testing::kDaz;
using testing::kFloatModes;
using testing::kFtz;
using testing::onThreadWithMode;

// The fast margins against the reference walk's on this thread, bit for bit,
// with base margin 0, so that sums near zero stay subnormal.
void expectReferenceMarginsHere(const GbtForest& forest, const GbtFastForest& fast, const std::vector<float>& rows,
                                const std::string& what) {
  const size_t cols = forest.feature_names.size();
  const size_t count = rows.size() / cols;
  for (size_t n : {size_t{1}, size_t{8}, size_t{20}, count}) {
    std::vector<float> got(n), want(n);
    gbtFastMargins(fast, 0.0f, rows.data(), n, cols, got.data());
    gbtMargins(forest, 0.0f, rows.data(), n, want.data());
    for (size_t r = 0; r < n; ++r)
      ASSERT_EQ(std::bit_cast<uint32_t>(got[r]), std::bit_cast<uint32_t>(want[r]))
          << what << ", " << n << " rows, row " << r << ": fast " << got[r] << ", reference " << want[r];
  }
}
#endif

// An input's key, made on a thread in each mode, is below a threshold's key
// exactly where that thread's compare puts the input below the threshold
// (reading subnormals as zero under DAZ), and the threshold keys are the same
// whichever thread makes them.
TEST(GbtFastForestFloatModeTest, InputKeysOrderAsTheThreadCompares) {
#if !AR_TEST_FLOAT_MODES
  GTEST_SKIP() << "no x86 floating-point modes";
#else
  auto readAsZero = [](float x) { return std::fpclassify(x) == FP_SUBNORMAL ? std::copysign(0.0f, x) : x; };
  std::vector<float> values = kSpecial;
  for (float x : {kMin / 2.0f, -kMin / 2.0f, std::nextafter(kMin, 0.0f), -std::nextafter(kMin, 0.0f),
                  std::nextafter(kMin, 1.0f), 2.0f * kTiny})
    values.push_back(x);
  // Worked out here, on a thread that compares floats as they are.
  std::vector<uint32_t> thresholdKeys;
  for (float t : values) thresholdKeys.push_back(thresholdKey(t));
  const size_t n = values.size();
  std::vector<bool> below(n * n), belowReadAsZero(n * n);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      below[i * n + j] = values[i] < values[j];
      belowReadAsZero[i * n + j] = readAsZero(values[i]) < readAsZero(values[j]);
    }
  for (unsigned bits : kFloatModes)
    onThreadWithMode(bits, [&] {
      const uint32_t zeroKey = zeroInputKeyForThisThread();
      EXPECT_EQ(zeroKey, bits & kDaz ? kZeroReadInputKey : kZeroInputKey) << floatModeName(bits);
      for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(thresholdKey(values[i]), thresholdKeys[i]) << floatModeName(bits) << ", threshold " << i;
        for (size_t j = 0; j < n; ++j) {
          const volatile float x = values[i], t = values[j];  // compared here, at run time
          const bool here = x < t;
          EXPECT_EQ(here, (bits & kDaz ? belowReadAsZero : below)[i * n + j]) << floatModeName(bits);
          EXPECT_EQ(here, inputKey(x, zeroKey) < thresholdKeys[j])
              << floatModeName(bits) << ", input " << i << " < threshold " << j;
        }
      }
      EXPECT_EQ(inputKey(std::nanf(""), zeroKey), kMissingKey);
    });
#endif
}

// A stump on x at the smallest subnormal with x = 0: a thread that reads
// subnormals as zero compares 0 < 0 and goes right, like libxgboost there.
TEST(GbtFastForestFloatModeTest, SubnormalThresholdOnAThreadThatReadsItAsZero) {
#if !AR_TEST_FLOAT_MODES
  GTEST_SKIP() << "no x86 floating-point modes";
#else
  GbtForest forest = forestOf({"x"});
  forest.tree_offsets = {0};
  forest.nodes = {{kTiny, 0, 2}, {1.0f, GbtNode::kLeaf, 0}, {-1.0f, GbtNode::kLeaf, 0}};
  ASSERT_FALSE(validate(forest));
  for (GbtFastWalk walk : availableGbtFastWalks()) {
    const auto fast = buildFastForest(forest, walk);
    ASSERT_TRUE(fast.has_value());
    for (unsigned bits : kFloatModes)
      onThreadWithMode(bits, [&] {
        const float x = 0.0f;
        const float want = bits & kDaz ? -1.0f : 1.0f;
        EXPECT_EQ(gbtMargin(forest, 0.0f, &x), want) << floatModeName(bits);
        EXPECT_EQ(gbtFastMargin(*fast, 0.0f, &x), want) << floatModeName(bits) << ", " << walkName(walk);
      });
  }
#endif
}

// Random forests of both layouts whose thresholds, inputs and leaves are near
// zero (subnormals of both signs, the smallest normals, zeros), walked on
// threads with each mode, on a thread that sets DAZ and FTZ and clears them
// again between calls, and built on a thread that reads subnormals as zero.
TEST(GbtFastForestFloatModeTest, MatchesTheReferenceWalkInEveryMode) {
#if !AR_TEST_FLOAT_MODES
  GTEST_SKIP() << "no x86 floating-point modes";
#else
  const float subnormal = kMin / 4.0f;
  const std::vector<float> nearZero = {-kMin, -subnormal, -kTiny, -0.0f, 0.0f, kTiny, subnormal,
                                       3.0f * subnormal, kMin, 1.5f * kMin, 0.5f, -kInf, kInf};
  std::vector<float> thresholds = nearZero;
  thresholds.push_back(std::nanf(""));
  // Leaves whose sums fall below the smallest normal and are then flushed under FTZ.
  const std::vector<float> leaves = {kMin, -kMin, 1.5f * kMin, -1.25f * kMin, subnormal, -3.0f * subnormal, 0.25f};
  std::mt19937 random(2024);
  GbtForest forest = forestOf(kElevenNames);
  for (size_t t = 0; t < 60; ++t)
    addTree(forest, random, t % 3 == 2 ? 9 : 5, thresholds, t % 3 == 2 ? Shape::kChain : Shape::kComplete);
  for (GbtNode& node : forest.nodes)
    if (node.feature == GbtNode::kLeaf) node.value = leaves[random() % leaves.size()];
  ASSERT_FALSE(validate(forest));
  std::vector<float> rows = randomRows(random, 45, kElevenNames.size(), nearZero, true);
  for (GbtFastWalk walk : availableGbtFastWalks()) {
    const auto fast = buildFastForest(forest, walk);
    ASSERT_TRUE(fast.has_value());
    ASSERT_FALSE(fast->padded_trees.empty());
    ASSERT_FALSE(fast->compact_trees.empty());
    const std::string what = walkName(walk);
    for (unsigned bits : kFloatModes)
      onThreadWithMode(bits,
                       [&] { expectReferenceMarginsHere(forest, *fast, rows, what + ", " + floatModeName(bits)); });
    onThreadWithMode(0, [&] {
      expectReferenceMarginsHere(forest, *fast, rows, what + ", before setting");
      testing::setFloatMode(kDaz | kFtz);
      expectReferenceMarginsHere(forest, *fast, rows, what + ", once set");
      testing::setFloatMode(0);
      expectReferenceMarginsHere(forest, *fast, rows, what + ", once cleared");
    });
    // What the forest keeps does not depend on the mode of the thread that built it.
    std::optional<GbtFastForest> builtUnderDaz;
    onThreadWithMode(kDaz | kFtz, [&] { builtUnderDaz = buildFastForest(forest, walk); });
    ASSERT_TRUE(builtUnderDaz.has_value());
    for (unsigned bits : {0u, kDaz | kFtz})
      onThreadWithMode(bits, [&] {
        expectReferenceMarginsHere(forest, *builtUnderDaz, rows, what + ", built under DAZ, " + floatModeName(bits));
      });
  }
#endif
}

}  // namespace
}  // namespace platform::ml
