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
#pragma once

#include <string_view>

#include "platform/ml/feature.h"
#include "platform/ml/gbt_forest.h"

namespace platform::ml {

Result<GbtForest> parseXGBoostJson(std::string_view text);

}  // namespace platform::ml
