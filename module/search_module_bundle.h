// The plug-in's principal class: owns the one autocomplete-ranking module and
// hands it out for its module type.
#pragma once

#include <memory>

#include "module/autocomplete_ranker_module.h"
#include "platform/host/atlo_intelligence.h"

namespace ranker {

// SearchModuleBundle: the plug-in's principal class, which the host creates.
class SearchModuleBundle : public platform::atlo::ModuleBundleProviding {
 public:
  // init(): creates the one AutocompleteRankerModule.
  SearchModuleBundle();
  // module(for:): the module for autocompleteRanking, the same object every
  // time; null for every other type.
  std::shared_ptr<platform::atlo::ModuleProviding> module(platform::atlo::ModuleType type) override;

 private:
  const std::shared_ptr<AutocompleteRankerModule> autocompleteRanker_;  // autocompleteRanker
};

}  // namespace ranker
