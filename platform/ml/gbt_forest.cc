/*
 * Checks a forest's structure and sums its trees over many rows. validate() tests the forest-wide
 * fields first, then traverses each tree from its root, marking the nodes it meets, and returns at
 * the first fault. gbtMargins() checks nothing itself: it follows the stored feature indices and
 * child offsets as they stand, so the forest must have passed validate().
 */
#include "platform/ml/gbt_forest.h"

#include <string_view>
#include <unordered_set>

namespace platform::ml {

namespace {

// Holds a pointer because the set keeps its own copy of the comparator; the tally still lands in
// the caller's counter. Null turns counting off.
struct CountedEqual {
  size_t* count;
  bool operator()(std::string_view a, std::string_view b) const {
    if (count) ++*count;
    return a == b;
  }
};

}  // namespace

const std::string* firstRepeatedName(const std::vector<std::string>& names, size_t* comparisons) {
  // The set holds views into `names`, and the result points into it too, so it lasts only as long
  // as that vector is unchanged.
  std::unordered_set<std::string_view, std::hash<std::string_view>, CountedEqual> seen(
      names.size(), std::hash<std::string_view>(), CountedEqual{comparisons});
  for (const std::string& name : names)
    if (!seen.insert(name).second) return &name;
  return nullptr;
}

std::optional<std::string> validate(const GbtForest& forest) {
  const size_t featureCount = forest.feature_names.size();
  if (featureCount == 0 || featureCount > kMaxGbtFeatures)
    return "feature count " + std::to_string(featureCount) + " out of range";
  if (forest.objective != GbtObjective::kBinaryLogistic && forest.objective != GbtObjective::kRegLogistic)
    return "unknown objective " + std::to_string(static_cast<uint32_t>(forest.objective));
  // Written as a negated range so that a NaN score fails as well.
  if (!(forest.base_score > 0.0f && forest.base_score < 1.0f)) return "base score outside (0, 1)";
  if (const std::string* repeated = firstRepeatedName(forest.feature_names))
    return "feature name \"" + *repeated + "\" appears twice";

  const size_t nodeCount = forest.nodes.size();
  const size_t treeCount = forest.treeCount();
  auto tree = [](size_t t) { return "tree " + std::to_string(t); };
  std::vector<bool> reached;
  std::vector<size_t> stack;
  for (size_t t = 0; t < treeCount; ++t) {
    const size_t begin = forest.tree_offsets[t];
    const size_t end = t + 1 < treeCount ? forest.tree_offsets[t + 1] : nodeCount;
    // Must precede the size check: `end - begin` is unsigned and would wrap if offsets ran
    // backwards.
    if ((t == 0 && begin != 0) || begin >= end || end > nodeCount) return tree(t) + " has an invalid node range";
    if (end - begin > kMaxGbtTreeNodes) return tree(t) + " is too large";
    auto node = [&](size_t i) { return tree(t) + " node " + std::to_string(i - begin); };
    reached.assign(end - begin, false);
    stack.assign(1, begin);
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      if (reached[i - begin]) return node(i) + " is reached twice (not a tree)";
      reached[i - begin] = true;
      const GbtNode& split = forest.nodes[i];
      if (split.feature == GbtNode::kLeaf) continue;
      if ((split.feature & GbtNode::kFeatureMask) >= featureCount) return node(i) + " has a feature out of range";
      // An offset of 0 would loop on the node itself, and 1 would name the left child again.
      if (split.right < 2 || i + 1 >= end || i + split.right >= end) return node(i) + " has a child outside its tree";
      stack.push_back(i + split.right);
      // Pushed last, so popped first: nodes are visited in pre-order.
      stack.push_back(i + 1);
    }
    for (bool r : reached)
      if (!r) return tree(t) + " has nodes its root does not reach";
  }
  if (treeCount == 0 && nodeCount != 0) return "nodes without trees";
  return std::nullopt;
}

void gbtMargins(const GbtForest& forest, float base_margin, const float* rows, size_t count, float* margins) {
  const size_t stride = forest.feature_names.size();
  for (size_t r = 0; r < count; ++r) margins[r] = base_margin;
  const GbtNode* nodes = forest.nodes.data();
  // Trees outside, rows inside: each row still adds its leaves in tree order, which float rounding
  // depends on.
  for (uint32_t offset : forest.tree_offsets) {
    const GbtNode* root = nodes + offset;
    for (size_t r = 0; r < count; ++r) margins[r] += gbtLeafValue(root, rows + r * stride);
  }
}

}  // namespace platform::ml
