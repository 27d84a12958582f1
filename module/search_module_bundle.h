// The plug-in's principal class: owns the one autocomplete-ranking module and
// hands it out for its module type.
#pragma once

#include <memory>

#include "module/autocomplete_ranker_module.h"
#include "platform/host/atlo_intelligence.h"

namespace ranker {

class SearchModuleBundle : public platform::atlo::ModuleBundleProviding {
 public:
  SearchModuleBundle();
  // The module for autocompleteRanking, the same object every time; null for
  // every other type.
  std::shared_ptr<platform::atlo::ModuleProviding> module(platform::atlo::ModuleType type) override;

 private:
  const std::shared_ptr<AutocompleteRankerModule> autocompleteRanker_;
};

}  // namespace ranker
