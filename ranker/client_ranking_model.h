// Typed interface to the bundle's own ranking model "ClientRankingModel":
// 73 double inputs (the sample features that are model inputs, in table
// order) and the outputs "target" and "classProbability".
//
//   auto model = ranker::ClientRankingModel::init();           // bundle's .drunelc, or null
//   std::optional<platform::ml::Error> error;
//   auto out = model->predictionFromFeatures(input, &error);   // input: ClientRankingModelInput
//   double p = out ? out->classProbability().at(1) : 0.0;
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ml/model.h"
#include "ranker/feature_names.h"

// Emits its argument only for features that are model inputs.
#define AR_IF_INPUT_true(...) __VA_ARGS__
#define AR_IF_INPUT_false(...)
#define AR_IF_INPUT(input, ...) AR_IF_INPUT_##input(__VA_ARGS__)

namespace ranker {

// The model's input: the 73 inputs as double properties, named like the
// sample features (the features acTypeUnknown and
// poiOpenStatePermanentlyClosed are no inputs).
class ClientRankingModelInput final : public platform::ml::FeatureProvider {
 public:
#define AR_INPUT_MEMBER(id, name, input) AR_IF_INPUT(input, double id = 0.0;)
  AR_SAMPLE_FEATURES(AR_INPUT_MEMBER)
#undef AR_INPUT_MEMBER

  ClientRankingModelInput() = default;
  // initWithIstourist:acTypeClient:...:distance: — the input of the 73 values, in order.
  explicit ClientRankingModelInput(std::span<const double, kModelInputCount> values);

  // featureNames: the 73 input names.
  std::vector<std::string> featureNames() const override;
  // featureValueForName: a double value for an input name; empty for any other name.
  std::optional<platform::ml::FeatureValue> featureValueForName(std::string_view name) const override;
};

// A prediction of the model: the class and the probability of each class.
class ClientRankingModelOutput final : public platform::ml::FeatureProvider {
 public:
  // initWithTarget:classProbability: — the output of these values.
  ClientRankingModelOutput(int64_t target, platform::ml::Int64DoubleDictionary classProbability)
      : target_(target), class_probability_(std::move(classProbability)) {}

  // The predicted class.
  int64_t target() const { return target_; }
  // The probability of each class; the ranking uses the entry of class 1.
  const platform::ml::Int64DoubleDictionary& classProbability() const { return class_probability_; }

  // featureNames: {"target", "classProbability"}.
  std::vector<std::string> featureNames() const override;
  // featureValueForName: an int64 value for "target", a dictionary value for
  // "classProbability", empty for any other name.
  std::optional<platform::ml::FeatureValue> featureValueForName(std::string_view name) const override;

 private:
  int64_t target_;
  platform::ml::Int64DoubleDictionary class_probability_;
};

// The bundle's model: loads a compiled model and predicts with typed inputs
// and outputs.
class ClientRankingModel {
 public:
  using Error = platform::ml::Error;
  using LoadCompletion = std::function<void(std::shared_ptr<ClientRankingModel>, std::optional<Error>)>;
  using PredictionCompletion =
      std::function<void(std::shared_ptr<ClientRankingModelOutput>, std::optional<Error>)>;

  // URLOfModelInThisBundle: the bundle's compiled model; empty (after an
  // error line in the system log) when the bundle has none.
  static std::optional<std::filesystem::path> URLOfModelInThisBundle();

  // loadWithConfiguration:completionHandler: — loadContentsOfURL with the bundle's model.
  static void loadWithConfiguration(const platform::ml::ModelConfiguration& configuration,
                                    LoadCompletion completion);
  // loadContentsOfURL:configuration:completionHandler: — loads on the runtime's
  // worker; the completion gets the model, or null and the error.
  static void loadContentsOfURL(const std::filesystem::path& url,
                                const platform::ml::ModelConfiguration& configuration, LoadCompletion completion);

  // initWithMLModel: — the wrapper of a loaded model; null when the model is null.
  static std::shared_ptr<ClientRankingModel> initWithMLModel(platform::ml::ModelPtr model);
  // init: the bundle's model with the default configuration, or null.
  static std::shared_ptr<ClientRankingModel> init();
  // initWithConfiguration:error: — the bundle's model, or null and the error.
  static std::shared_ptr<ClientRankingModel> initWithConfiguration(
      const platform::ml::ModelConfiguration& configuration, std::optional<Error>* error);
  // initWithContentsOfURL:error: and initWithContentsOfURL:configuration:error:
  // — the compiled model at the location, loaded now, or null and the error.
  static std::shared_ptr<ClientRankingModel> initWithContentsOfURL(const std::filesystem::path& url,
                                                                   std::optional<Error>* error);
  static std::shared_ptr<ClientRankingModel> initWithContentsOfURL(
      const std::filesystem::path& url, const platform::ml::ModelConfiguration& configuration,
      std::optional<Error>* error);

  explicit ClientRankingModel(platform::ml::ModelPtr model) : model_(std::move(model)) {}
  // The model every prediction uses.
  const platform::ml::ModelPtr& model() const { return model_; }

  // predictionFromFeatures:error: and predictionFromFeatures:options:error: —
  // the output for a provider, or null and the error.
  std::shared_ptr<ClientRankingModelOutput> predictionFromFeatures(const platform::ml::FeatureProvider& input,
                                                                   std::optional<Error>* error) const;
  std::shared_ptr<ClientRankingModelOutput> predictionFromFeatures(const platform::ml::FeatureProvider& input,
                                                                   const platform::ml::PredictionOptions& options,
                                                                   std::optional<Error>* error) const;
  // predictionFromFeatures:completionHandler: and ...:options:completionHandler:
  // — the same, handed to the completion before the call returns.
  void predictionFromFeatures(const platform::ml::FeatureProvider& input, PredictionCompletion completion) const;
  void predictionFromFeatures(const platform::ml::FeatureProvider& input,
                              const platform::ml::PredictionOptions& options,
                              PredictionCompletion completion) const;
  // predictionFromIstourist:...:distance:error: — the output for the 73 inputs in order.
  std::shared_ptr<ClientRankingModelOutput> predictionFromValues(std::span<const double, kModelInputCount> values,
                                                                 std::optional<Error>* error) const;
  // predictionsFromInputs:options:error: — one output per input, in input
  // order, or nothing and the first error.
  std::optional<std::vector<std::shared_ptr<ClientRankingModelOutput>>> predictionsFromInputs(
      std::span<const platform::ml::FeatureProvider* const> inputs, const platform::ml::PredictionOptions& options,
      std::optional<Error>* error) const;

 private:
  platform::ml::ModelPtr model_;
};

}  // namespace ranker
