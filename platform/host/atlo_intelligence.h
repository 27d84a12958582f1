// The host framework's side of the plug-in contract: module types, the
// request and response wrappers, the manager that supplies the model, and the
// protocols a plug-in implements.
//
//   auto bundle = platform::atlo::loadBundle("libautocomplete_ranker_plugin.so", &error);
//   auto module = bundle->module(platform::atlo::ModuleType::autocompleteRanking);
//   auto* ranker = dynamic_cast<platform::atlo::AutocompleteRanker*>(module.get());
//   auto response = platform::async::syncWait(ranker->rank({bytes}, manager, nullptr));
//
// rank() may be called from any thread, also concurrently, and may throw.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/async/task.h"
#include "platform/ml/model.h"
#include "platform/object/object.h"

namespace platform::atlo {

using Bytes = std::vector<std::uint8_t>;

enum class ModuleType {
  autocompleteRanking,
  searchResultRanking,
};

struct AutocompleteRankerRequest {
  Bytes serializedRequest;
};

class AutocompleteRankerResponse {
 public:
  explicit AutocompleteRankerResponse(Bytes serializedResponse)
      : serializedResponse_(std::move(serializedResponse)) {}
  const Bytes& serializedResponse() const { return serializedResponse_; }

 private:
  Bytes serializedResponse_;
};

// Supplies the ranking model and its metadata; either may be absent.
class AutocompleteManager {
 public:
  virtual ~AutocompleteManager() = default;
  virtual platform::ml::ModelPtr model() const = 0;
  virtual std::shared_ptr<const platform::object::Dictionary> modelMetaData() const = 0;
};

// A manager that hands out the model and metadata it was made with, as a host
// that loaded them up front does; either may be null.
class FixedAutocompleteManager final : public AutocompleteManager {
 public:
  FixedAutocompleteManager(platform::ml::ModelPtr model, std::shared_ptr<const platform::object::Dictionary> metadata)
      : model_(std::move(model)), metadata_(std::move(metadata)) {}
  platform::ml::ModelPtr model() const override { return model_; }
  std::shared_ptr<const platform::object::Dictionary> modelMetaData() const override { return metadata_; }

 private:
  platform::ml::ModelPtr model_;
  std::shared_ptr<const platform::object::Dictionary> metadata_;
};

// Client signals the host may pass with a request.
class AtloIntelligenceClientSignalPack {
 public:
  virtual ~AtloIntelligenceClientSignalPack() = default;
};

class ModuleProviding {
 public:
  virtual ~ModuleProviding() = default;
  // The experiment namespace of the module ("namespace" is a C++ keyword).
  virtual std::string namespaceName() const = 0;
  virtual std::string modelFactor() const = 0;
  virtual std::int32_t projectId() const = 0;
};

class AutocompleteRanker : public ModuleProviding {
 public:
  static constexpr ModuleType type = ModuleType::autocompleteRanking;

  virtual platform::async::Task<AutocompleteRankerResponse> rank(
      AutocompleteRankerRequest requestData, std::shared_ptr<const AutocompleteManager> manager,
      std::shared_ptr<const AtloIntelligenceClientSignalPack> signals) = 0;
};

// The principal class of a plug-in bundle.
class ModuleBundleProviding {
 public:
  virtual ~ModuleBundleProviding() = default;
  // The module of the type, or null; the same object on every call.
  virtual std::shared_ptr<ModuleProviding> module(ModuleType type) = 0;
};

}  // namespace platform::atlo
