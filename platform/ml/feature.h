// Feature values and feature providers of the model runtime.
//
//   object::Dictionary features;                       // name -> boxed number
//   features.set("distance", object::Number::make(1200.0));
//   auto provider = ml::DictionaryFeatureProvider::make(features);  // reads `features` in place
//   if (!provider.ok()) log(provider.error().localizedDescription());
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/ml/small_vector.h"
#include "platform/object/object.h"

namespace platform::ml {

// Why a runtime call failed. The set is closed.
enum class ErrorCode {
  kFeatureType,       // a feature value of the wrong type (a dictionary value that is not a number)
  kMissingInput,      // the model declares an input that the provider does not give
  kIo,                // a file could not be read or written
  kInvalidModel,      // a model file that is malformed, truncated or corrupted
  kUnsupportedModel,  // a well-formed model of a kind the runtime does not evaluate
  kInvalidArgument,   // a call made with an argument it cannot use
  kOutOfMemory,       // the memory a call needed could not be allocated
  kNoResult,          // a batch prediction that gave no result for an input
};

class Error {
 public:
  Error(ErrorCode code, std::string description, int systemError = 0)
      : code_(code), description_(std::move(description)), systemError_(systemError) {}
  ErrorCode code() const { return code_; }
  // One sentence, fit to be shown or logged.
  const std::string& localizedDescription() const { return description_; }
  // For kIo, the system's error number when the system gave one (ENOENT,
  // EACCES, ...), else 0: a caller can name the reason in words of its own.
  int systemError() const { return systemError_; }

 private:
  ErrorCode code_;
  std::string description_;
  int systemError_;
};

// A value or an error.
template <class T>
class Result {
 public:
  Result(T&& value) : state_(std::move(value)) {}        // NOLINT: implicit by design
  Result(const T& value) : state_(value) {}              // NOLINT
  Result(Error error) : state_(std::move(error)) {}      // NOLINT
  bool ok() const { return state_.index() == 0; }
  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const Error& error() const& { return std::get<1>(state_); }
  Error&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

enum class FeatureType : uint8_t { kInt64, kDouble, kDictionary };

// A class-label-to-value dictionary (for instance class probabilities): a flat
// list in ascending key order that holds two entries without allocating.
// Reads like a std::map<int64_t, double>; inserting a key that is present
// keeps the value it has.
class Int64DoubleDictionary {
 public:
  using value_type = std::pair<int64_t, double>;
  using const_iterator = const value_type*;

  Int64DoubleDictionary() = default;
  Int64DoubleDictionary(std::initializer_list<value_type> entries) {
    for (const value_type& entry : entries) emplace(entry.first, entry.second);
  }

  // False (and no change) when the key is present.
  bool emplace(int64_t key, double value);
  const_iterator find(int64_t key) const;
  bool contains(int64_t key) const { return find(key) != end(); }
  // Throws std::out_of_range for a missing key.
  const double& at(int64_t key) const;

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  friend bool operator==(const Int64DoubleDictionary& a, const Int64DoubleDictionary& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  // The first entry whose key is not below `key`.
  const_iterator lowerBound(int64_t key) const;

  SmallVector<value_type, 2> entries_;
};

class FeatureValue {
 public:
  static FeatureValue fromDouble(double value) { return FeatureValue(FeatureType::kDouble, value, 0); }
  static FeatureValue fromInt64(int64_t value) { return FeatureValue(FeatureType::kInt64, 0, value); }
  static FeatureValue fromDictionary(Int64DoubleDictionary value);

  FeatureType type() const { return type_; }
  // A double value, or an int64 converted to double; NaN for a dictionary.
  double doubleValue() const;
  // An int64 value; 0 for other types.
  int64_t int64Value() const { return type_ == FeatureType::kInt64 ? int_ : 0; }
  // The dictionary of a dictionary value; an empty one for other types. Held
  // by the value: valid while this FeatureValue is.
  const Int64DoubleDictionary& dictionaryValue() const { return dictionary_; }

 private:
  FeatureValue(FeatureType type, double d, int64_t i) : type_(type), double_(d), int_(i) {}
  FeatureType type_;
  double double_;
  int64_t int_;
  Int64DoubleDictionary dictionary_;
};

// A provider's numbers by slot of a key table, as a Dictionary keeps them:
// floats[slot] is the float (NumberValue::floatValue) of the slot's number.
// Both are given, or neither; only where every slot holds a number.
struct FeatureSlots {
  const std::shared_ptr<const object::KeyTable>* table = nullptr;
  const float* floats = nullptr;
};

// Gives feature values by name.
class FeatureProvider {
 public:
  virtual ~FeatureProvider() = default;
  virtual std::vector<std::string> featureNames() const = 0;
  // Empty for a name the provider does not have.
  virtual std::optional<FeatureValue> featureValueForName(std::string_view name) const = 0;
  // Providers that store numbers by key-table slot expose them here, so a
  // model that bound its inputs to that table reads them without name lookups.
  virtual FeatureSlots slots() const { return {}; }
};

// A provider over a dictionary of names to numbers, read in place. Every
// number becomes a double value (an integer stays an int64 value).
//
// The provider keeps a pointer to the dictionary, not a copy: it must not
// outlive the dictionary, and the dictionary must not change while the
// provider is in use (make() checked its values once). Its reads box nothing,
// so several threads may read one provider, or one dictionary, at once. Where
// every key-table slot holds a number it gives the dictionary's own floats
// (Dictionary::slotFloats) as its slots.
class DictionaryFeatureProvider final : public FeatureProvider {
 public:
  // Fails with kFeatureType on a value that is not a number.
  static Result<DictionaryFeatureProvider> make(const object::Dictionary& dictionary);

  std::vector<std::string> featureNames() const override;
  std::optional<FeatureValue> featureValueForName(std::string_view name) const override;
  FeatureSlots slots() const override {
    if (!dictionary_->slotsAllNumbers()) return {};
    return {&dictionary_->keyTable(), dictionary_->slotFloats().data()};
  }

 private:
  explicit DictionaryFeatureProvider(const object::Dictionary& dictionary) : dictionary_(&dictionary) {}

  const object::Dictionary* dictionary_;
};

// A small provider that owns its named values; prediction outputs are these.
// Two values fit in place, and the runtime's own output names ("target",
// "classProbability") are held as static strings, so an output allocates
// nothing. A classifier's outputs are kept as three numbers: featureValueForName
// makes their values when it is asked, dictionaryEntry reads a class's
// probability without making the dictionary.
class FeatureSet final : public FeatureProvider {
 public:
  FeatureSet() = default;
  // A binary classifier's outputs: "target" and "classProbability"
  // ({0: classZero, 1: classOne}), in that order.
  static FeatureSet classifierOutput(int64_t target, double classZero, double classOne);
  // Sets or replaces the value of a name.
  void set(std::string_view name, FeatureValue value);
  std::vector<std::string> featureNames() const override;
  std::optional<FeatureValue> featureValueForName(std::string_view name) const override;
  // The entry for `key` of the dictionary value of `name` (for instance a
  // class's probability in "classProbability"); empty when the set has no
  // such value, the value is no dictionary, or it has no entry for `key`.
  std::optional<double> dictionaryEntry(std::string_view name, int64_t key) const;

 private:
  struct Classifier {
    // Output 0 ("target") or 1 ("classProbability").
    FeatureValue output(size_t index) const;

    int64_t target;
    double class_zero;
    double class_one;
  };
  // The classifier's outputs as entries, before a set() changes them.
  void expandClassifier();

  struct Entry {
    Entry(std::string_view fixed, std::string owned, FeatureValue&& value)
        : fixed(fixed), owned(std::move(owned)), value(std::move(value)) {}
    std::string_view name() const { return fixed.empty() ? std::string_view(owned) : fixed; }

    std::string_view fixed;  // one of the output names, or empty
    std::string owned;       // any other name
    FeatureValue value;
  };
  std::optional<Classifier> classifier_;  // the outputs, while values_ is empty
  SmallVector<Entry, 2> values_;
};

}  // namespace platform::ml
