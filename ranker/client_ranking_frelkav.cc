/*
 * Loads a ranking model through an asynchronous runtime and uses it to score and sort samples. The
 * loaders check the path's suffix, start the work and block on a semaphore for a bounded time,
 * while the completion stores the model in the wrapper and signals. Classifying one sample is a
 * batch of one, and ranking classifies samples singly before it sorts a copy of the list. A batch
 * reads the wrapper's model once, so a model stored meanwhile takes effect from the next batch.
 */
#include "ranker/client_ranking_frelkav.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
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

// Neither suffix is an ending of the other, so a source path is refused by initL and a compiled
// path by initCL.
constexpr std::string_view kCompiledSuffix = ".drunelc";
constexpr std::string_view kSourceSuffix = ".drunel";

bool endsWith(const std::optional<std::string>& path, std::string_view suffix) {
  // The size test must come before the subtraction: for a shorter path the offset would wrap
  // around and substr would throw. A missing path counts as not matching.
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
      // A failure may come without an error, and then the log line names the location instead.
      const std::string what = error ? error->localizedDescription() : location.string();
      platform::processLogf("Error loading model: %s", what.c_str());
    }
    // The model is stored before the signal, so a loader woken by it returns a wrapper that
    // already has the model.
    wrapper->setClientRankingMLModel(std::move(model));
    done->signal();
  };
}

// A loader's course: null for a path without the suffix (logged); else a new
// wrapper, handed with the semaphore its completion signals to `start`, which
// asks the runtime for the work, and a wait of at most `wait` for that signal.
template <class Start>
std::shared_ptr<ClientRankingFrelkav> startAndWait(const std::optional<std::string>& path, std::string_view suffix,
                                                   std::chrono::milliseconds wait, Start start) {
  if (!endsWith(path, suffix)) {
    platform::processLog(std::string("Path doesn't end with ").append(suffix));
    return nullptr;
  }
  auto wrapper = std::make_shared<ClientRankingFrelkav>();
  auto done = std::make_shared<platform::Semaphore>(0);
  start(std::filesystem::path(*path), wrapper, done);
  // The outcome of the wait is not looked at: after a timeout or a failed load the caller still
  // gets the wrapper, and sees from its null model that nothing has been stored.
  done->wait(wait);
  return wrapper;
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
  return startAndWait(compiledPath, kCompiledSuffix, wait, [&](std::filesystem::path location, auto wrapper,
                                                                auto done) {
    // Capturing by reference is enough here because startAndWait calls this lambda before initL
    // returns. What has to last longer is handed to storeModel, which keeps its own copies.
    runtime->loadCompiledModel(location, ml::ModelConfiguration{}, storeModel(wrapper, done, location));
  });
}

std::shared_ptr<ClientRankingFrelkav> ClientRankingFrelkav::initCL(const std::optional<std::string>& sourcePath,
                                                                   std::shared_ptr<const ml::ModelRuntime> runtime,
                                                                   std::chrono::milliseconds wait) {
  return startAndWait(sourcePath, kSourceSuffix, wait, [&](std::filesystem::path source, auto wrapper, auto done) {
    // This completion may run after initCL has returned, so it captures by value and keeps the
    // runtime alive for the second step. One `wait` covers compiling and loading together.
    runtime->compileModelSource(
        source, [wrapper, done, source, loader = runtime](std::optional<std::filesystem::path> compiled,
                                                          std::optional<ml::Error> error) {
          // No signal is given here after a successful compile. The load's completion gives it,
          // since waking the loader now would return the wrapper before its model is stored.
          if (compiled) {
            loader->loadCompiledModel(*compiled, ml::ModelConfiguration{}, storeModel(wrapper, done, *compiled));
            return;
          }
          const std::string what = error ? error->localizedDescription() : source.string();
          platform::processLogf("Error compiling model at: %s", what.c_str());
          // No load follows a failed compile, so this branch has to signal, or the loader would
          // sit out its full wait.
          wrapper->setClientRankingMLModel(nullptr);
          done->signal();
        });
  });
}

std::shared_ptr<const Number> ClientRankingFrelkav::classifyFromMLModel(const platform::object::Object* /*unused*/,
                                                                        ClientServerSample& sample,
                                                                        std::optional<ml::Error>* error) const {
  ClientServerSample* const one[] = {&sample};
  std::vector<Classification> classification;
  classification.reserve(1);
  classifyEachFromMLModel(one, classification);
  // front() is valid because the batch appends one classification per sample unless it throws.
  // Without an error of its own, the call leaves *error as it was.
  if (error && classification.front().error) *error = std::move(classification.front().error);
  return std::move(classification.front().score);
}

void ClientRankingFrelkav::classifyEachFromMLModel(std::span<ClientServerSample* const> samples,
                                                   std::vector<Classification>& classifications) const {
  // A sample whose features are not all numbers fails before the model is
  // asked. The providers read the samples' dictionaries, which stay as they
  // are until the call returns.
  std::vector<ml::Result<ml::DictionaryFeatureProvider>> providers;
  providers.reserve(samples.size());
  for (ClientServerSample* sample : samples)
    providers.push_back(ml::DictionaryFeatureProvider::make(std::as_const(*sample).featuresDict()));
  std::vector<const ml::FeatureProvider*> inputs;  // the samples with a provider, in order
  inputs.reserve(samples.size());
  // Addresses into providers are taken now that it has stopped growing, as a reallocation would
  // leave them dangling. Clearing the old score first means a failed prediction leaves none
  // behind. A sample with refused features is skipped and keeps the score it had.
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (!providers[i].ok()) continue;
    samples[i]->setScore(nullptr);
    inputs.push_back(&providers[i].value());
  }

  std::vector<ml::PredictionSlot> results(inputs.size());
  std::exception_ptr thrown;
  const ml::ModelPtr model = clientRankingMLModel();
  if (model && !inputs.empty()) {
    // The exception is held back so that results stored before the throw can still be handed out
    // below.
    try {
      model->predictEachInto(inputs, results);
    } catch (...) {
      thrown = std::current_exception();
    }
  }

  // The block for the scores is allocated at the first probability, so a batch without any
  // allocates nothing.
  std::shared_ptr<std::optional<Number>[]> boxes;
  std::size_t input = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (!providers[i].ok()) {
      classifications.push_back({nullptr, providers[i].error()});
      continue;
    }
    // `input` advances just for samples that were sent to the model. With samples A, B and C where
    // B was refused, results holds A and C, so C at i = 2 reads results[1].
    ml::PredictionSlot& result = results[input++];
    // After a throw, the first empty slot ends the call here, even if later slots were filled.
    if (thrown && !result) std::rethrow_exception(thrown);
    Classification& classification = classifications.emplace_back();
    if (!model) continue;  // no score and no error
    const std::optional<double> probability =
        classOneProbability(ml::resultIn(std::move(result)), &classification.error);
    if (!probability) continue;
    if (!boxes) boxes = std::make_shared<std::optional<Number>[]>(inputs.size());
    // The aliasing constructor makes the score point at its own element while sharing ownership of
    // the whole block, so one score still in use keeps the block alive.
    classification.score = std::shared_ptr<const Number>(boxes, &boxes[input - 1].emplace(*probability));
    samples[i]->setScore(classification.score);
  }
  // Reached with an exception when the model filled all slots before it threw: the classifications
  // are then complete, and the caller still gets the exception.
  if (thrown) std::rethrow_exception(thrown);
}

std::optional<double> ClientRankingFrelkav::classOneProbability(const ml::Result<ml::FeatureSet>& output,
                                                               std::optional<ml::Error>* error) {
  if (!output.ok()) {
    if (error) *error = output.error();
    return std::nullopt;
  }
  // A prediction without an entry for class 1 is not an error: the caller sees a null score and an
  // empty error.
  return output.value().dictionaryEntry("classProbability", 1);
}

std::vector<std::shared_ptr<ClientServerSample>> ClientRankingFrelkav::rankFromMLModel(
    const platform::object::Object* passedOn, const Number& numSamples,
    const std::vector<std::shared_ptr<ClientServerSample>>& samples) const {
  // Clamping happens while the value is still signed, since a negative count cast to size_t would
  // become huge. With 4 samples, 99 gives 4 and -3 gives 0.
  const auto count = static_cast<size_t>(std::clamp<int64_t>(numSamples.int64Value(), 0,
                                                             static_cast<int64_t>(samples.size())));
  for (size_t i = 0; i < count; ++i) {
    // Null entries are skipped here and sorted as 0.0 below.
    if (!samples[i]) continue;
    if (!classifyFromMLModel(passedOn, *samples[i])) samples[i]->setScore(Number::make(0.0));
  }
  std::vector<std::shared_ptr<ClientServerSample>> sorted(samples.begin(), samples.end());
  // Samples past the count were not classified in this call, so they take part with whatever score
  // they already carry, or 0.0 without one.
  auto scoreOf = [](const std::shared_ptr<ClientServerSample>& s) {
    return s && s->score() ? s->score()->doubleValue() : 0.0;
  };
  // The stable sort keeps samples with equal scores in their input order.
  std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
    // NaN scores go last so the order stays a strict weak order.
    double x = scoreOf(a), y = scoreOf(b);
    if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
    return x > y;
  });
  return sorted;
}

}  // namespace ranker
