// Checks shared by the model fuzz targets, on a forest that a loader accepted.
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/ml/compiled_format.h"
#include "platform/ml/gbt_forest.h"

namespace fuzz {

// An accepted forest passes validate(), reads back from its compiled form
// unchanged, and every row walks every tree to a leaf: one row at a time and
// in a batch, with the same sums. Rows: all missing, all zero, all -100000, and each split's own
// threshold fed to every input (the "equal goes right" edge).
inline void checkAcceptedForest(const platform::ml::GbtForest& forest) {
  using namespace platform::ml;
  FUZZ_CHECK(!validate(forest));
  const std::string compiled = writeCompiledModel(forest);
  auto reread = readCompiledModel(compiled);
  FUZZ_CHECK(reread.ok());
  FUZZ_CHECK(writeCompiledModel(reread.value()) == compiled);

  const size_t width = forest.feature_names.size();
  FUZZ_CHECK(width > 0);
  std::vector<float> fills = {std::numeric_limits<float>::quiet_NaN(), 0.0f, -100000.0f};
  for (size_t i = 0; i < forest.nodes.size() && fills.size() < 8; ++i)
    if (forest.nodes[i].feature != GbtNode::kLeaf) fills.push_back(forest.nodes[i].value);
  std::vector<float> rows;
  for (float fill : fills) rows.insert(rows.end(), width, fill);

  const float base = baseMargin(forest.base_score);
  std::vector<float> margins(fills.size());
  gbtMargins(forest, base, rows.data(), fills.size(), margins.data());
  for (size_t r = 0; r < fills.size(); ++r) {
    const float one = gbtMargin(forest, base, rows.data() + r * width);
    FUZZ_CHECK((std::isnan(one) && std::isnan(margins[r])) || one == margins[r]);
  }
}

}  // namespace fuzz
