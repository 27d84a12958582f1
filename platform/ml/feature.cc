/*
 * Stores and looks up the numbers that go into and come out of a model, by name.
 * Int64DoubleDictionary keeps its entries in ascending key order as they are inserted, so its
 * lookups can be binary searches. DictionaryFeatureProvider checks a caller's dictionary once in
 * make() and afterwards reads it through a pointer. FeatureSet has two forms: three plain numbers
 * for a classifier's outputs, or a list of named entries. The first set() turns the former into
 * the latter, and the read methods look at the classifier form first.
 */
#include "platform/ml/feature.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <span>
#include <stdexcept>

namespace platform::ml {
namespace {

// A number as a feature value: an integer stays one, anything else is a double.
FeatureValue numberValue(const object::NumberValue& number) {
  // Other kinds, a bool among them, take the double path: true becomes 1.0.
  if (number.kind() == object::NumberValue::Kind::kInt64) return FeatureValue::fromInt64(number.int64Value());
  return FeatureValue::fromDouble(number.doubleValue());
}

Error notANumber(std::string_view key) {
  return Error(ErrorCode::kFeatureType,
               "The value of feature \"" + std::string(key) + "\" is not a number.");
}

}  // namespace

// The binary search relies on the ascending order that emplace() keeps. The result is end() when
// every key is below `key`, so callers test for that before reading it.
Int64DoubleDictionary::const_iterator Int64DoubleDictionary::lowerBound(int64_t key) const {
  return std::lower_bound(begin(), end(), key, [](const value_type& entry, int64_t k) { return entry.first < k; });
}

bool Int64DoubleDictionary::emplace(int64_t key, double value) {
  // empty() comes first because an empty list has no last entry to compare with. A key above the
  // last one is appended without a search.
  if (empty() || entries_.end()[-1].first < key) {  // keys given in order
    entries_.push_back({key, value});
    return true;
  }
  const_iterator place = lowerBound(key);
  if (place != end() && place->first == key) return false;
  // The position is kept as an index because push_back may move the entries to other memory, which
  // would leave `place` dangling.
  const size_t index = static_cast<size_t>(place - begin());
  entries_.push_back({key, value});
  // Brings the appended entry down to its place. With keys 1, 3 and a new 2, index is 1, the list
  // becomes 1, 3, 2 and the rotation gives 1, 2, 3.
  std::rotate(entries_.begin() + index, entries_.end() - 1, entries_.end());
  return true;
}

Int64DoubleDictionary::const_iterator Int64DoubleDictionary::find(int64_t key) const {
  const_iterator place = lowerBound(key);
  return place != end() && place->first == key ? place : end();
}

const double& Int64DoubleDictionary::at(int64_t key) const {
  const_iterator entry = find(key);
  if (entry == end()) throw std::out_of_range("Int64DoubleDictionary::at: no entry for " + std::to_string(key));
  return entry->second;
}

FeatureValue FeatureValue::fromDictionary(Int64DoubleDictionary value) {
  FeatureValue result(FeatureType::kDictionary, 0, 0);
  result.dictionary_ = std::move(value);
  return result;
}

double FeatureValue::doubleValue() const {
  switch (type_) {
    case FeatureType::kDouble: return double_;
    // Integers beyond 2^53 in magnitude may be rounded here; int64Value() gives them exactly.
    case FeatureType::kInt64: return static_cast<double>(int_);
    case FeatureType::kDictionary: break;
  }
  return std::nan("");
}

Result<DictionaryFeatureProvider> DictionaryFeatureProvider::make(const object::Dictionary& dictionary) {
  using Slot = object::Dictionary::Slot;
  // Only a slot that holds an object can fail, so the scan is skipped when there are none. Empty
  // slots are accepted.
  if (dictionary.objectSlots() != 0) {
    const std::span<const Slot> slots = dictionary.slotValues();
    for (size_t slot = 0; slot < slots.size(); ++slot)
      if (slots[slot].holds == Slot::Holds::kObject) return notANumber(dictionary.keyTable()->key(slot));
  }
  std::optional<Error> failure;
  dictionary.forEachExtra([&](std::string_view key, const object::ObjectPtr& value) {
    // The callback has no way to end the walk, so later values are passed over once a failure is
    // set, and the first one is reported.
    if (!failure && object::as<object::Number>(value) == nullptr) failure = notANumber(key);
  });
  if (failure) return std::move(*failure);
  return DictionaryFeatureProvider(dictionary);
}

// Names come in key-table order, without the slots that hold no number, followed by the keys
// outside the table.
std::vector<std::string> DictionaryFeatureProvider::featureNames() const {
  std::vector<std::string> names;
  const std::span<const object::Dictionary::Slot> slots = dictionary_->slotValues();
  for (size_t slot = 0; slot < slots.size(); ++slot)
    if (slots[slot].holds == object::Dictionary::Slot::Holds::kNumber)
      names.push_back(dictionary_->keyTable()->key(slot));
  dictionary_->forEachExtra([&](std::string_view key, const object::ObjectPtr&) { names.emplace_back(key); });
  return names;
}

std::optional<FeatureValue> DictionaryFeatureProvider::featureValueForName(std::string_view name) const {
  const object::NumberValue* number = dictionary_->getNumber(name);
  if (number == nullptr) return std::nullopt;
  return numberValue(*number);
}

namespace {
// The order is shared with Classifier::output(): index 0 is the target, index 1 the dictionary.
// Entries keep views of these strings, which stay valid because the array is static.
constexpr std::string_view kOutputNames[] = {"target", "classProbability"};
}  // namespace

FeatureSet FeatureSet::classifierOutput(int64_t target, double classZero, double classOne) {
  FeatureSet output;
  output.classifier_ = Classifier{target, classZero, classOne};
  return output;
}

FeatureValue FeatureSet::Classifier::output(size_t index) const {
  if (index == 0) return FeatureValue::fromInt64(target);
  return FeatureValue::fromDictionary({{0, class_zero}, {1, class_one}});
}

void FeatureSet::expandClassifier() {
  // Copied before the reset, which destroys the stored classifier that the loop still needs.
  const Classifier c = *classifier_;
  classifier_.reset();
  for (size_t i = 0; i < std::size(kOutputNames); ++i)
    values_.emplace_back(kOutputNames[i], std::string(), c.output(i));
}

void FeatureSet::set(std::string_view name, FeatureValue value) {
  // Needed even for an unrelated name: while classifier_ is set the read methods ignore values_,
  // so an entry added beside it would not be found.
  if (classifier_) expandClassifier();
  for (Entry& entry : values_)
    if (entry.name() == name) {
      entry.value = std::move(value);
      return;
    }
  // An output name is stored as a view of the static string. Any other name is copied, since the
  // caller's characters may not outlive the call.
  const auto* fixed = std::find(std::begin(kOutputNames), std::end(kOutputNames), name);
  if (fixed != std::end(kOutputNames))
    values_.emplace_back(*fixed, std::string(), std::move(value));
  else
    values_.emplace_back(std::string_view(), std::string(name), std::move(value));
}

std::vector<std::string> FeatureSet::featureNames() const {
  if (classifier_) return {std::string(kOutputNames[0]), std::string(kOutputNames[1])};
  std::vector<std::string> names;
  for (const Entry& entry : values_) names.emplace_back(entry.name());
  return names;
}

std::optional<FeatureValue> FeatureSet::featureValueForName(std::string_view name) const {
  if (classifier_) {
    for (size_t i = 0; i < std::size(kOutputNames); ++i)
      if (name == kOutputNames[i]) return classifier_->output(i);
    return std::nullopt;
  }
  for (const Entry& entry : values_)
    if (entry.name() == name) return entry.value;
  return std::nullopt;
}

// Reads one number without building or copying a dictionary, in both forms of the set.
std::optional<double> FeatureSet::dictionaryEntry(std::string_view name, int64_t key) const {
  if (classifier_) {
    if (name != kOutputNames[1]) return std::nullopt;
    if (key == 0) return classifier_->class_zero;
    if (key == 1) return classifier_->class_one;
    return std::nullopt;
  }
  for (const Entry& entry : values_) {
    if (entry.name() != name) continue;
    // set() keeps names unique, so the first match decides and no later entry needs a look.
    if (entry.value.type() != FeatureType::kDictionary) return std::nullopt;
    const Int64DoubleDictionary& dictionary = entry.value.dictionaryValue();
    const auto found = dictionary.find(key);
    if (found == dictionary.end()) return std::nullopt;
    return found->second;
  }
  return std::nullopt;
}

}  // namespace platform::ml
