// The model wrapper: scores feature samples with a loaded ranking model.
//
//   ranker::ClientRankingFrelkav wrapper(hostModel);         // initwithModel:
//   std::optional<platform::ml::Error> error;
//   auto score = wrapper.classifyFromMLModel(nullptr, sample, &error);
//   if (!score) { /* inference failure; error may be empty */ }
//
// The loading initializers (initWithDefaultBundlePath, initL, initCL) wait at
// most three seconds (kLoadWait) for the runtime; a model that arrives later
// is still stored. The model is read and stored under a lock, so that is safe from any
// thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ml/model.h"
#include "platform/object/object.h"
#include "ranker/client_server_sample.h"

namespace ranker {

class ClientRankingFrelkav {
 public:
  // initwithModel: — stores the model unchecked (null allowed).
  explicit ClientRankingFrelkav(platform::ml::ModelPtr model = nullptr) : model_(std::move(model)) {}

  // How long a loader waits for the runtime's load (and compilation).
  static constexpr std::chrono::seconds kLoadWait{3};

  // Loaders. Each returns null for a path with the wrong suffix (or no path),
  // else a wrapper, with or without a model. `runtime` is the model runtime
  // that loads and compiles, and `wait` how long the loader waits for it (the
  // process-wide runtime and kLoadWait unless a test gives others).
  //
  // initWithDefaultBundlePath: initL with the bundle's "ClientRankingModel.drunelc".
  static std::shared_ptr<ClientRankingFrelkav> initWithDefaultBundlePath(
      std::shared_ptr<const platform::ml::ModelRuntime> runtime = platform::ml::ModelRuntime::shared(),
      std::chrono::milliseconds wait = kLoadWait);
  // initL: loads the compiled model (".drunelc") at the path.
  static std::shared_ptr<ClientRankingFrelkav> initL(
      const std::optional<std::string>& compiledPath,
      std::shared_ptr<const platform::ml::ModelRuntime> runtime = platform::ml::ModelRuntime::shared(),
      std::chrono::milliseconds wait = kLoadWait);
  // initCL: compiles the model source (".drunel") at the path, then loads it as initL does.
  static std::shared_ptr<ClientRankingFrelkav> initCL(
      const std::optional<std::string>& sourcePath,
      std::shared_ptr<const platform::ml::ModelRuntime> runtime = platform::ml::ModelRuntime::shared(),
      std::chrono::milliseconds wait = kLoadWait);

  // The model every classification uses; null when the wrapper has none.
  platform::ml::ModelPtr clientRankingMLModel() const {
    std::lock_guard lock(model_mutex_);
    return model_;
  }
  void setClientRankingMLModel(platform::ml::ModelPtr model) {
    std::lock_guard lock(model_mutex_);
    model_ = std::move(model);
  }

  // classifyFromMLModel:clientServerSample:error: — the probability of class
  // 1, also stored as the sample's score; null on failure, with the runtime's
  // error in *error when one came (and error given). The first argument is
  // not read. The batch of one sample: classifyEachFromMLModel's body.
  std::shared_ptr<const platform::object::Number> classifyFromMLModel(
      const platform::object::Object* unused, ClientServerSample& sample,
      std::optional<platform::ml::Error>* error = nullptr) const;

  // What the classification of one sample gives: the score, or none, with
  // the runtime's error when one came.
  struct Classification {
    std::shared_ptr<const platform::object::Number> score;
    std::optional<platform::ml::Error> error;
  };

  // The classification of every sample with one request to the model, in
  // sample order, appended to `classifications`: the sample's features reach
  // the model through a provider that reads its dictionary in place, and the
  // prediction's class-1 probability becomes the sample's score (the scores
  // of one call are boxed in one shared block). When the model throws, the
  // classifications of the samples before the first one whose result did not
  // come are appended, and the exception propagates.
  void classifyEachFromMLModel(std::span<ClientServerSample* const> samples,
                               std::vector<Classification>& classifications) const;

  // rankFromMLModel:numSamples:samples: — classifies the first numSamples
  // samples (clamped to the array's length), scoring failures as 0.0, and
  // returns them sorted by score, highest first. The input array keeps its
  // order.
  std::vector<std::shared_ptr<ClientServerSample>> rankFromMLModel(
      const platform::object::Object* passedOn, const platform::object::Number& numSamples,
      const std::vector<std::shared_ptr<ClientServerSample>>& samples) const;

 private:
  // The class-1 probability of a prediction; nothing when the prediction
  // failed (its error then goes to *error) or has no such probability.
  static std::optional<double> classOneProbability(const platform::ml::Result<platform::ml::FeatureSet>& output,
                                                   std::optional<platform::ml::Error>* error);

  // A mutex, not std::atomic<ModelPtr>: libstdc++ 12's atomic load releases
  // its internal lock with relaxed ordering, so a load followed by a store on
  // another thread is a data race (ThreadSanitizer reports it).
  mutable std::mutex model_mutex_;
  platform::ml::ModelPtr model_;
};

}  // namespace ranker
