// Loaded models of the model runtime, and how to load them.
//
//   auto compiled = ml::compileModel("ClientRankingModel.drunel");   // source -> .drunelc
//   auto model = ml::loadModel(compiled.value());                   // or loadModelFromSource(...)
//   auto out = model.value()->prediction(provider);
//   double p = out.value().featureValueForName("classProbability")->dictionaryValue().at(1);
//   // or, without making the dictionary: *out.value().dictionaryEntry("classProbability", 1)
//
// A model is immutable once loaded: share it (ModelPtr) and predict from any
// number of threads at once.
//
// The runtime evaluates gradient-boosted tree binary classifiers. The source
// format (".drunel") is the XGBoost JSON model; the compiled format
// (".drunelc") is the runtime's own checksummed binary, described in
// compiled_format.h. Outputs: "target" (int64: 1 when p > 0.5, else 0) and
// "classProbability" (dictionary {0: 1 - p, 1: p}). The loaders are in
// model_loading.cc, the loaded model in gbt_model.h.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ml/feature.h"

namespace platform::ml {

struct FeatureDescription {
  std::string name;
  FeatureType type;
};

struct ModelDescription {
  std::vector<FeatureDescription> inputs;
  std::vector<FeatureDescription> outputs;
};

// Nothing is configurable yet; kept so call sites read like the platform's.
struct ModelConfiguration {};
struct PredictionOptions {};

// A batch's results: slot i holds input i's result once the model gave it.
using PredictionSlot = std::optional<Result<FeatureSet>>;

class Model {
 public:
  virtual ~Model() = default;
  virtual const ModelDescription& modelDescription() const = 0;
  // Reads every declared input from the provider by name (names the model does
  // not declare are ignored). Fails with kMissingInput when a declared input is
  // absent and with kFeatureType when one is not a number.
  virtual Result<FeatureSet> prediction(const FeatureProvider& input,
                                        const PredictionOptions& options = {}) const = 0;
  // The one batch entry point, which a model that evaluates inputs together
  // overrides and every batch call goes through: writes input i's result
  // into results[i], so each result lines up with its input whatever order
  // the model gives them in; a slot the model leaves empty is a failure of
  // its input (kNoResult). By default each input is predicted and stored in
  // input order, so a prediction that throws at input k has stored the
  // results of inputs 0 to k - 1.
  // REQUIRES: results.size() == inputs.size(), every slot empty.
  virtual void predictEachInto(std::span<const FeatureProvider* const> inputs, std::span<PredictionSlot> results,
                               const PredictionOptions& options = {}) const;
  // One result per input, in input order: a failure fails only its own
  // input. Final, so that a model batches only through predictEachInto.
  virtual std::vector<Result<FeatureSet>> predictEach(std::span<const FeatureProvider* const> inputs,
                                                      const PredictionOptions& options = {}) const final;
  // predictEach's outputs, or the first failure, in input order, instead of all.
  Result<std::vector<FeatureSet>> predictions(std::span<const FeatureProvider* const> inputs,
                                              const PredictionOptions& options = {}) const;
};

// The result in a slot of predictEachInto: its own, or kNoResult when the
// model left it empty.
Result<FeatureSet> resultIn(PredictionSlot&& slot);

using ModelPtr = std::shared_ptr<const Model>;

// Synchronous loading. Every loader answers each failure with an error, a
// failed allocation included (kOutOfMemory); none throws.
Result<ModelPtr> loadModel(const std::filesystem::path& compiled, const ModelConfiguration& configuration = {});
// Parses and compiles a source model in memory.
Result<ModelPtr> loadModelFromSource(const std::filesystem::path& source,
                                     const ModelConfiguration& configuration = {});
// Compiles a source model into a new file "<stem>.drunelc" inside a private
// temporary directory (mode 0700) and returns the file's path. The file is the
// runtime's: it goes, with every model this process compiled, when the
// process exits (copy it to keep it). A compile that fails leaves nothing.
Result<std::filesystem::path> compileModel(const std::filesystem::path& source);
// Compiles a source model into the bytes of its compiled file.
Result<std::string> compileModelToBytes(const std::filesystem::path& source);
// Compiles a source model into `destination`.
Result<std::filesystem::path> compileModelTo(const std::filesystem::path& source,
                                             const std::filesystem::path& destination);

using LoadCompletion = std::function<void(ModelPtr model, std::optional<Error> error)>;
using CompileCompletion = std::function<void(std::optional<std::filesystem::path> compiled, std::optional<Error> error)>;

// Asynchronous loading. The default runtime runs the work and the completion
// on its worker thread; a completion runs exactly once, with the model or the
// error the synchronous loader gives, and must own (share) whatever it
// touches, since the caller may have stopped waiting. An exception a
// completion throws is dropped; the worker goes on. A call throws only when
// its work cannot even be queued (std::bad_alloc); its completion then never
// runs.
class ModelRuntime {
 public:
  virtual ~ModelRuntime() = default;
  virtual void loadCompiledModel(const std::filesystem::path& compiled, const ModelConfiguration& configuration,
                                 LoadCompletion completion) const;
  virtual void compileModelSource(const std::filesystem::path& source, CompileCompletion completion) const;

  // The process-wide runtime.
  static const std::shared_ptr<const ModelRuntime>& shared();
};

}  // namespace platform::ml
