// The model source parser on any text: it accepts a forest or refuses with a
// message, never crashes or loops; what it accepts compiles and evaluates.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/forest_checks.h"
#include "platform/ml/xgboost_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto forest = platform::ml::parseXGBoostJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!forest.ok()) {
    FUZZ_CHECK(!forest.error().localizedDescription().empty());
    return 0;
  }
  fuzz::checkAcceptedForest(forest.value());
  return 0;
}
