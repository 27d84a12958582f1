// The fast evaluator against the reference walk, bit for bit, on forests whose
// thresholds and inputs are the float values where an integer-key compare could
// go wrong: both zeros, infinities, the extremes, subnormals and NaN.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "platform/ml/gbt_fast_forest.h"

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
}

// A random tree in pre-order, at most `depth` deep, its thresholds drawn from
// `thresholds`.
void addTree(GbtForest& forest, std::mt19937& random, uint32_t depth, const std::vector<float>& thresholds) {
  forest.tree_offsets.push_back(static_cast<uint32_t>(forest.nodes.size()));
  auto grow = [&](auto& self, uint32_t level) -> void {
    const size_t at = forest.nodes.size();
    if (level == depth || random() % 5 == 0) {
      forest.nodes.push_back({static_cast<float>(random() % 1000) / 64.0f - 7.0f, GbtNode::kLeaf, 0});
      return;
    }
    uint16_t feature = static_cast<uint16_t>(random() % forest.feature_names.size());
    if (random() % 2) feature |= GbtNode::kDefaultLeft;
    forest.nodes.push_back({thresholds[random() % thresholds.size()], feature, 0});
    self(self, level + 1);
    forest.nodes[at].right = static_cast<uint16_t>(forest.nodes.size() - at);
    self(self, level + 1);
  };
  grow(grow, 0);
}

struct ForestCase {
  uint32_t depth;
  size_t trees;
};

TEST(GbtFastForestTest, MatchesTheReferenceWalkOnSpecialValues) {
  std::vector<float> thresholds = kSpecial;
  thresholds.push_back(std::nanf(""));
  std::vector<float> inputs = kSpecial;
  for (const ForestCase c : {ForestCase{0, 3}, ForestCase{1, 9}, ForestCase{2, 17}, ForestCase{3, 40},
                             ForestCase{4, 23}, ForestCase{6, 77}, ForestCase{8, 35}}) {
    std::mt19937 random(c.depth * 1000 + c.trees);
    GbtForest forest;
    forest.feature_names = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"};  // eight and a tail
    for (size_t t = 0; t < c.trees; ++t) addTree(forest, random, c.depth, thresholds);
    const auto fast = buildFastForest(forest);
    ASSERT_TRUE(fast.has_value()) << "depth " << c.depth;
    const size_t cols = forest.feature_names.size();
    for (bool withMissing : {false, true}) {
      const size_t count = 45;  // several groups of rows and a partial one (groups go three at a time)
      std::vector<float> rows(count * cols);
      for (float& x : rows) x = inputs[random() % inputs.size()];
      if (withMissing)
        for (size_t r = 0; r < count; r += 3) rows[r * cols + random() % cols] = std::nanf("");
      for (size_t n : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{12}, size_t{20}, count}) {
        std::vector<float> got(n), want(n);
        gbtFastMargins(*fast, 0.25f, rows.data(), n, cols, got.data());
        gbtMargins(forest, 0.25f, rows.data(), n, want.data());
        for (size_t r = 0; r < n; ++r)
          ASSERT_EQ(std::bit_cast<uint32_t>(got[r]), std::bit_cast<uint32_t>(want[r]))
              << "depth " << c.depth << ", " << n << " rows, row " << r << (withMissing ? ", with NaN" : "");
        EXPECT_EQ(std::bit_cast<uint32_t>(gbtFastMargin(*fast, 0.25f, rows.data())),
                  std::bit_cast<uint32_t>(want[0]));
      }
    }
  }
}

}  // namespace
}  // namespace platform::ml
