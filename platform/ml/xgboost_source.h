// Reads a model source: the XGBoost JSON model format (what `save_model` writes
// to a ".json" file), turned into a validated GbtForest.
//
// Accepted: booster "gbtree"; objective "binary:logistic" or "reg:logistic";
// one target; numeric splits only; non-empty feature_names. base_score is read
// in probability space ("5E-1" or "[5E-1]"). A leaf's value is its
// split_conditions entry. Only the nodes reachable from each root are kept;
// they must form a tree (no node reached twice), with child and feature
// indices in range. Anything else is refused with a message saying what and
// where.
//
// The text is read in place: besides the forest it makes, the reader keeps a
// few byte offsets per node of the tree it is reading, never a tree of the
// document, so it needs little more memory than the text and the forest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/ml/feature.h"
#include "platform/ml/gbt_forest.h"

namespace platform::ml {

// The largest source read, in bytes: far above any real forest (a forest of
// 3000 complete trees of depth 10 takes about 380 MB), and what keeps the
// reader's offsets in 32 bits. A larger source is refused unread.
inline constexpr size_t kMaxModelSourceBytes = size_t{512} << 20;
static_assert(kMaxModelSourceBytes <= UINT32_MAX);

Result<GbtForest> parseXGBoostJson(std::string_view text);

}  // namespace platform::ml
