#include "ranker/client_ranking_frelkav.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process_log/process_log.h"
#include "platform/semaphore/semaphore.h"
#include "ranker/bundle.h"

namespace ranker {
namespace {

using platform::object::Number;
namespace ml = platform::ml;

constexpr std::string_view kCompiledSuffix = ".drunelc";
constexpr std::string_view kSourceSuffix = ".drunel";

bool endsWith(const std::optional<std::string>& path, std::string_view suffix) {
  return path && path->size() >= suffix.size() &&
         std::string_view(*path).substr(path->size() - suffix.size()) == suffix;
}

// The completion of a compiled-model load: stores the model (or nothing) in the
// wrapper and wakes the waiter. It owns both, so it may run after the wait ended.
ml::LoadCompletion storeModel(std::shared_ptr<ClientRankingFrelkav> wrapper,
                              std::shared_ptr<platform::Semaphore> done, std::filesystem::path location) {
  return [wrapper = std::move(wrapper), done = std::move(done), location = std::move(location)](
             ml::ModelPtr model, std::optional<ml::Error> error) {
    if (model) {
      platform::processLogf("Successfully loaded model at: %s", location.c_str());
    } else {
      const std::string what = error ? error->localizedDescription() : location.string();
      platform::processLogf("Error loading model: %s", what.c_str());
    }
    wrapper->setClientRankingMLModel(std::move(model));
    done->signal();
  };
}

}  // namespace

std::shared_ptr<ClientRankingFrelkav> ClientRankingFrelkav::initWithDefaultBundlePath(
    std::shared_ptr<const ml::ModelRuntime> runtime, std::chrono::milliseconds wait) {
  const std::string folder = bundleResourcePath().string();
  const std::string relative = std::string("/") + kBundledModelFileName;
  platform::processLogf("Bundle path: %s", folder.c_str());
  platform::processLogf("Relative Bundle path: %s", relative.c_str());
  return initL(folder + relative, std::move(runtime), wait);
}

std::shared_ptr<ClientRankingFrelkav> ClientRankingFrelkav::initL(const std::optional<std::string>& compiledPath,
                                                                  std::shared_ptr<const ml::ModelRuntime> runtime,
                                                                  std::chrono::milliseconds wait) {
  if (!endsWith(compiledPath, kCompiledSuffix)) {
    platform::processLog("Path doesn't end with .drunelc");
    return nullptr;
  }
  auto wrapper = std::make_shared<ClientRankingFrelkav>();
  auto done = std::make_shared<platform::Semaphore>(0);
  std::filesystem::path location(*compiledPath);
  runtime->loadCompiledModel(location, ml::ModelConfiguration{}, storeModel(wrapper, done, location));
  done->wait(wait);
  return wrapper;
}

std::shared_ptr<ClientRankingFrelkav> ClientRankingFrelkav::initCL(const std::optional<std::string>& sourcePath,
                                                                   std::shared_ptr<const ml::ModelRuntime> runtime,
                                                                   std::chrono::milliseconds wait) {
  if (!endsWith(sourcePath, kSourceSuffix)) {
    platform::processLog("Path doesn't end with .drunel");
    return nullptr;
  }
  auto wrapper = std::make_shared<ClientRankingFrelkav>();
  auto done = std::make_shared<platform::Semaphore>(0);
  std::filesystem::path source(*sourcePath);
  runtime->compileModelSource(
      source, [wrapper, done, source, loader = runtime](std::optional<std::filesystem::path> compiled,
                                              std::optional<ml::Error> error) {
        if (compiled) {
          loader->loadCompiledModel(*compiled, ml::ModelConfiguration{}, storeModel(wrapper, done, *compiled));
          return;
        }
        const std::string what = error ? error->localizedDescription() : source.string();
        platform::processLogf("Error compiling model at: %s", what.c_str());
        wrapper->setClientRankingMLModel(nullptr);
        done->signal();
      });
  done->wait(wait);
  return wrapper;
}

std::shared_ptr<const Number> ClientRankingFrelkav::classifyFromMLModel(const platform::object::Object* /*unused*/,
                                                                        ClientServerSample& sample,
                                                                        std::optional<ml::Error>* error) const {
  ClientServerSample* const one[] = {&sample};
  Classification result;
  classifyEachFromMLModel(one, [&result](std::size_t, Classification classification) {
    result = std::move(classification);
  });
  if (error && result.error) *error = std::move(result.error);
  return result.score;
}

// Hands each sample's classification on, in sample order: a sample with a
// provider when the model's result for it comes, with the score boxed in the
// call's block; the samples before it that get no prediction first (one
// without a provider with its error, any other without a score: no model, or
// no output from a faulty one).
class ClientRankingFrelkav::HandOn final : public ml::PredictionSink {
 public:
  HandOn(std::span<ClientServerSample* const> samples,
         std::span<const ml::Result<ml::DictionaryFeatureProvider>> providers,
         std::span<const std::size_t> sampleOfInput, ClassificationSink& sink)
      : samples_(samples), providers_(providers), sample_of_input_(sampleOfInput), sink_(sink) {}

  void take(std::size_t input, ml::Result<ml::FeatureSet> output) override {
    // A faulty model's result for an input it was not given, or for a
    // sample already handed on, is dropped: each sample is handed on once.
    if (input >= sample_of_input_.size() || sample_of_input_[input] < next_) return;
    const std::size_t sample = sample_of_input_[input];
    until(sample);
    // The scores are boxed in one block, which each of them keeps alive.
    if (!boxes_) boxes_ = std::make_shared<std::optional<Number>[]>(sample_of_input_.size());
    Classification classification;
    if (const std::optional<double> probability = classOneProbability(output, &classification.error)) {
      classification.score = std::shared_ptr<const Number>(boxes_, &boxes_[input].emplace(*probability));
      samples_[sample]->setScore(classification.score);
    }
    ++next_;
    sink_.take(sample, std::move(classification));
  }

  // Hands on the samples before `end` that are still waiting.
  void until(std::size_t end) {
    for (; next_ < end; ++next_) {
      const auto& provider = providers_[next_];
      sink_.take(next_, provider.ok() ? Classification{} : Classification{nullptr, provider.error()});
    }
  }

 private:
  std::span<ClientServerSample* const> samples_;
  std::span<const ml::Result<ml::DictionaryFeatureProvider>> providers_;
  std::span<const std::size_t> sample_of_input_;
  ClassificationSink& sink_;
  std::shared_ptr<std::optional<Number>[]> boxes_;
  std::size_t next_ = 0;  // the next sample to hand on
};

void ClientRankingFrelkav::classifyEach(std::span<ClientServerSample* const> samples,
                                        ClassificationSink& sink) const {
  // A sample whose features are not all numbers fails before the model is
  // asked. The providers read the samples' dictionaries, which stay as they
  // are until the call returns.
  std::vector<ml::Result<ml::DictionaryFeatureProvider>> providers;
  providers.reserve(samples.size());
  for (ClientServerSample* sample : samples)
    providers.push_back(ml::DictionaryFeatureProvider::make(std::as_const(*sample).featuresDict()));
  std::vector<const ml::FeatureProvider*> inputs;  // the samples with a provider, in order
  std::vector<std::size_t> sampleOfInput;
  inputs.reserve(samples.size());
  sampleOfInput.reserve(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (!providers[i].ok()) continue;
    samples[i]->setScore(nullptr);
    inputs.push_back(&providers[i].value());
    sampleOfInput.push_back(i);
  }

  HandOn handOn(samples, providers, sampleOfInput, sink);
  const ml::ModelPtr model = clientRankingMLModel();
  if (model && !inputs.empty()) model->predictEachInto({inputs.data(), inputs.size()}, handOn);
  handOn.until(samples.size());
}

std::optional<double> ClientRankingFrelkav::classOneProbability(const ml::Result<ml::FeatureSet>& output,
                                                               std::optional<ml::Error>* error) {
  if (!output.ok()) {
    if (error) *error = output.error();
    return std::nullopt;
  }
  return output.value().dictionaryEntry("classProbability", 1);
}

std::vector<std::shared_ptr<ClientServerSample>> ClientRankingFrelkav::rankFromMLModel(
    const platform::object::Object* passedOn, const Number& numSamples,
    const std::vector<std::shared_ptr<ClientServerSample>>& samples) const {
  const auto count = static_cast<size_t>(std::clamp<int64_t>(numSamples.int64Value(), 0,
                                                             static_cast<int64_t>(samples.size())));
  for (size_t i = 0; i < count; ++i) {
    if (!samples[i]) continue;
    if (!classifyFromMLModel(passedOn, *samples[i])) samples[i]->setScore(Number::make(0.0));
  }
  std::vector<std::shared_ptr<ClientServerSample>> sorted(samples.begin(), samples.end());
  auto scoreOf = [](const std::shared_ptr<ClientServerSample>& s) {
    return s && s->score() ? s->score()->doubleValue() : 0.0;
  };
  std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
    // NaN scores go last so the order stays a strict weak order.
    double x = scoreOf(a), y = scoreOf(b);
    if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
    return x > y;
  });
  return sorted;
}

}  // namespace ranker
