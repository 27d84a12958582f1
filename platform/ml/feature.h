// Feature values and feature providers of the model runtime.
//
//   object::Dictionary features;                       // name -> boxed number
//   features.set("distance", object::Number::make(1200.0));
//   auto provider = ml::DictionaryFeatureProvider::make(features);
//   if (!provider.ok()) log(provider.error().localizedDescription());
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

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
};

class Error {
 public:
  Error(ErrorCode code, std::string description) : code_(code), description_(std::move(description)) {}
  ErrorCode code() const { return code_; }
  // One sentence, fit to be shown or logged.
  const std::string& localizedDescription() const { return description_; }

 private:
  ErrorCode code_;
  std::string description_;
};

// A value or an error.
template <class T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}          // NOLINT: implicit by design
  Result(Error error) : state_(std::move(error)) {}      // NOLINT
  bool ok() const { return state_.index() == 0; }
  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

enum class FeatureType : uint8_t { kInt64, kDouble, kDictionary };

// A class-label-to-value dictionary (for instance class probabilities).
using Int64DoubleDictionary = std::map<int64_t, double>;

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
  // The dictionary of a dictionary value; an empty one for other types.
  const Int64DoubleDictionary& dictionaryValue() const;

 private:
  FeatureValue(FeatureType type, double d, int64_t i) : type_(type), double_(d), int_(i) {}
  FeatureType type_;
  double double_;
  int64_t int_;
  std::shared_ptr<const Int64DoubleDictionary> dictionary_;
};

// A number stored by key-table slot (see object::KeyTable).
struct SlotNumber {
  enum class Kind : uint8_t { kAbsent, kDouble, kInt64 };
  Kind kind = Kind::kAbsent;
  double number = 0;    // the value as a double (an int64 converted)
  int64_t integer = 0;  // the value of a kInt64
};

// Values stored by slot of a key table; values[slot] is kAbsent where the
// provider has no value for that key.
struct FeatureSlots {
  const std::shared_ptr<const object::KeyTable>* table = nullptr;
  const SlotNumber* values = nullptr;
};

// Gives feature values by name.
class FeatureProvider {
 public:
  virtual ~FeatureProvider() = default;
  virtual std::vector<std::string> featureNames() const = 0;
  // Empty for a name the provider does not have.
  virtual std::optional<FeatureValue> featureValueForName(std::string_view name) const = 0;
  // Providers that store values by key-table slot expose them here, so a model
  // that bound its inputs to that table reads them without name lookups.
  virtual FeatureSlots slots() const { return {}; }
};

// A provider over a dictionary of names to boxed numbers. Every number becomes a
// double value (an integer stays an int64 value).
class DictionaryFeatureProvider final : public FeatureProvider {
 public:
  // Fails with kFeatureType on a value that is not a number.
  static Result<DictionaryFeatureProvider> make(const object::Dictionary& dictionary);

  std::vector<std::string> featureNames() const override;
  std::optional<FeatureValue> featureValueForName(std::string_view name) const override;
  FeatureSlots slots() const override { return {&table_, slot_values_.data()}; }

 private:
  DictionaryFeatureProvider() = default;
  std::shared_ptr<const object::KeyTable> table_;
  std::vector<SlotNumber> slot_values_;
  std::vector<std::pair<std::string, FeatureValue>> extra_;
};

// A small provider that owns its named values; prediction outputs are these.
class FeatureSet final : public FeatureProvider {
 public:
  FeatureSet() = default;
  void set(std::string name, FeatureValue value);
  std::vector<std::string> featureNames() const override;
  std::optional<FeatureValue> featureValueForName(std::string_view name) const override;

 private:
  std::vector<std::pair<std::string, FeatureValue>> values_;
};

}  // namespace platform::ml
