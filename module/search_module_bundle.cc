/*
 * A lookup is one type comparison; a match shares ownership of the module built in the
 * constructor, without creating another.
 */
#include "module/search_module_bundle.h"

namespace ranker {

SearchModuleBundle::SearchModuleBundle() : autocompleteRanker_(AutocompleteRankerModule::create()) {}

std::shared_ptr<platform::atlo::ModuleProviding> SearchModuleBundle::module(
    platform::atlo::ModuleType type) {
  if (type == platform::atlo::AutocompleteRanker::type) return autocompleteRanker_;
  return nullptr;
}

}  // namespace ranker
