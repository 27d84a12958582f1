#include "platform/object/object.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace platform::object {
namespace {

// FNV-1a: cheap for the short keys the dictionaries hold.
uint64_t hashKey(std::string_view key) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
  return h;
}

template <class T>
std::string shortest(T value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Shortest digits that read back to the value, written like %g: plain
  // notation for decimal exponents from -5 to 16, scientific beyond.
  char buffer[512];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, end - buffer);
  const int exponent = std::atoi(scientific.data() + scientific.find('e') + 1);
  if (exponent < -5 || exponent > 16) return std::string(scientific);
  auto [plainEnd, plainEc] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, plainEnd);
}

// Truncation toward zero that saturates instead of overflowing.
int64_t toInt64(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

}  // namespace

Number::Number(bool value) : Object(kType), kind_(Kind::kBool) { value_.i = value ? 1 : 0; }
Number::Number(int64_t value) : Object(kType), kind_(Kind::kInt64) { value_.i = value; }
Number::Number(float value) : Object(kType), kind_(Kind::kFloat) { value_.f = value; }
Number::Number(double value) : Object(kType), kind_(Kind::kDouble) { value_.d = value; }

std::shared_ptr<const Number> Number::makeFloat(float value) {
  static const auto zero = std::make_shared<const Number>(0.0f);
  static const auto one = std::make_shared<const Number>(1.0f);
  static const auto farAway = std::make_shared<const Number>(-100000.0f);
  if (value == 0.0f && !std::signbit(value)) return zero;
  if (value == 1.0f) return one;
  if (value == -100000.0f) return farAway;
  return std::make_shared<const Number>(value);
}

double Number::doubleValue() const {
  switch (kind_) {
    case Kind::kBool:
    case Kind::kInt64: return static_cast<double>(value_.i);
    case Kind::kFloat: return value_.f;
    case Kind::kDouble: return value_.d;
  }
  return 0;
}

float Number::floatValue() const { return kind_ == Kind::kFloat ? value_.f : toFloat(doubleValue()); }

int64_t Number::int64Value() const {
  switch (kind_) {
    case Kind::kBool:
    case Kind::kInt64: return value_.i;
    case Kind::kFloat: return toInt64(value_.f);
    case Kind::kDouble: return toInt64(value_.d);
  }
  return 0;
}

int32_t Number::intValue() const {
  int64_t v = int64Value();
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

bool Number::boolValue() const {
  switch (kind_) {
    case Kind::kBool:
    case Kind::kInt64: return value_.i != 0;
    case Kind::kFloat: return value_.f != 0;
    case Kind::kDouble: return value_.d != 0;
  }
  return false;
}

std::string Number::description() const {
  switch (kind_) {
    case Kind::kBool:
    case Kind::kInt64: return std::to_string(value_.i);
    case Kind::kFloat: return shortest(value_.f);
    case Kind::kDouble: return shortest(value_.d);
  }
  return {};
}

KeyTable::KeyTable(std::vector<std::string> keys) : keys_(std::move(keys)) {
  index_.reserve(keys_.size());
  for (size_t slot = 0; slot < keys_.size(); ++slot) {
    if (slotOf(keys_[slot]) >= 0) throw std::invalid_argument("KeyTable: duplicate key " + keys_[slot]);
    uint64_t h = hashKey(keys_[slot]);
    index_.insert(std::upper_bound(index_.begin(), index_.end(), std::make_pair(h, INT32_MAX)),
                  {h, static_cast<int32_t>(slot)});
  }
}

int32_t KeyTable::slotOf(std::string_view key) const {
  uint64_t h = hashKey(key);
  auto it = std::lower_bound(index_.begin(), index_.end(), std::make_pair(h, INT32_MIN));
  for (; it != index_.end() && it->first == h; ++it)
    if (keys_[it->second] == key) return it->second;
  return -1;
}

Dictionary::Dictionary(std::shared_ptr<const KeyTable> table)
    : Object(kType), table_(std::move(table)), slots_(table_ ? table_->size() : 0) {}

ObjectPtr Dictionary::get(std::string_view key) const {
  if (table_) {
    int32_t slot = table_->slotOf(key);
    if (slot >= 0) return slots_[slot];
  }
  for (const auto& [k, v] : extra_)
    if (k == key) return v;
  return nullptr;
}

void Dictionary::setSlot(size_t slot, ObjectPtr value) {
  table_count_ += (value != nullptr) - (slots_[slot] != nullptr);
  slots_[slot] = std::move(value);
}

void Dictionary::set(std::string_view key, ObjectPtr value) {
  if (table_) {
    int32_t slot = table_->slotOf(key);
    if (slot >= 0) return setSlot(slot, std::move(value));
  }
  auto it = std::find_if(extra_.begin(), extra_.end(), [&](const auto& e) { return e.first == key; });
  if (it == extra_.end()) {
    if (value) extra_.emplace_back(std::string(key), std::move(value));
  } else if (value) {
    it->second = std::move(value);
  } else {
    extra_.erase(it);
  }
}

std::string Dictionary::description() const {
  std::string text = "{";
  forEach([&](std::string_view key, const ObjectPtr& value) {
    text += key;
    text += " = ";
    text += value->description();
    text += "; ";
  });
  if (text.size() > 1) text.pop_back();
  text += "}";
  return text;
}

}  // namespace platform::object
