// Checks shared by the model fuzz targets, on a forest that a loader accepted.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/ml/compiled_format.h"
#include "platform/ml/gbt_fast_forest.h"
#include "platform/ml/gbt_forest.h"
#include "platform/ml/testing/float_modes.h"

namespace fuzz {

// Rows of the forest's inputs that reach the edges of its splits: each of
// `values` in every input; rows that mix them input by input; the first few
// split thresholds in every input; then rows that give a split's feature its
// threshold and the floats on either side of it, the other inputs mixed.
inline std::vector<float> edgeRows(const platform::ml::GbtForest& forest, const std::vector<float>& values) {
  using platform::ml::GbtNode;
  const size_t width = forest.feature_names.size();
  std::vector<float> rows;
  for (float value : values) rows.insert(rows.end(), width, value);
  for (size_t r = 0; r < values.size(); ++r)
    for (size_t i = 0; i < width; ++i) rows.push_back(values[(r + 3 * i + i / values.size()) % values.size()]);
  constexpr size_t kMaxFilledThresholds = 5;
  size_t filled = 0;
  for (size_t n = 0; n < forest.nodes.size() && filled < kMaxFilledThresholds; ++n) {
    if (forest.nodes[n].feature == GbtNode::kLeaf) continue;
    rows.insert(rows.end(), width, forest.nodes[n].value);
    ++filled;
  }
  constexpr size_t kMaxThresholdRows = 48;
  size_t thresholdRows = 0;
  for (size_t n = 0; n < forest.nodes.size() && thresholdRows < kMaxThresholdRows; ++n) {
    const GbtNode& node = forest.nodes[n];
    if (node.feature == GbtNode::kLeaf) continue;
    const size_t feature = node.feature & GbtNode::kFeatureMask;
    const float t = node.value;
    for (float x : {t, std::nextafter(t, -INFINITY), std::nextafter(t, INFINITY)}) {
      const size_t first = rows.size();
      for (size_t i = 0; i < width; ++i) rows.push_back(values[(thresholdRows + i) % values.size()]);
      rows[first + feature] = x;
      ++thresholdRows;
    }
  }
  return rows;
}

// Two margins are the same: bit for bit (so +0 and -0 differ), except that
// any NaN is the same as any other, as an add of two NaNs may give either's
// payload, whichever operand order the compiler chose.
inline bool sameMargin(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// The fast forests of `forest` on every walk this processor runs, where the
// forest takes one, built in this thread's floating-point mode.
inline std::vector<platform::ml::GbtFastForest> fastForests(const platform::ml::GbtForest& forest) {
  std::vector<platform::ml::GbtFastForest> built;
  for (platform::ml::GbtFastWalk walk : platform::ml::availableGbtFastWalks())
    if (auto fast = platform::ml::buildFastForest(forest, walk)) built.push_back(std::move(*fast));
  return built;
}

// Each of `fast` gives the reference walk's margins (sameMargin) on `rows`, in
// one batch and one row at a time, on this thread as its floating-point mode is.
inline void checkFastWalks(const platform::ml::GbtForest& forest, const std::vector<platform::ml::GbtFastForest>& fast,
                           const std::vector<float>& rows) {
  using namespace platform::ml;
  const size_t width = forest.feature_names.size();
  const size_t count = rows.size() / width;
  const float base = baseMargin(forest.base_score);
  std::vector<float> reference(count), margins(count);
  gbtMargins(forest, base, rows.data(), count, reference.data());
  for (const GbtFastForest& built : fast) {
    gbtFastMargins(built, base, rows.data(), count, width, margins.data());
    for (size_t r = 0; r < count; ++r) {
      FUZZ_CHECK(sameMargin(margins[r], reference[r]));
      FUZZ_CHECK(sameMargin(gbtFastMargin(built, base, rows.data() + r * width), reference[r]));
    }
  }
}

// An accepted forest passes validate(), reads back from its compiled form
// unchanged, and every row walks every tree to a leaf: one row at a time and
// in a batch, with the same sums, by the reference walk and by the fast walks.
// Rows: NaN, both infinities, both zeros, subnormals, the extremes, -100000,
// and each split's own threshold and its neighbours (the "equal goes right"
// edge). The fast walks are checked in this thread's floating-point mode and,
// on x86, with subnormals read as zero and results flushed to zero (DAZ and
// FTZ), as some hosts run their threads.
inline void checkAcceptedForest(const platform::ml::GbtForest& forest) {
  using namespace platform::ml;
  FUZZ_CHECK(!validate(forest));
  const std::string compiled = writeCompiledModel(forest);
  auto reread = readCompiledModel(compiled);
  FUZZ_CHECK(reread.ok());
  FUZZ_CHECK(writeCompiledModel(reread.value()) == compiled);

  const size_t width = forest.feature_names.size();
  FUZZ_CHECK(width > 0);
  using Limits = std::numeric_limits<float>;
  const std::vector<float> values = {Limits::quiet_NaN(), 0.0f,  -0.0f,         -100000.0f,     Limits::infinity(),
                                     -Limits::infinity(), 1.0f,  Limits::min(), -Limits::min(), Limits::denorm_min(),
                                     -Limits::denorm_min(), Limits::min() / 3.0f, Limits::max(), -Limits::max()};
  const std::vector<float> rows = edgeRows(forest, values);
  const size_t count = rows.size() / width;

  const float base = baseMargin(forest.base_score);
  std::vector<float> margins(count);
  gbtMargins(forest, base, rows.data(), count, margins.data());
  for (size_t r = 0; r < count; ++r) {
    const float one = gbtMargin(forest, base, rows.data() + r * width);
    FUZZ_CHECK(sameMargin(one, margins[r]));
  }

  const std::vector<GbtFastForest> fast = fastForests(forest);
  checkFastWalks(forest, fast, rows);
#if AR_TEST_FLOAT_MODES
  // Built in one mode and walked in the other, as a host may load a model on
  // one thread and evaluate it on another.
  using platform::ml::testing::kDaz;
  using platform::ml::testing::kFtz;
  using platform::ml::testing::setFloatMode;
  const unsigned mode = _mm_getcsr() & (kDaz | kFtz);
  setFloatMode(kDaz | kFtz);
  checkFastWalks(forest, fast, rows);
  const std::vector<GbtFastForest> builtUnderDaz = fastForests(forest);
  setFloatMode(mode);
  checkFastWalks(forest, builtUnderDaz, rows);
#endif
}

}  // namespace fuzz
