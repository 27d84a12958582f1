// The bundled model's typed classes: the 73-input contract, the two outputs,
// and predictions that agree with the wrapper on the same features.
#include "ranker/client_ranking_model.h"

#include <gtest/gtest.h>

#include <future>

#include "ranker/client_ranking_frelkav.h"

namespace ranker {
namespace {

namespace ml = platform::ml;
using platform::object::Number;

std::array<double, kModelInputCount> someInputs() {
  std::array<double, kModelInputCount> values{};
  for (size_t i = 0; i < values.size(); ++i) values[i] = (i % 5 == 0) ? 1.0 : static_cast<double>(i) * 0.37;
  values.back() = 1234.5;  // distance
  return values;
}

TEST(ClientRankingModelInputTest, ExposesExactlyTheSeventyThreeInputs) {
  ClientRankingModelInput input(someInputs());
  EXPECT_EQ(input.featureNames(), modelInputNames());
  EXPECT_EQ(input.distance, 1234.5);
  EXPECT_EQ(input.featureValueForName("distance")->doubleValue(), 1234.5);
  EXPECT_EQ(input.featureValueForName("distance")->type(), ml::FeatureType::kDouble);
  // Index 69 is not divisible by 5, so it holds 69 * 0.37, about 25.53, which no other index
  // shares. That pins the position of this name in the table.
  EXPECT_EQ(input.featureValueForName("weekDay")->doubleValue(), someInputs()[69]);
  for (const char* absent : {"acTypeUnknown", "poiOpenStatePermanentlyClosed", "bogus", ""})
    EXPECT_FALSE(input.featureValueForName(absent)) << absent;
}

TEST(ClientRankingModelOutputTest, HasTargetAndClassProbability) {
  // Both probabilities are exact in binary, so they can be compared with plain equality.
  ClientRankingModelOutput output(1, {{0, 0.25}, {1, 0.75}});
  EXPECT_EQ(output.featureNames(), (std::vector<std::string>{"target", "classProbability"}));
  EXPECT_EQ(output.featureValueForName("target")->int64Value(), 1);
  EXPECT_EQ(output.featureValueForName("classProbability")->dictionaryValue().at(1), 0.75);
  EXPECT_FALSE(output.featureValueForName("probability"));
}

TEST(ClientRankingModelTest, BundledModelPredictsLikeTheWrapper) {
  auto model = ClientRankingModel::init();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->model()->modelDescription().inputs.size(), kModelInputCount);

  const auto values = someInputs();
  ClientRankingModelInput input(values);
  std::optional<ml::Error> error;
  auto typed = model->predictionFromFeatures(input, &error);
  ASSERT_NE(typed, nullptr) << error->localizedDescription();
  const double p = typed->classProbability().at(1);
  // The predicted class is 1 only above one half; a probability of exactly 0.5 must give 0.
  EXPECT_EQ(typed->target(), p > 0.5 ? 1 : 0);
  EXPECT_EQ(model->predictionFromValues(values, &error)->classProbability().at(1), p);

  // The same numbers as a 75-feature sample through the wrapper.
  ClientSample sample(Number(int64_t{75}), false);
  // The sample rounds each value to a 32-bit float while the typed input keeps the double, so the
  // equality below also demands that this rounding does not change the probability. The two
  // features that are no inputs stay at their initial values.
  for (size_t i = 0; i < kModelInputCount; ++i) sample.populateFeatureMLModel(values[i], modelInputNames()[i]);
  EXPECT_EQ(ClientRankingFrelkav(model->model()).classifyFromMLModel(nullptr, sample)->doubleValue(), p);

  ClientRankingModelInput other;
  // The all-zero input sits between two uses of the first one, so a result that slipped to a
  // neighbour shows up whenever the two probabilities differ.
  std::vector<const ml::FeatureProvider*> batch = {&input, &other, &input};
  auto outputs = model->predictionsFromInputs(batch, {}, &error);
  ASSERT_TRUE(outputs);
  ASSERT_EQ(outputs->size(), 3u);
  EXPECT_EQ((*outputs)[0]->classProbability().at(1), p);
  EXPECT_EQ((*outputs)[2]->classProbability().at(1), p);
  EXPECT_EQ((*outputs)[1]->classProbability().at(1),
            model->predictionFromFeatures(other, &error)->classProbability().at(1));

  std::promise<double> viaCompletion;
  model->predictionFromFeatures(input, [&](std::shared_ptr<ClientRankingModelOutput> out, std::optional<ml::Error>) {
    // No probability is -1, so a missing output fails the comparison below instead of
    // dereferencing null.
    viaCompletion.set_value(out ? out->classProbability().at(1) : -1);
  });
  EXPECT_EQ(viaCompletion.get_future().get(), p);
}

TEST(ClientRankingModelTest, FailuresGiveNullAndTheError) {
  EXPECT_EQ(ClientRankingModel::initWithMLModel(nullptr), nullptr);
  std::optional<ml::Error> error;
  EXPECT_EQ(ClientRankingModel::initWithContentsOfURL("/nonexistent.drunelc", &error), nullptr);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ml::ErrorCode::kIo);

  auto model = ClientRankingModel::init();
  ASSERT_NE(model, nullptr);
  ml::FeatureSet tooFew;
  tooFew.set("istourist", ml::FeatureValue::fromDouble(1));
  // The optional still holds the kIo error of the failed load; clearing it proves that the
  // prediction below sets its own.
  error.reset();
  // Only one of the 73 inputs is present, and the model must refuse the set rather than assume
  // zeros.
  EXPECT_EQ(model->predictionFromFeatures(tooFew, &error), nullptr);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ml::ErrorCode::kMissingInput);

  std::promise<std::shared_ptr<ClientRankingModel>> loaded;
  ClientRankingModel::loadWithConfiguration({}, [&](std::shared_ptr<ClientRankingModel> m, std::optional<ml::Error>) {
    loaded.set_value(std::move(m));
  });
  // Waiting here keeps the promise, which the lambda holds by reference, in scope until the worker
  // has delivered the model.
  EXPECT_NE(loaded.get_future().get(), nullptr);
}

}  // namespace
}  // namespace ranker
