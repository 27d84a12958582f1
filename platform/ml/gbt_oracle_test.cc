// The runtime's probabilities against libxgboost's own predictions, bit for
// bit, on random models and on rows that hit the special branches.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <set>

#include "platform/ml/gbt_model.h"
#include "platform/ml/testing/float_modes.h"
#include "platform/ml/testing/tiny_models.h"
#include "platform/ml/testing/xgboost_trainer.h"
#include "platform/ml/xgboost_source.h"

namespace platform::ml {
namespace {

using testing::XGBooster;

// Which layouts a model's trees take in the fast forest.
enum Layouts { kNone, kPadded, kCompact, kMixed };

struct OracleCase {
  const char* name;
  int depth;
  const char* eta;
  const char* base_score;
  int rounds;
  double nan_fraction;
  uint64_t seed;
  const char* objective;
  const char* tree_method;
  Layouts layouts;  // the fast forest's
  const char* min_child_weight = "0";
};

const OracleCase kCases[] = {
    {"shallow", 2, "0.3", "0.5", 20, 0.0, 1, "binary:logistic", "exact", kPadded},
    {"deep_with_nan", 6, "0.1", "0.5", 60, 0.2, 2, "binary:logistic", "hist", kMixed},
    {"low_base_score", 4, "0.5", "0.2", 40, 0.1, 3, "binary:logistic", "exact", kMixed},
    {"high_base_score_small_eta", 5, "0.01", "0.85", 80, 0.05, 4, "binary:logistic", "approx", kPadded},
    {"reg_logistic", 3, "0.2", "0.4", 30, 0.3, 5, "reg:logistic", "hist", kMixed},
    // Deep trees far from complete: all compact.
    {"very_deep", 10, "0.7", "0.5", 15, 0.1, 6, "binary:logistic", "exact", kCompact},
    // Deep trees, most of them small: many compact, a few padded.
    {"mixed_layouts", 8, "0.3", "0.5", 60, 0.1, 9, "binary:logistic", "exact", kMixed, "0.5"},
    // Deeper than the fast evaluator takes: the reference walk answers.
    {"beyond_fast_depth", 16, "0.9", "0.5", 8, 0.1, 7, "binary:logistic", "exact", kNone},
};

std::vector<std::string> names(size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) out.push_back("feature" + std::to_string(i));
  return out;
}

// Rows that reach every branch kind: training rows, NaN, -100000 and 0 in each
// column, and every split threshold of the forest exactly.
std::vector<float> probeRows(const testing::TrainingData& data, const GbtForest& forest) {
  std::vector<float> rows(data.values.begin(), data.values.begin() + 200 * data.cols);
  testing::Random random(99);
  auto baseRow = [&] {
    size_t r = random.below(data.rows);
    return std::vector<float>(data.values.begin() + r * data.cols, data.values.begin() + (r + 1) * data.cols);
  };
  auto add = [&](size_t column, float value) {
    auto row = baseRow();
    row[column] = value;
    rows.insert(rows.end(), row.begin(), row.end());
  };
  for (size_t c = 0; c < data.cols; ++c)
    for (float special : {std::nanf(""), -100000.0f, 0.0f, -0.0f}) add(c, special);
  std::set<std::pair<size_t, float>> thresholds;
  for (const GbtNode& node : forest.nodes)
    if (node.feature != GbtNode::kLeaf) thresholds.insert({node.feature & GbtNode::kFeatureMask, node.value});
  for (const auto& [column, threshold] : thresholds) {
    add(column, threshold);
    add(column, std::nextafter(threshold, -INFINITY));
  }
  return rows;
}

void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.name; }

class OracleTest : public ::testing::TestWithParam<OracleCase> {};

TEST_P(OracleTest, ProbabilitiesMatchLibxgboostBitForBit) {
  const OracleCase& c = GetParam();
  const size_t cols = 9;
  auto data = testing::syntheticData(1500, names(cols), c.seed, c.nan_fraction);
  auto booster = XGBooster::train(data,
                                  {{"objective", c.objective},
                                   {"max_depth", std::to_string(c.depth)},
                                   {"eta", c.eta},
                                   {"base_score", c.base_score},
                                   {"tree_method", c.tree_method},
                                   {"seed", std::to_string(c.seed)},
                                   {"min_child_weight", c.min_child_weight},
                                   {"lambda", "0.01"}},
                                  c.rounds);
  const auto dir = std::filesystem::temp_directory_path() / ("oracle-" + std::string(c.name) + "-" +
                                                             std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto source = dir / "model.drunel";
  booster.saveJson(source);

  auto fromSource = loadModelFromSource(source);
  ASSERT_TRUE(fromSource.ok()) << fromSource.error().localizedDescription();
  auto compiled = compileModel(source);
  ASSERT_TRUE(compiled.ok()) << compiled.error().localizedDescription();
  auto fromCompiled = loadModel(compiled.value());
  ASSERT_TRUE(fromCompiled.ok()) << fromCompiled.error().localizedDescription();

  const auto& forest = static_cast<const GbtModel&>(*fromSource.value()).forest();
  ASSERT_EQ(forest.treeCount(), static_cast<size_t>(c.rounds));
  const bool fast = static_cast<const GbtModel&>(*fromSource.value()).fastForest().has_value();
  EXPECT_EQ(fast, c.depth <= static_cast<int>(kMaxFastDepth)) << "evaluator chosen";
  const std::vector<float> rows = probeRows(data, forest);
  const size_t count = rows.size() / cols;
  const std::vector<float> expected = booster.predictDense(rows.data(), count, cols);

  int mismatches = 0;
  for (size_t r = 0; r < count; ++r) {
    FeatureSet input;
    for (size_t f = 0; f < cols; ++f) input.set(data.feature_names[f], FeatureValue::fromDouble(rows[r * cols + f]));
    for (const ModelPtr& model : {fromSource.value(), fromCompiled.value()}) {
      auto out = model->prediction(input);
      ASSERT_TRUE(out.ok()) << out.error().localizedDescription();
      const double p = out.value().featureValueForName("classProbability")->dictionaryValue().at(1);
      const float got = static_cast<float>(p);
      if (std::bit_cast<uint32_t>(got) != std::bit_cast<uint32_t>(expected[r]) && ++mismatches <= 5)
        ADD_FAILURE() << "row " << r << ": runtime " << got << ", libxgboost " << expected[r];
    }
  }
  EXPECT_EQ(mismatches, 0);

  // All rows in one request: the rows are gathered and evaluated together.
  std::vector<FeatureSet> inputs(count);
  std::vector<const FeatureProvider*> pointers;
  for (size_t r = 0; r < count; ++r) {
    for (size_t f = 0; f < cols; ++f)
      inputs[r].set(data.feature_names[f], FeatureValue::fromDouble(rows[r * cols + f]));
    pointers.push_back(&inputs[r]);
  }
  const std::vector<Result<FeatureSet>> outputs = fromCompiled.value()->predictEach(pointers);
  ASSERT_EQ(outputs.size(), count);
  for (size_t r = 0; r < count; ++r) {
    const Result<FeatureSet>& out = outputs[r];
    ASSERT_TRUE(out.ok()) << out.error().localizedDescription();
    const float got = static_cast<float>(out.value().featureValueForName("classProbability")->dictionaryValue().at(1));
    if (std::bit_cast<uint32_t>(got) != std::bit_cast<uint32_t>(expected[r]) && ++mismatches <= 5)
      ADD_FAILURE() << "batch row " << r << ": runtime " << got << ", libxgboost " << expected[r];
  }
  EXPECT_EQ(mismatches, 0);

  // The fast evaluator takes rows in blocks of 64 through cache-sized blocks
  // of trees; every row count gives the reference walk's margins bit for bit,
  // on every walk this processor runs, whatever layouts the trees take.
  const auto& gbt = static_cast<const GbtModel&>(*fromCompiled.value());
  EXPECT_EQ(gbt.fastForest().has_value(), c.layouts != kNone);
  if (gbt.fastForest()) {
    for (GbtFastWalk walk : availableGbtFastWalks()) {
      const std::optional<GbtFastForest> built = buildFastForest(gbt.forest(), walk);
      ASSERT_TRUE(built.has_value());
      EXPECT_LE(gbtFastForestBytes(*built), 2 * gbtRealNodeBytes(gbt.forest()));
      const bool padded = !built->padded_trees.empty(), compact = !built->compact_trees.empty();
      EXPECT_EQ(padded && compact ? kMixed : padded ? kPadded : kCompact, c.layouts)
          << built->padded_trees.size() << " padded, " << built->compact_trees.size() << " compact";
      for (size_t n : {size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5}, size_t{7}, size_t{8}, size_t{12},
                       size_t{20}, size_t{63}, size_t{64}, size_t{65}, size_t{131}, count}) {
        std::vector<float> fast(n), reference(n);
        gbtFastMargins(*built, gbt.baseMarginValue(), rows.data(), n, cols, fast.data());
        gbtMargins(gbt.forest(), gbt.baseMarginValue(), rows.data(), n, reference.data());
        for (size_t r = 0; r < n; ++r)
          if (std::bit_cast<uint32_t>(fast[r]) != std::bit_cast<uint32_t>(reference[r]) && ++mismatches <= 5)
            ADD_FAILURE() << n << " rows, row " << r << ": fast " << fast[r] << ", reference " << reference[r];
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  std::filesystem::remove_all(dir);
  std::filesystem::remove_all(compiled.value().parent_path());
}

// A float as JSON text that reads back as the same float.
std::string jsonFloat(float x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.8e", x);  // nine digits
  return text;
}

// A model of one tree over "x" and "y" (base score 0.5) that libxgboost loads
// too: with the per-node arrays its loader requires, which the runtime skips.
std::string oracleJson(const testing::TinyTree& tree) {
  testing::TinyModel tiny;
  tiny.trees = {tree};
  std::string json = testing::toJson(tiny);
  std::string perNode = "[", parents = "[2147483647", zeros = "[";
  for (int n = 0; n < tree.nodes; ++n) {
    perNode += n ? ",1.0" : "1.0";
    zeros += n ? ",0.0" : "0.0";
  }
  for (int n = 1; n < tree.nodes; ++n) parents += ",0";  // the trees here are single leaves and stumps
  const std::string weights = R"("base_weights":[])";
  json.replace(json.find(weights), weights.size(),
               R"("base_weights":)" + perNode + R"(],"loss_changes":)" + zeros + R"(],"sum_hessian":)" + perNode +
                   R"(],"parents":)" + parents + "]");
  return json;
}

// The probability of a margin, through a model of one leaf (base score 0.5,
// so the margin is the leaf), against libxgboost's: around zero, near both
// ends of the float exponential, and far below -88.7, where the trainer's
// sigmoid stops following the margin.
TEST(OracleSigmoidTest, ProbabilityOfAMarginMatchesLibxgboostBitForBit) {
  const float margins[] = {
      0.0f, 0.5f, -0.5f, 5.0f, -5.0f, 16.0f, 17.0f, 30.0f, 88.7f, 100.0f, -20.0f, -87.0f, -88.0f,
      // Below -88.6, down to -1000.
      -88.6f, -88.69f, std::nextafter(-88.7f, 0.0f), -88.7f, std::nextafter(-88.7f, -INFINITY), -88.71f, -88.8f,
      -89.0f, -95.0f, -100.0f, -103.2f, -103.3f, -104.0f, -110.0f, -150.0f, -200.0f, -500.0f, -999.9f, -1000.0f};
  int mismatches = 0;
  for (float margin : margins) {
    const std::string leaf = jsonFloat(margin);
    const std::string json = oracleJson({"[-1]", "[-1]", "[0]", std::string("[") + leaf + "]", "[0]", 1});
    auto forest = parseXGBoostJson(json);
    ASSERT_TRUE(forest.ok()) << forest.error().localizedDescription();
    ASSERT_EQ(forest.value().nodes.at(0).value, margin);
    const GbtModel model(std::move(forest).value());
    const float row[2] = {0.0f, 0.0f};
    const float expected = XGBooster::fromJson(json).predictDense(row, 1, 2).at(0);
    FeatureSet input;
    input.set("x", FeatureValue::fromDouble(0.0));
    input.set("y", FeatureValue::fromDouble(0.0));
    const std::vector<const FeatureProvider*> inputs = {&input};
    const auto batch = model.predictEach(inputs);
    ASSERT_TRUE(batch.at(0).ok());
    const auto classOne = [](const FeatureSet& out) {
      return static_cast<float>(out.featureValueForName("classProbability")->dictionaryValue().at(1));
    };
    for (float p : {model.probability(row), classOne(batch[0].value()), classOne(model.prediction(input).value())})
      if (std::bit_cast<uint32_t>(p) != std::bit_cast<uint32_t>(expected) && ++mismatches <= 10)
        ADD_FAILURE() << "margin " << leaf << ": runtime " << std::hexfloat << p << ", libxgboost " << expected
                      << std::defaultfloat;
  }
  EXPECT_EQ(mismatches, 0);
}

// Stumps on x at thresholds near zero, on threads with and without DAZ and
// FTZ: where a thread reads subnormals as zero, libxgboost compares them as
// zeros, and so does the runtime, by either walk. The models are loaded on
// this thread, as a host may load them on one thread and rank on another.
TEST(OracleFloatModeTest, SubnormalThresholdsAndInputsMatchLibxgboostInEveryMode) {
#if !AR_TEST_FLOAT_MODES
  GTEST_SKIP() << "no x86 floating-point modes";
#else
  constexpr float kTiny = std::numeric_limits<float>::denorm_min();
  constexpr float kMin = std::numeric_limits<float>::min();
  const float nearZero[] = {0.0f, -0.0f, kTiny, -kTiny, kMin / 2.0f, -kMin / 2.0f, kMin, -kMin};
  std::vector<float> rows;  // x from nearZero, NaN and 1; y = 0
  for (float x : nearZero) rows.insert(rows.end(), {x, 0.0f});
  rows.insert(rows.end(), {std::nanf(""), 0.0f, 1.0f, 0.0f});
  const size_t count = rows.size() / 2;
  int mismatches = 0;
  std::vector<std::string> xs;  // as text made here: a DAZ thread would print subnormals as 0
  for (size_t r = 0; r < count; ++r) xs.push_back(jsonFloat(rows[r * 2]));
  for (float threshold : nearZero) {
    // Left (x < threshold): +1; right: -1.
    const std::string t = jsonFloat(threshold);
    const std::string json = oracleJson({"[1,-1,-1]", "[2,-1,-1]", "[0,0,0]", "[" + t + ",1.0,-1.0]", "[0,0,0]", 3});
    auto forest = parseXGBoostJson(json);
    ASSERT_TRUE(forest.ok()) << forest.error().localizedDescription();
    const GbtModel model(std::move(forest).value());
    ASSERT_TRUE(model.fastForest().has_value());
    const XGBooster booster = XGBooster::fromJson(json);
    for (unsigned bits : testing::kFloatModes)
      testing::onThreadWithMode(bits, [&] {
        const std::vector<float> expected = booster.predictDense(rows.data(), count, 2);
        for (size_t r = 0; r < count; ++r) {
          const float* row = rows.data() + r * 2;
          const float fast = model.probability(row);
          const float reference = sigmoid(gbtMargin(model.forest(), model.baseMarginValue(), row));
          for (float got : {fast, reference})
            if (std::bit_cast<uint32_t>(got) != std::bit_cast<uint32_t>(expected[r]) && ++mismatches <= 10)
              ADD_FAILURE() << testing::floatModeName(bits) << ", threshold " << t << ", x " << xs[r]
                            << ": fast " << fast << ", reference " << reference << ", libxgboost " << expected[r];
        }
      });
  }
  EXPECT_EQ(mismatches, 0);
#endif
}

INSTANTIATE_TEST_SUITE_P(RandomModels, OracleTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform::ml
