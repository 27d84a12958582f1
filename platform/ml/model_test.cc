// The one batch entry point of a loaded model: results line up with their
// inputs whatever order a model stores them in, and a result a model does not
// give fails its own input.
#include "platform/ml/model.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace platform::ml {
namespace {

// Input i's own result: classProbability {1: i / 10}.
FeatureSet resultOf(std::size_t i) {
  // With i below 10 this stays a probability. Inputs 0 to 3 give 0, 0.1, 0.2 and 0.3, so the 0.9
  // of resultOf(9) can't pass for the result of one of them.
  const double p = static_cast<double>(i) / 10;
  return FeatureSet::classifierOutput(0, 1 - p, p);
}

// A failed result becomes nullopt, so comparing it with an expected probability fails the
// expectation and never reads a value that isn't there.
std::optional<double> classOne(const Result<FeatureSet>& out) {
  if (!out.ok()) return std::nullopt;
  return out.value().dictionaryEntry("classProbability", 1);
}

// A batch model that stores its results in a faulty way.
class FaultyBatch final : public Model {
 public:
  // kReversed fills the last slot first, kTwice stores a wrong result before the right one, and
  // kEveryOther leaves the odd slots unset.
  enum Fault { kReversed, kTwice, kEveryOther };
  explicit FaultyBatch(Fault fault) : fault_(fault) {}
  const ModelDescription& modelDescription() const override { return description_; }
  Result<FeatureSet> prediction(const FeatureProvider&, const PredictionOptions&) const override {
    // Would show up as 0.9 if the batch calls came through here and not through predictEachInto.
    return resultOf(9);
  }
  void predictEachInto(std::span<const FeatureProvider* const> inputs, std::span<PredictionSlot> results,
                       const PredictionOptions&) const override {
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      // For four inputs, k = 0, 1, 2, 3 becomes i = 3, 2, 1, 0: the slots are the same, only the
      // order of the stores differs.
      const std::size_t i = fault_ == kReversed ? inputs.size() - 1 - k : k;
      if (fault_ == kEveryOther && i % 2 == 1) continue;
      if (fault_ == kTwice) results[i].emplace(resultOf(9));
      results[i].emplace(resultOf(i));
    }
  }

 private:
  Fault fault_;
  ModelDescription description_;
};

TEST(Model, BatchResultsLineUpWithTheirInputs) {
  FeatureSet input;
  // All four inputs are the same empty set, which the model ignores, so a result can be matched to
  // its input by position only.
  const std::vector<const FeatureProvider*> inputs(4, &input);
  for (const FaultyBatch::Fault fault : {FaultyBatch::kReversed, FaultyBatch::kTwice, FaultyBatch::kEveryOther}) {
    const FaultyBatch model(fault);
    const std::vector<Result<FeatureSet>> each = model.predictEach(inputs);
    ASSERT_EQ(each.size(), inputs.size()) << fault;
    for (std::size_t i = 0; i < each.size(); ++i) {
      if (fault == FaultyBatch::kEveryOther && i % 2 == 1) {
        ASSERT_FALSE(each[i].ok()) << "input " << i;
        EXPECT_EQ(each[i].error().code(), ErrorCode::kNoResult);
      } else {
        EXPECT_EQ(classOne(each[i]), classOne(resultOf(i))) << fault << ", input " << i;
      }
    }
    // One missing result fails this whole call, while predictEach above fails only the inputs
    // concerned.
    const Result<std::vector<FeatureSet>> all = model.predictions(inputs);
    if (fault == FaultyBatch::kEveryOther) {
      ASSERT_FALSE(all.ok());
      EXPECT_EQ(all.error().code(), ErrorCode::kNoResult);
    } else {
      ASSERT_TRUE(all.ok()) << fault;
      ASSERT_EQ(all.value().size(), inputs.size());
      EXPECT_EQ(all.value()[3].dictionaryEntry("classProbability", 1), classOne(resultOf(3))) << fault;
    }
  }
}

// Predicts input i as resultOf(i); throws at input `throwAt`.
class ThrowsAtInput final : public Model {
 public:
  explicit ThrowsAtInput(std::size_t throwAt) : throw_at_(throwAt) {}
  const ModelDescription& modelDescription() const override { return description_; }
  Result<FeatureSet> prediction(const FeatureProvider& input, const PredictionOptions&) const override {
    // Each input carries its own index, so the result depends on the input and not on how many
    // calls came before. The feature "i" must be set, as the lookup is dereferenced unchecked.
    const std::size_t i = static_cast<std::size_t>(input.featureValueForName("i")->doubleValue());
    if (i == throw_at_) throw std::runtime_error("thrown");
    return resultOf(i);
  }

 private:
  std::size_t throw_at_;
  ModelDescription description_;
};

TEST(Model, DefaultBatchStoresTheResultsBeforeAThrow) {
  std::vector<FeatureSet> features(4);
  std::vector<const FeatureProvider*> inputs;
  for (std::size_t i = 0; i < features.size(); ++i) {
    features[i].set("i", FeatureValue::fromDouble(static_cast<double>(i)));
    inputs.push_back(&features[i]);
  }
  // Inputs 0 and 1 succeed, 2 throws, and 3 must not be reached.
  const ThrowsAtInput model(2);
  std::vector<PredictionSlot> results(inputs.size());
  // ThrowsAtInput doesn't override predictEachInto, so this runs the base class's version. The
  // slots belong to the test and can still be read after the throw.
  EXPECT_THROW(model.predictEachInto(inputs, results), std::runtime_error);
  ASSERT_TRUE(results[0] && results[1]);
  EXPECT_EQ(classOne(*results[1]), classOne(resultOf(1)));
  EXPECT_FALSE(results[2]);
  EXPECT_FALSE(results[3]);
  // Here the results would be the return value, so a throw leaves the caller none of them.
  EXPECT_THROW(model.predictEach(inputs), std::runtime_error);
}

}  // namespace
}  // namespace platform::ml
