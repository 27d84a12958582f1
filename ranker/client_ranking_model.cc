/*
 * Loads a compiled ranking model and runs predictions on it through typed input and output
 * classes. The blocking loaders meet in the initWithContentsOfURL overload that takes a
 * configuration, while the completion-based ones go through the shared runtime. Single
 * predictions, whichever form the caller picks, end in the predictionFromFeatures overload with
 * options and an error pointer, and toOutput turns the raw result into the typed one. Batches use
 * the model's own batch call and the same conversion.
 */
#include "ranker/client_ranking_model.h"

#include <array>
#include <utility>

#include "platform/system_log/system_log.h"
#include "ranker/bundle.h"

namespace ranker {
namespace {

namespace ml = platform::ml;

using InputMember = double ClientRankingModelInput::*;
// Entry i must be the member whose name is modelInputNames()[i], because the constructor and
// featureValueForName use one index for both. Features that are no inputs expand to nothing and so
// take up no entry.
constexpr std::array<InputMember, kModelInputCount> kInputMembers = {
#define AR_INPUT_POINTER(id, name, input) AR_IF_INPUT(input, &ClientRankingModelInput::id, )
    AR_SAMPLE_FEATURES(AR_INPUT_POINTER)
#undef AR_INPUT_POINTER
};

// The match is exact and case-sensitive; -1 means the name is no input.
int inputIndex(std::string_view name) {
  const auto& names = modelInputNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  return -1;
}

// Writes only on failure and only when the caller gave a place. After a success the caller's
// optional keeps its old content, so the returned value tells the outcome, not the optional.
void setError(std::optional<ml::Error>* place, const ml::Error& error) {
  if (place) *place = error;
}

// A missing output is not an error here: the target becomes 0 and the probabilities an empty
// dictionary. A caller therefore cannot tell a missing target from a predicted class 0.
std::shared_ptr<ClientRankingModelOutput> toOutput(const ml::FeatureProvider& features) {
  auto target = features.featureValueForName("target");
  auto probabilities = features.featureValueForName("classProbability");
  return std::make_shared<ClientRankingModelOutput>(target ? target->int64Value() : 0,
                                                    probabilities ? probabilities->dictionaryValue()
                                                                  : ml::Int64DoubleDictionary{});
}

}  // namespace

ClientRankingModelInput::ClientRankingModelInput(std::span<const double, kModelInputCount> values) {
  for (size_t i = 0; i < kModelInputCount; ++i) this->*kInputMembers[i] = values[i];
}

std::vector<std::string> ClientRankingModelInput::featureNames() const { return modelInputNames(); }

std::optional<ml::FeatureValue> ClientRankingModelInput::featureValueForName(std::string_view name) const {
  int i = inputIndex(name);
  // This test has to come before the lookup, since -1 would index outside kInputMembers.
  if (i < 0) return std::nullopt;
  return ml::FeatureValue::fromDouble(this->*kInputMembers[i]);
}

std::vector<std::string> ClientRankingModelOutput::featureNames() const { return {"target", "classProbability"}; }

std::optional<ml::FeatureValue> ClientRankingModelOutput::featureValueForName(std::string_view name) const {
  if (name == "target") return ml::FeatureValue::fromInt64(target_);
  if (name == "classProbability") return ml::FeatureValue::fromDictionary(class_probability_);
  return std::nullopt;
}

std::optional<std::filesystem::path> ClientRankingModel::URLOfModelInThisBundle() {
  const std::filesystem::path folder = bundleResourcePath();
  // With an error code the file check returns false instead of throwing, so a file system error
  // ends in the log line below like a missing file.
  std::error_code ec;
  // Without this test an empty folder would leave just the file name, to be looked up in the
  // current working directory.
  if (!folder.empty()) {
    std::filesystem::path model = folder / kBundledModelFileName;
    if (std::filesystem::is_regular_file(model, ec)) return model;
  }
  // The platform's default log (no subsystem, no category), error level.
  static const platform::system_log::Log defaultLog("", "");
  // Nothing is remembered between calls, so every failed lookup writes its own line.
  defaultLog.write(platform::system_log::Level::kError,
                   "Could not load ClientRankingModel.drunelc in the bundle resource", {});
  return std::nullopt;
}

void ClientRankingModel::loadWithConfiguration(const ml::ModelConfiguration& configuration,
                                               LoadCompletion completion) {
  auto url = URLOfModelInThisBundle();
  if (!url) {
    // Here the completion runs on the caller's thread before this function returns, unlike after a
    // load on the runtime's worker. Callers must cope with both.
    completion(nullptr, ml::Error(ml::ErrorCode::kIo, "The bundle has no ClientRankingModel.drunelc."));
    return;
  }
  loadContentsOfURL(*url, configuration, std::move(completion));
}

void ClientRankingModel::loadContentsOfURL(const std::filesystem::path& url,
                                           const ml::ModelConfiguration& configuration, LoadCompletion completion) {
  ml::ModelRuntime::shared()->loadCompiledModel(
      url, configuration, [completion = std::move(completion)](ml::ModelPtr model, std::optional<ml::Error> error) {
        if (model)
          completion(std::make_shared<ClientRankingModel>(std::move(model)), std::nullopt);
        else
          completion(nullptr, std::move(error));
      });
}

std::shared_ptr<ClientRankingModel> ClientRankingModel::initWithMLModel(ml::ModelPtr model) {
  // Predictions dereference model_ without a check, so null is stopped here. Code that calls the
  // public constructor directly must pass a non-null model itself.
  if (!model) return nullptr;
  return std::make_shared<ClientRankingModel>(std::move(model));
}

std::shared_ptr<ClientRankingModel> ClientRankingModel::init() {
  auto url = URLOfModelInThisBundle();
  if (!url) return nullptr;
  // The null error place drops the reason for a failed load; initWithConfiguration reports it.
  return initWithContentsOfURL(*url, nullptr);
}

std::shared_ptr<ClientRankingModel> ClientRankingModel::initWithConfiguration(
    const ml::ModelConfiguration& configuration, std::optional<Error>* error) {
  auto url = URLOfModelInThisBundle();
  if (!url) {
    setError(error, ml::Error(ml::ErrorCode::kIo, "The bundle has no ClientRankingModel.drunelc."));
    return nullptr;
  }
  return initWithContentsOfURL(*url, configuration, error);
}

std::shared_ptr<ClientRankingModel> ClientRankingModel::initWithContentsOfURL(const std::filesystem::path& url,
                                                                              std::optional<Error>* error) {
  return initWithContentsOfURL(url, ml::ModelConfiguration{}, error);
}

std::shared_ptr<ClientRankingModel> ClientRankingModel::initWithContentsOfURL(
    const std::filesystem::path& url, const ml::ModelConfiguration& configuration, std::optional<Error>* error) {
  auto model = ml::loadModel(url, configuration);
  if (!model.ok()) {
    setError(error, model.error());
    return nullptr;
  }
  return initWithMLModel(model.value());
}

std::shared_ptr<ClientRankingModelOutput> ClientRankingModel::predictionFromFeatures(
    const ml::FeatureProvider& input, std::optional<Error>* error) const {
  return predictionFromFeatures(input, ml::PredictionOptions{}, error);
}

std::shared_ptr<ClientRankingModelOutput> ClientRankingModel::predictionFromFeatures(
    const ml::FeatureProvider& input, const ml::PredictionOptions& options, std::optional<Error>* error) const {
  auto output = model_->prediction(input, options);
  if (!output.ok()) {
    setError(error, output.error());
    return nullptr;
  }
  return toOutput(output.value());
}

void ClientRankingModel::predictionFromFeatures(const ml::FeatureProvider& input,
                                                PredictionCompletion completion) const {
  predictionFromFeatures(input, ml::PredictionOptions{}, std::move(completion));
}

void ClientRankingModel::predictionFromFeatures(const ml::FeatureProvider& input,
                                                const ml::PredictionOptions& options,
                                                PredictionCompletion completion) const {
  std::optional<Error> error;
  // Passing the address of error selects the overload that returns its output. The prediction is
  // finished when the completion runs, so input only has to live until this call returns.
  auto output = predictionFromFeatures(input, options, &error);
  completion(std::move(output), std::move(error));
}

std::shared_ptr<ClientRankingModelOutput> ClientRankingModel::predictionFromValues(
    std::span<const double, kModelInputCount> values, std::optional<Error>* error) const {
  ClientRankingModelInput input(values);
  return predictionFromFeatures(input, error);
}

std::optional<std::vector<std::shared_ptr<ClientRankingModelOutput>>> ClientRankingModel::predictionsFromInputs(
    std::span<const ml::FeatureProvider* const> inputs, const ml::PredictionOptions& options,
    std::optional<Error>* error) const {
  auto outputs = model_->predictions(inputs, options);
  // One error stands for the whole batch: no partial results are handed out.
  if (!outputs.ok()) {
    setError(error, outputs.error());
    return std::nullopt;
  }
  std::vector<std::shared_ptr<ClientRankingModelOutput>> typed;
  typed.reserve(outputs.value().size());
  for (const auto& output : outputs.value()) typed.push_back(toOutput(output));
  return typed;
}

}  // namespace ranker
