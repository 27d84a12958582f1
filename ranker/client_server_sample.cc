#include "ranker/client_server_sample.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace ranker {
namespace {

using platform::object::Number;
using platform::object::NumberValue;

// The features of a sample made with the first `count` names, before filling.
platform::object::Dictionary initialFeatures(int64_t count) {
  platform::object::Dictionary features(featureKeyTable());
  for (int64_t i = 0; i < count; ++i)
    features.setSlotNumber(static_cast<size_t>(i), NumberValue(initialFeatureValue(static_cast<Feature>(i))));
  return features;
}

// The 75 names at their initial values: what every sample of the engine
// starts from.
const platform::object::Dictionary& allInitialFeatures() {
  static const platform::object::Dictionary allInitial = initialFeatures(kSampleFeatureCount);
  return allInitial;
}

}  // namespace

// Every sample the engine makes holds all the names: those start as a copy of
// one shared dictionary (one block of plain numbers) instead of entering each
// initial value again.
ClientServerSample::ClientServerSample(const Number& featureCount, bool isForServer)
    : is_for_server_(isForServer),
      features_([count = std::clamp<int64_t>(featureCount.int64Value(), 0, kSampleFeatureCount)] {
        return count == static_cast<int64_t>(kSampleFeatureCount) ? allInitialFeatures() : initialFeatures(count);
      }()) {}

}  // namespace ranker
