#include "platform/ml/feature.h"

#include <algorithm>
#include <cmath>

namespace platform::ml {
namespace {

const Int64DoubleDictionary& emptyDictionary() {
  static const Int64DoubleDictionary empty;
  return empty;
}

// A boxed number as a feature value; empty for anything that is not a number.
std::optional<FeatureValue> numberValue(const object::ObjectPtr& value) {
  const auto* number = object::as<object::Number>(value);
  if (number == nullptr) return std::nullopt;
  if (number->kind() == object::Number::Kind::kInt64) return FeatureValue::fromInt64(number->int64Value());
  return FeatureValue::fromDouble(number->doubleValue());
}

Error notANumber(std::string_view key) {
  return Error(ErrorCode::kFeatureType,
               "The value of feature \"" + std::string(key) + "\" is not a number.");
}

}  // namespace

FeatureValue FeatureValue::fromDictionary(Int64DoubleDictionary value) {
  FeatureValue result(FeatureType::kDictionary, 0, 0);
  result.dictionary_ = std::make_shared<const Int64DoubleDictionary>(std::move(value));
  return result;
}

double FeatureValue::doubleValue() const {
  switch (type_) {
    case FeatureType::kDouble: return double_;
    case FeatureType::kInt64: return static_cast<double>(int_);
    case FeatureType::kDictionary: break;
  }
  return std::nan("");
}

const Int64DoubleDictionary& FeatureValue::dictionaryValue() const {
  return dictionary_ ? *dictionary_ : emptyDictionary();
}

Result<DictionaryFeatureProvider> DictionaryFeatureProvider::make(const object::Dictionary& dictionary) {
  DictionaryFeatureProvider provider;
  provider.table_ = dictionary.keyTable();
  if (provider.table_) {
    provider.slot_values_.resize(provider.table_->size());
    for (size_t slot = 0; slot < provider.table_->size(); ++slot) {
      const object::ObjectPtr& value = dictionary.slot(slot);
      if (!value) continue;
      const auto* number = object::as<object::Number>(value);
      if (number == nullptr) return notANumber(provider.table_->key(slot));
      SlotNumber& out = provider.slot_values_[slot];
      out.number = number->doubleValue();
      if (number->kind() == object::Number::Kind::kInt64) {
        out.kind = SlotNumber::Kind::kInt64;
        out.integer = number->int64Value();
      } else {
        out.kind = SlotNumber::Kind::kDouble;
      }
    }
  }
  std::optional<Error> failure;
  dictionary.forEachExtra([&](std::string_view key, const object::ObjectPtr& value) {
    if (failure) return;
    auto converted = numberValue(value);
    if (!converted) {
      failure = notANumber(key);
      return;
    }
    provider.extra_.emplace_back(std::string(key), *converted);
  });
  if (failure) return *failure;
  return provider;
}

std::vector<std::string> DictionaryFeatureProvider::featureNames() const {
  std::vector<std::string> names;
  for (size_t slot = 0; slot < slot_values_.size(); ++slot)
    if (slot_values_[slot].kind != SlotNumber::Kind::kAbsent) names.push_back(table_->key(slot));
  for (const auto& [name, value] : extra_) names.push_back(name);
  return names;
}

std::optional<FeatureValue> DictionaryFeatureProvider::featureValueForName(std::string_view name) const {
  if (table_) {
    int32_t slot = table_->slotOf(name);
    if (slot >= 0) {
      const SlotNumber& n = slot_values_[slot];
      switch (n.kind) {
        case SlotNumber::Kind::kAbsent: return std::nullopt;
        case SlotNumber::Kind::kDouble: return FeatureValue::fromDouble(n.number);
        case SlotNumber::Kind::kInt64: return FeatureValue::fromInt64(n.integer);
      }
    }
  }
  for (const auto& [key, value] : extra_)
    if (key == name) return value;
  return std::nullopt;
}

void FeatureSet::set(std::string name, FeatureValue value) {
  for (auto& [key, existing] : values_)
    if (key == name) {
      existing = std::move(value);
      return;
    }
  values_.emplace_back(std::move(name), std::move(value));
}

std::vector<std::string> FeatureSet::featureNames() const {
  std::vector<std::string> names;
  for (const auto& [name, value] : values_) names.push_back(name);
  return names;
}

std::optional<FeatureValue> FeatureSet::featureValueForName(std::string_view name) const {
  for (const auto& [key, value] : values_)
    if (key == name) return value;
  return std::nullopt;
}

}  // namespace platform::ml
