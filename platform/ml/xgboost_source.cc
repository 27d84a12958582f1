#include "platform/ml/xgboost_source.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ml/json.h"

namespace platform::ml {
namespace {

using json::Kind;

Error invalid(const std::string& what) { return Error(ErrorCode::kInvalidModel, "Invalid model source: " + what + "."); }
Error unsupported(const std::string& what) {
  return Error(ErrorCode::kUnsupportedModel, "Unsupported model: " + what + ".");
}

// The byte offset of a value in the text, or kAbsent.
constexpr size_t kAbsent = SIZE_MAX;

// A member the reader looks for: `name` inside the object that field `parent`
// holds (kTop: the value being located).
constexpr int kTop = -1;
struct Field {
  int parent;
  std::string_view name;
};

// Fields of the document, parents before their members.
enum DocumentField {
  kLearner,
  kBooster,
  kBoosterName,
  kModel,
  kTrees,
  kTreeInfo,
  kObjective,
  kObjectiveName,
  kParams,
  kBaseScore,
  kNumClass,
  kNumTarget,
  kNumFeature,
  kFeatureNames,
  kFeatureTypes,
  kDocumentFieldCount
};
constexpr Field kDocumentFields[] = {
    {kTop, "learner"},           {kLearner, "gradient_booster"}, {kBooster, "name"},
    {kBooster, "model"},         {kModel, "trees"},              {kModel, "tree_info"},
    {kLearner, "objective"},     {kObjective, "name"},           {kLearner, "learner_model_param"},
    {kParams, "base_score"},     {kParams, "num_class"},         {kParams, "num_target"},
    {kParams, "num_feature"},    {kLearner, "feature_names"},    {kLearner, "feature_types"},
};
static_assert(std::size(kDocumentFields) == kDocumentFieldCount);

// Fields of one tree.
enum TreeField {
  kLeft, kRight, kIndices, kConditions, kDefaults, kTypes,  // the per-node arrays, in the order they are checked
  kCategoriesNodes, kTreeParam, kNumNodes, kTreeFieldCount
};
constexpr Field kTreeFields[] = {
    {kTop, "left_children"}, {kTop, "right_children"}, {kTop, "split_indices"},    {kTop, "split_conditions"},
    {kTop, "default_left"},  {kTop, "split_type"},     {kTop, "categories_nodes"}, {kTop, "tree_param"},
    {kTreeParam, "num_nodes"},
};
static_assert(std::size(kTreeFields) == kTreeFieldCount);
constexpr size_t kTreeArrays = kTypes + 1;  // the per-node arrays

// Whether field g lies inside field f.
bool inside(std::span<const Field> fields, size_t g, size_t f) {
  for (int p = fields[g].parent; p != kTop; p = fields[p].parent)
    if (p == static_cast<int>(f)) return true;
  return false;
}

// Reads the value `in` is at and records in `at[f]` where the value of each
// field f begins. As in a document tree that keeps one value per name, the last
// member of a name wins, and a field inside a value that is no object is
// missing. REQUIRES: `at` holds kAbsent for every field below `parent`.
bool locate(json::Reader& in, std::span<const Field> fields, std::span<size_t> at, int parent = kTop) {
  Kind kind;
  if (!in.peek(kind)) return false;
  const bool hasMembers =
      std::any_of(fields.begin(), fields.end(), [parent](const Field& f) { return f.parent == parent; });
  if (kind != Kind::kObject || !hasMembers) return in.skip();
  return in.readObject([&](std::string_view name) {
    for (size_t f = 0; f < fields.size(); ++f) {
      if (fields[f].parent != parent || fields[f].name != name) continue;
      // A repeated member replaces the earlier one, with all it held.
      for (size_t g = f + 1; g < fields.size(); ++g)
        if (inside(fields, g, f)) at[g] = kAbsent;
      at[f] = in.position();
      return locate(in, fields, at, static_cast<int>(f));
    }
    return in.skip();
  });
}

// The values of a checked document, read by their offsets.
class Values {
 public:
  explicit Values(std::string_view text) : text_(text) {}

  std::string_view text() const { return text_; }
  bool is(size_t at, Kind kind) const {
    Kind found;
    return at != kAbsent && json::Reader(text_, at).peek(found) && found == kind;
  }
  // The text of a number as written, or of a string decoded (the format writes
  // many numbers as strings); nothing for another kind or a missing value.
  // The view lasts until the next call.
  std::optional<std::string_view> scalar(size_t at) {
    if (at == kAbsent) return std::nullopt;
    json::Reader in(text_, at);
    Kind kind;
    std::string_view out;
    if (!in.peek(kind)) return std::nullopt;
    if (kind == Kind::kNumber && in.readNumber(out)) return out;
    if (kind == Kind::kString && in.readString(out, scratch_)) return out;
    return std::nullopt;
  }
  // A string's decoded text; nothing for another kind.
  std::optional<std::string_view> string(size_t at) {
    if (!is(at, Kind::kString)) return std::nullopt;
    return scalar(at);
  }
  bool toInt64(size_t at, int64_t& out) {
    const std::optional<std::string_view> text = scalar(at);
    if (!text) return false;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), out);
    return ec == std::errc() && end == text->data() + text->size();
  }
  // true, false, 1 or 0.
  bool toFlag(size_t at, bool& out) {
    if (is(at, Kind::kBool)) {
      json::Reader in(text_, at);
      return in.readBool(out);
    }
    int64_t i;
    if (!toInt64(at, i) || (i != 0 && i != 1)) return false;
    out = i == 1;
    return true;
  }

 private:
  std::string_view text_;
  std::string scratch_;
};

bool toFloat(std::string_view text, float& out) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Calls item(offset, index) for each item of the array at `at`; the count of
// items.
template <class Item>
size_t forEachItem(std::string_view text, size_t at, Item&& item) {
  json::Reader in(text, at);
  size_t count = 0;
  in.readArray([&] {
    item(in.position(), count++);
    return in.skip();
  });
  return count;
}

// The offsets of the items of a tree's per-node array, checked to number one
// per node.
std::optional<Error> treeArray(Values& values, size_t at, size_t treeIndex, std::string_view name, size_t expected,
                               std::vector<uint32_t>& items) {
  if (!values.is(at, Kind::kArray))
    return invalid("tree " + std::to_string(treeIndex) + " has no array \"" + std::string(name) + "\"");
  items.clear();
  const size_t found = forEachItem(values.text(), at, [&](size_t offset, size_t i) {
    if (i < expected) items.push_back(static_cast<uint32_t>(offset));  // the source is below 4 GiB
  });
  if (found != expected)
    return invalid("tree " + std::to_string(treeIndex) + " array \"" + std::string(name) + "\": expected " +
                   std::to_string(expected) + " entries, found " + std::to_string(found));
  return std::nullopt;
}

using TreeArrays = std::array<std::vector<uint32_t>, kTreeArrays>;

// Appends tree t, whose fields are at `at`, to the forest in pre-order.
// `arrays` is scratch, kept from tree to tree.
std::optional<Error> appendTree(Values& values, const std::array<size_t, kTreeFieldCount>& at, size_t t,
                                size_t featureCount, TreeArrays& arrays, GbtForest& forest) {
  const std::string where = "tree " + std::to_string(t);
  int64_t nodeCount;
  if (!values.toInt64(at[kNumNodes], nodeCount)) return invalid(where + " has no tree_param.num_nodes");
  if (nodeCount < 1) return invalid(where + " has no nodes");
  if (static_cast<uint64_t>(nodeCount) > kMaxGbtTreeNodes)
    return unsupported(where + " has " + std::to_string(nodeCount) + " nodes, more than " +
                       std::to_string(kMaxGbtTreeNodes));
  const size_t n = static_cast<size_t>(nodeCount);

  for (size_t a = 0; a < kTreeArrays; ++a)
    if (a != kTypes || at[kTypes] != kAbsent)
      if (auto error = treeArray(values, at[a], t, kTreeFields[a].name, n, arrays[a])) return error;
  const bool typed = at[kTypes] != kAbsent;
  if (values.is(at[kCategoriesNodes], Kind::kArray) &&
      forEachItem(values.text(), at[kCategoriesNodes], [](size_t, size_t) {}) > 0)
    return unsupported(where + " has categorical splits");

  const auto& left = arrays[kLeft];
  const auto& right = arrays[kRight];
  const auto& indices = arrays[kIndices];
  const auto& conditions = arrays[kConditions];
  const auto& defaults = arrays[kDefaults];
  const auto& types = arrays[kTypes];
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
    auto here = [&] { return where + " node " + std::to_string(p.source); };
    if (visited[p.source]) return invalid(here() + " is reached twice (the nodes do not form a tree)");
    visited[p.source] = true;

    int64_t l, r;
    if (!values.toInt64(left[p.source], l) || !values.toInt64(right[p.source], r))
      return invalid(here() + " has a child index that is not an integer");
    float value;
    const std::optional<std::string_view> valueText = values.scalar(conditions[p.source]);
    if (!valueText || !toFloat(*valueText, value))
      return invalid(here() + " has a split condition that is not a number");
    if (l == -1 && r == -1) {
      forest.nodes.push_back({value, GbtNode::kLeaf, 0});
      continue;
    }
    if (l < 0 || r < 0 || l >= nodeCount || r >= nodeCount)
      return invalid(here() + " has a child index out of range (" + std::to_string(l) + ", " + std::to_string(r) +
                     "; " + std::to_string(n) + " nodes)");
    int64_t feature;
    if (!values.toInt64(indices[p.source], feature))
      return invalid(here() + " has a split index that is not an integer");
    if (feature < 0 || static_cast<uint64_t>(feature) >= featureCount)
      return invalid(here() + " splits on feature " + std::to_string(feature) + ", but the model declares " +
                     std::to_string(featureCount) + " features");
    if (typed) {
      int64_t type;
      if (!values.toInt64(types[p.source], type)) return invalid(here() + " has a split type that is not an integer");
      if (type != 0) return unsupported(here() + " has a categorical split");
    }
    bool defaultLeft;
    if (!values.toFlag(defaults[p.source], defaultLeft))
      return invalid(here() + " has a default_left that is not 0 or 1");
    forest.nodes.push_back(
        {value, static_cast<uint16_t>(feature | (defaultLeft ? GbtNode::kDefaultLeft : 0)), 0});
    stack.push_back({r, static_cast<int64_t>(out)});
    stack.push_back({l, -1});
  }
  return std::nullopt;
}

// Reads the feature names at `at` into the forest.
std::optional<Error> readFeatureNames(Values& values, size_t at, GbtForest& forest) {
  if (!values.is(at, Kind::kArray)) return invalid("feature_names is missing or empty (inputs are bound by name)");
  // Names are kept up to the first item that is none (the first fault in
  // order may still be a repeat before it), and up to the most a model has.
  bool allNames = true;
  const size_t count = forEachItem(values.text(), at, [&](size_t offset, size_t) {
    if (!allNames || forest.feature_names.size() == kMaxGbtFeatures) return;
    const std::optional<std::string_view> name = values.string(offset);
    if (!name || name->empty())
      allNames = false;
    else
      forest.feature_names.emplace_back(*name);
  });
  if (count == 0) return invalid("feature_names is missing or empty (inputs are bound by name)");
  if (count > kMaxGbtFeatures)
    return unsupported(std::to_string(count) + " features, more than " + std::to_string(kMaxGbtFeatures));
  if (const std::string* repeated = firstRepeatedName(forest.feature_names))
    return invalid("feature name \"" + *repeated + "\" appears twice");
  if (!allNames) return invalid("a feature name is not a non-empty string");
  return std::nullopt;
}

}  // namespace

Result<GbtForest> parseXGBoostJson(std::string_view text) {
  if (text.size() > kMaxModelSourceBytes)
    return invalid("the source has " + std::to_string(text.size()) + " bytes, more than the " +
                   std::to_string(kMaxModelSourceBytes) + " a source may have");
  std::array<size_t, kDocumentFieldCount> at;
  at.fill(kAbsent);
  json::Reader document(text);
  if (!locate(document, kDocumentFields, at) || !document.finish())
    return invalid("not JSON (" + document.error() + ")");
  Values values(text);
  if (!values.is(at[kLearner], Kind::kObject)) return invalid("no \"learner\" object");

  GbtForest forest;

  const std::optional<std::string_view> boosterName = values.string(at[kBoosterName]);
  if (!boosterName) return invalid("no gradient_booster.name");
  if (*boosterName != "gbtree")
    return unsupported("booster \"" + std::string(*boosterName) + "\" (only \"gbtree\" is evaluated)");

  const std::optional<std::string_view> objectiveName = values.string(at[kObjectiveName]);
  if (!objectiveName) return invalid("no objective.name");
  if (*objectiveName == "binary:logistic")
    forest.objective = GbtObjective::kBinaryLogistic;
  else if (*objectiveName == "reg:logistic")
    forest.objective = GbtObjective::kRegLogistic;
  else
    return unsupported("objective \"" + std::string(*objectiveName) +
                       "\" (only \"binary:logistic\" and \"reg:logistic\" are evaluated)");

  if (!values.is(at[kParams], Kind::kObject)) return invalid("no learner_model_param");
  const std::optional<std::string_view> baseScore = values.scalar(at[kBaseScore]);
  if (!baseScore || !toFloat(*baseScore, forest.base_score))
    return invalid("learner_model_param.base_score is not a number");
  if (!(forest.base_score > 0.0f && forest.base_score < 1.0f))
    return invalid("base_score " + std::string(*baseScore) + " is not a probability strictly between 0 and 1");
  int64_t value;
  if (at[kNumClass] != kAbsent) {
    const std::optional<std::string_view> numClass = values.scalar(at[kNumClass]);
    if (!numClass) return invalid("learner_model_param.num_class is not a number");
    const std::string shown(*numClass);
    if (!values.toInt64(at[kNumClass], value) || (value != 0 && value != 1))
      return unsupported("more than one class (num_class " + shown + ")");
  }
  if (at[kNumTarget] != kAbsent && (!values.toInt64(at[kNumTarget], value) || value != 1))
    return unsupported("more than one target");

  if (auto error = readFeatureNames(values, at[kFeatureNames], forest)) return *error;
  if (at[kNumFeature] != kAbsent &&
      (!values.toInt64(at[kNumFeature], value) || value != static_cast<int64_t>(forest.feature_names.size())))
    return invalid("num_feature does not match the " + std::to_string(forest.feature_names.size()) +
                   " feature names");
  if (values.is(at[kFeatureTypes], Kind::kArray)) {
    bool categorical = false;
    forEachItem(text, at[kFeatureTypes], [&](size_t offset, size_t) {
      const std::optional<std::string_view> type = values.string(offset);
      categorical |= type && *type == "c";
    });
    if (categorical) return unsupported("categorical features");
  }

  if (!values.is(at[kTrees], Kind::kArray)) return invalid("no gradient_booster.model.trees array");
  // Each tree is read where it stands; after the first fault the rest are
  // only counted, since tree_info's faults are reported first.
  std::optional<Error> treeError;
  TreeArrays arrays;
  const size_t treeCount = forEachItem(text, at[kTrees], [&](size_t offset, size_t t) {
    if (treeError) return;
    std::array<size_t, kTreeFieldCount> fields;
    fields.fill(kAbsent);
    json::Reader tree(text, offset);
    locate(tree, kTreeFields, fields);  // succeeds: the whole text was checked above
    treeError = appendTree(values, fields, t, forest.feature_names.size(), arrays, forest);
  });
  if (at[kTreeInfo] != kAbsent) {
    auto notOnePerTree = [] { return invalid("tree_info does not have one entry per tree"); };
    if (!values.is(at[kTreeInfo], Kind::kArray)) return notOnePerTree();
    bool oneGroup = true;
    const size_t groups = forEachItem(text, at[kTreeInfo], [&](size_t offset, size_t) {
      oneGroup &= values.toInt64(offset, value) && value == 0;
    });
    if (groups != treeCount) return notOnePerTree();
    if (!oneGroup) return unsupported("trees of more than one output group");
  }
  if (treeError) return *treeError;
  if (std::optional<std::string> fault = validate(forest)) return invalid(*fault);
  return forest;
}

}  // namespace platform::ml
