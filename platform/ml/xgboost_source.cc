#include "platform/ml/xgboost_source.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "platform/ml/json.h"

namespace platform::ml {
namespace {

using json::Value;

Error invalid(const std::string& what) { return Error(ErrorCode::kInvalidModel, "Invalid model source: " + what + "."); }
Error unsupported(const std::string& what) {
  return Error(ErrorCode::kUnsupportedModel, "Unsupported model: " + what + ".");
}

// The textual content of a scalar: a number's text, or a string (the format
// writes many numbers as strings).
const std::string* scalarText(const Value* v) {
  if (v == nullptr || !(v->isNumber() || v->isString())) return nullptr;
  return &v->text();
}

bool toInt64(const Value* v, int64_t& out) {
  const std::string* text = scalarText(v);
  if (text == nullptr) return false;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), out);
  return ec == std::errc() && end == text->data() + text->size();
}

bool toFloat(std::string_view text, float& out) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

const Value* member(const Value& object, std::string_view name) {
  return object.isObject() ? object.find(name) : nullptr;
}

// Fetches an array member of a tree and checks its length.
std::optional<Error> treeArray(const Value& tree, size_t treeIndex, std::string_view name, size_t expected,
                               const std::vector<Value>*& out) {
  const Value* array = member(tree, name);
  if (array == nullptr || !array->isArray())
    return invalid("tree " + std::to_string(treeIndex) + " has no array \"" + std::string(name) + "\"");
  if (array->items().size() != expected)
    return invalid("tree " + std::to_string(treeIndex) + " array \"" + std::string(name) + "\": expected " +
                   std::to_string(expected) + " entries, found " + std::to_string(array->items().size()));
  out = &array->items();
  return std::nullopt;
}

bool flagOf(const Value& v, bool& out) {
  if (v.isBool()) {
    out = v.boolValue();
    return true;
  }
  int64_t i;
  if (!toInt64(&v, i) || (i != 0 && i != 1)) return false;
  out = i == 1;
  return true;
}

std::optional<Error> appendTree(const Value& tree, size_t t, size_t featureCount, GbtForest& forest) {
  const std::string where = "tree " + std::to_string(t);
  int64_t nodeCount;
  const Value* treeParam = member(tree, "tree_param");
  if (!toInt64(treeParam ? member(*treeParam, "num_nodes") : nullptr, nodeCount))
    return invalid(where + " has no tree_param.num_nodes");
  if (nodeCount < 1) return invalid(where + " has no nodes");
  if (static_cast<uint64_t>(nodeCount) > kMaxGbtTreeNodes)
    return unsupported(where + " has " + std::to_string(nodeCount) + " nodes, more than " +
                       std::to_string(kMaxGbtTreeNodes));
  const size_t n = static_cast<size_t>(nodeCount);

  const std::vector<Value>*left, *right, *indices, *conditions, *defaults;
  for (auto [name, out] : {std::pair{"left_children", &left}, std::pair{"right_children", &right},
                           std::pair{"split_indices", &indices}, std::pair{"split_conditions", &conditions},
                           std::pair{"default_left", &defaults}})
    if (auto error = treeArray(tree, t, name, n, *out)) return error;
  const std::vector<Value>* types = nullptr;
  if (member(tree, "split_type") != nullptr)
    if (auto error = treeArray(tree, t, "split_type", n, types)) return error;
  if (const Value* categorical = member(tree, "categories_nodes");
      categorical != nullptr && categorical->isArray() && !categorical->items().empty())
    return unsupported(where + " has categorical splits");

  const uint32_t first = static_cast<uint32_t>(forest.nodes.size());
  forest.tree_offsets.push_back(first);
  std::vector<bool> visited(n, false);
  struct Pending {
    int64_t source;
    int64_t patch;  // emitted split whose right offset points here, or -1
  };
  std::vector<Pending> stack{{0, -1}};
  while (!stack.empty()) {
    const Pending p = stack.back();
    stack.pop_back();
    const size_t out = forest.nodes.size() - first;
    if (p.patch >= 0) {
      const size_t offset = out - static_cast<size_t>(p.patch);
      forest.nodes[first + p.patch].right = static_cast<uint16_t>(offset);  // offset < n <= 2^16 nodes
    }
    const std::string at = where + " node " + std::to_string(p.source);
    if (visited[p.source]) return invalid(at + " is reached twice (the nodes do not form a tree)");
    visited[p.source] = true;

    int64_t l, r;
    if (!toInt64(&(*left)[p.source], l) || !toInt64(&(*right)[p.source], r))
      return invalid(at + " has a child index that is not an integer");
    float value;
    const std::string* valueText = scalarText(&(*conditions)[p.source]);
    if (valueText == nullptr || !toFloat(*valueText, value))
      return invalid(at + " has a split condition that is not a number");
    if (l == -1 && r == -1) {
      forest.nodes.push_back({value, GbtNode::kLeaf, 0});
      continue;
    }
    if (l < 0 || r < 0 || l >= nodeCount || r >= nodeCount)
      return invalid(at + " has a child index out of range (" + std::to_string(l) + ", " + std::to_string(r) +
                     "; " + std::to_string(n) + " nodes)");
    int64_t feature;
    if (!toInt64(&(*indices)[p.source], feature)) return invalid(at + " has a split index that is not an integer");
    if (feature < 0 || static_cast<uint64_t>(feature) >= featureCount)
      return invalid(at + " splits on feature " + std::to_string(feature) + ", but the model declares " +
                     std::to_string(featureCount) + " features");
    if (types != nullptr) {
      int64_t type;
      if (!toInt64(&(*types)[p.source], type)) return invalid(at + " has a split type that is not an integer");
      if (type != 0) return unsupported(at + " has a categorical split");
    }
    bool defaultLeft;
    if (!flagOf((*defaults)[p.source], defaultLeft)) return invalid(at + " has a default_left that is not 0 or 1");
    forest.nodes.push_back(
        {value, static_cast<uint16_t>(feature | (defaultLeft ? GbtNode::kDefaultLeft : 0)), 0});
    stack.push_back({r, static_cast<int64_t>(out)});
    stack.push_back({l, -1});
  }
  return std::nullopt;
}

}  // namespace

Result<GbtForest> parseXGBoostJson(std::string_view text) {
  json::ParseResult document = json::parse(text);
  if (!document.value) return invalid("not JSON (" + document.error + ")");
  const Value* learner = member(*document.value, "learner");
  if (learner == nullptr || !learner->isObject()) return invalid("no \"learner\" object");

  GbtForest forest;

  const Value* booster = member(*learner, "gradient_booster");
  const Value* boosterName = booster ? member(*booster, "name") : nullptr;
  if (boosterName == nullptr || !boosterName->isString()) return invalid("no gradient_booster.name");
  if (boosterName->text() != "gbtree")
    return unsupported("booster \"" + boosterName->text() + "\" (only \"gbtree\" is evaluated)");

  const Value* objective = member(*learner, "objective");
  const Value* objectiveName = objective ? member(*objective, "name") : nullptr;
  if (objectiveName == nullptr || !objectiveName->isString()) return invalid("no objective.name");
  if (objectiveName->text() == "binary:logistic")
    forest.objective = GbtObjective::kBinaryLogistic;
  else if (objectiveName->text() == "reg:logistic")
    forest.objective = GbtObjective::kRegLogistic;
  else
    return unsupported("objective \"" + objectiveName->text() +
                       "\" (only \"binary:logistic\" and \"reg:logistic\" are evaluated)");

  const Value* params = member(*learner, "learner_model_param");
  if (params == nullptr || !params->isObject()) return invalid("no learner_model_param");
  const std::string* baseScore = scalarText(member(*params, "base_score"));
  if (baseScore == nullptr || !toFloat(*baseScore, forest.base_score))
    return invalid("learner_model_param.base_score is not a number");
  if (!(forest.base_score > 0.0f && forest.base_score < 1.0f))
    return invalid("base_score " + *baseScore + " is not a probability strictly between 0 and 1");
  int64_t value;
  if (const Value* numClass = member(*params, "num_class"); numClass != nullptr) {
    const std::string* text = scalarText(numClass);
    if (text == nullptr) return invalid("learner_model_param.num_class is not a number");
    if (!toInt64(numClass, value) || (value != 0 && value != 1))
      return unsupported("more than one class (num_class " + *text + ")");
  }
  if (member(*params, "num_target") != nullptr && (!toInt64(member(*params, "num_target"), value) || value != 1))
    return unsupported("more than one target");

  const Value* names = member(*learner, "feature_names");
  if (names == nullptr || !names->isArray() || names->items().empty())
    return invalid("feature_names is missing or empty (inputs are bound by name)");
  if (names->items().size() > kMaxGbtFeatures)
    return unsupported(std::to_string(names->items().size()) + " features, more than " +
                       std::to_string(kMaxGbtFeatures));
  forest.feature_names.reserve(names->items().size());
  for (const Value& name : names->items()) {
    if (!name.isString() || name.text().empty()) break;
    forest.feature_names.push_back(name.text());
  }
  // The first fault in order: a name repeated before the first that is no name.
  if (const std::string* repeated = firstRepeatedName(forest.feature_names))
    return invalid("feature name \"" + *repeated + "\" appears twice");
  if (forest.feature_names.size() != names->items().size())
    return invalid("a feature name is not a non-empty string");
  if (member(*params, "num_feature") != nullptr &&
      (!toInt64(member(*params, "num_feature"), value) || value != static_cast<int64_t>(forest.feature_names.size())))
    return invalid("num_feature does not match the " + std::to_string(forest.feature_names.size()) +
                   " feature names");
  if (const Value* types = member(*learner, "feature_types"); types != nullptr && types->isArray())
    for (const Value& type : types->items())
      if (type.isString() && type.text() == "c") return unsupported("categorical features");

  const Value* model = member(*booster, "model");
  const Value* trees = model ? member(*model, "trees") : nullptr;
  if (trees == nullptr || !trees->isArray()) return invalid("no gradient_booster.model.trees array");
  if (const Value* info = member(*model, "tree_info"); info != nullptr) {
    if (!info->isArray() || info->items().size() != trees->items().size())
      return invalid("tree_info does not have one entry per tree");
    for (const Value& group : info->items())
      if (!toInt64(&group, value) || value != 0) return unsupported("trees of more than one output group");
  }
  forest.tree_offsets.reserve(trees->items().size());
  for (size_t t = 0; t < trees->items().size(); ++t)
    if (auto error = appendTree(trees->items()[t], t, forest.feature_names.size(), forest)) return *error;
  return forest;
}

}  // namespace platform::ml
