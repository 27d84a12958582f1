#include "platform/ml/gbt_forest.h"

#include <string_view>
#include <unordered_set>

namespace platform::ml {

const std::string* firstRepeatedName(const std::vector<std::string>& names) {
  std::unordered_set<std::string_view> seen;
  seen.reserve(names.size());
  for (const std::string& name : names)
    if (!seen.insert(name).second) return &name;
  return nullptr;
}

void gbtMargins(const GbtForest& forest, float base_margin, const float* rows, size_t count, float* margins) {
  const size_t stride = forest.feature_names.size();
  for (size_t r = 0; r < count; ++r) margins[r] = base_margin;
  const GbtNode* nodes = forest.nodes.data();
  for (uint32_t offset : forest.tree_offsets) {
    const GbtNode* root = nodes + offset;
    for (size_t r = 0; r < count; ++r) margins[r] += gbtLeafValue(root, rows + r * stride);
  }
}

}  // namespace platform::ml
