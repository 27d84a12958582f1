#include "ranker/client_ranking_frelkav.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string_view>

#include "platform/process_log/process_log.h"
#include "platform/semaphore/semaphore.h"
#include "ranker/bundle.h"

namespace ranker {
namespace {

using platform::object::Number;
namespace ml = platform::ml;

constexpr std::string_view kCompiledSuffix = ".drunelc";
constexpr std::string_view kSourceSuffix = ".drunel";
// A request's samples are listed for the model without allocating up to this many.
constexpr size_t kInlineSamples = 32;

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
  auto provider = ml::DictionaryFeatureProvider::make(sample.featuresDict());
  if (!provider.ok()) {
    if (error) *error = provider.error();
    return nullptr;
  }
  sample.setScore(nullptr);
  const ml::ModelPtr model = clientRankingMLModel();
  if (!model) return nullptr;
  const std::optional<double> probability = classOneProbability(model->prediction(provider.value()), error);
  if (!probability) return nullptr;
  auto score = Number::make(*probability);
  sample.setScore(score);
  return score;
}

void ClientRankingFrelkav::classifyEachFromMLModel(std::span<ClientServerSample* const> samples,
                                                   EachScore each) const {
  // A sample whose features are not all numbers fails before the model is
  // asked. Each provider is made in its place in the list: it holds its
  // numbers in place, so moving it there would copy them all again.
  struct Provider {
    explicit Provider(const platform::object::Dictionary& features)
        : result(ml::DictionaryFeatureProvider::make(features)) {}
    ml::Result<ml::DictionaryFeatureProvider> result;
  };
  std::vector<Provider> providers;
  providers.reserve(samples.size());
  ml::SmallVector<const ml::FeatureProvider*, kInlineSamples> inputs;
  ml::SmallVector<size_t, kInlineSamples> sampleOfInput;
  for (size_t i = 0; i < samples.size(); ++i) {
    const auto& provider = providers.emplace_back(samples[i]->featuresDict()).result;
    if (!provider.ok()) continue;
    samples[i]->setScore(nullptr);
    inputs.push_back(&provider.value());
    sampleOfInput.push_back(i);
  }
  // Hands on the samples before `end` that the model is not asked about.
  size_t next = 0;
  auto handOnUnasked = [&](size_t end) {
    for (; next < end; ++next) {
      if (providers[next].result.ok())
        each(next, nullptr, std::nullopt);  // no model
      else
        each(next, nullptr, providers[next].result.error());
    }
  };
  const ml::ModelPtr model = clientRankingMLModel();
  if (model && !inputs.empty()) {
    // The scores are boxed in one block, which each of them keeps alive.
    const auto boxes = std::make_shared<std::optional<Number>[]>(inputs.size());
    const std::span<const ml::FeatureProvider* const> asked(inputs.data(), inputs.size());
    model->predictEach(asked, ml::PredictionOptions{}, [&](size_t input, ml::Result<ml::FeatureSet> output) {
      const size_t i = sampleOfInput[input];
      handOnUnasked(i);
      next = i + 1;
      std::optional<ml::Error> error;
      std::shared_ptr<const Number> score;
      if (const std::optional<double> probability = classOneProbability(output, &error)) {
        score = std::shared_ptr<const Number>(boxes, &boxes[input].emplace(*probability));
        samples[i]->setScore(score);
      }
      each(i, score, error);
    });
  }
  handOnUnasked(samples.size());
}

std::optional<double> ClientRankingFrelkav::classOneProbability(const ml::Result<ml::FeatureSet>& output,
                                                               std::optional<ml::Error>* error) {
  if (!output.ok()) {
    if (error) *error = output.error();
    return std::nullopt;
  }
  auto probabilities = output.value().featureValueForName("classProbability");
  if (!probabilities || probabilities->type() != ml::FeatureType::kDictionary) return std::nullopt;
  const auto& byClass = probabilities->dictionaryValue();
  auto one = byClass.find(1);
  if (one == byClass.end()) return std::nullopt;
  return one->second;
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
