/*
 * Builds the run-time name lists and key table from the constexpr feature table, each once on
 * first use and then shared by reference.
 */
#include "ranker/feature_names.h"

namespace ranker {

const std::vector<std::string>& allFeatureNames() {
  static const std::vector<std::string> names(kFeatureNames.begin(), kFeatureNames.end());
  return names;
}

const std::vector<std::string>& modelInputNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> inputs;
    // Skips two features, so weekDay is slot 71 in a sample but 69 here.
    for (size_t i = 0; i < kSampleFeatureCount; ++i)
      if (kFeatureIsModelInput[i]) inputs.emplace_back(kFeatureNames[i]);
    return inputs;
  }();
  return names;
}

const std::shared_ptr<const platform::object::KeyTable>& featureKeyTable() {
  static const auto table = std::make_shared<const platform::object::KeyTable>(allFeatureNames());
  return table;
}

}  // namespace ranker
