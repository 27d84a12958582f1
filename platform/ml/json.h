// A small JSON reader for model sources: a document tree with numbers kept as
// their text, so each reader converts them at the precision it needs.
//
// Limits: nesting deeper than kMaxJsonDepth is refused, as is anything that
// is not strict JSON (RFC 8259). Errors name the byte offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::ml::json {

inline constexpr int kMaxJsonDepth = 64;

class Value {
 public:
  enum class Kind : uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };

  Kind kind() const { return kind_; }
  bool isNumber() const { return kind_ == Kind::kNumber; }
  bool isString() const { return kind_ == Kind::kString; }
  bool isArray() const { return kind_ == Kind::kArray; }
  bool isObject() const { return kind_ == Kind::kObject; }
  bool isBool() const { return kind_ == Kind::kBool; }

  bool boolValue() const { return bool_; }
  // The number's text (kNumber) or the decoded string (kString).
  const std::string& text() const { return text_; }
  const std::vector<Value>& items() const { return items_; }
  const std::vector<std::pair<std::string, Value>>& members() const { return members_; }
  // The member of that name (the last one when repeated), or nullptr.
  const Value* find(std::string_view name) const;

 private:
  friend class Parser;
  Kind kind_ = Kind::kNull;
  bool bool_ = false;
  std::string text_;
  std::vector<Value> items_;
  std::vector<std::pair<std::string, Value>> members_;
};

struct ParseResult {
  std::optional<Value> value;
  std::string error;  // set when value is empty
};

ParseResult parse(std::string_view text);

}  // namespace platform::ml::json
