// A strict JSON reader (RFC 8259) for model sources. A Reader walks the text
// in place, one value after another: its caller keeps only what it needs (a
// few values, or the byte offsets of values it reads later with a Reader
// started there), so reading a document takes no memory in proportion to the
// document. parse() builds a whole document tree with the same reader, for
// tools and tests; the model source reader never does.
//
//   json::Reader in(text);
//   bool ok = in.readObject([&](std::string_view name) {
//     if (name != "version") return in.skip();
//     std::string_view number;
//     return in.readNumber(number);
//   }) && in.finish();
//   if (!ok) log(in.error());   // "expected ':' at byte 12"
//
// Limits: nesting deeper than kMaxJsonDepth is refused, as is anything that
// is not strict JSON, strings that are not well-formed UTF-8 included. Errors
// say what was expected and name the byte offset.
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

enum class Kind : uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };

class Reader {
 public:
  // Reads the value that begins at byte `position` of `text` (whitespace
  // before it is skipped). Nesting is counted from there.
  explicit Reader(std::string_view text, size_t position = 0) : text_(text), pos_(position) {}

  // The kind of the next value, from its first byte; a byte that begins no
  // other kind is taken for a number (whose read then fails). Fails only at
  // the end of the text.
  bool peek(Kind& kind);

  // Reads an object, calling `member(name)` for each member with the reader
  // at the first byte of the member's value. `member` must read or skip
  // exactly that value and return whether it succeeded; `name` (decoded) is
  // valid during the call only.
  template <class Member>
  bool readObject(Member&& member);
  // Reads an array, calling `item()` for each item as readObject does.
  template <class Item>
  bool readArray(Item&& item);

  // A number, as written.
  bool readNumber(std::string_view& text);
  // A string, decoded: a view of the text when it holds no escape, else of
  // `scratch`, which it overwrites.
  bool readString(std::string_view& text, std::string& scratch);
  bool readBool(bool& value);
  bool readNull();
  // One value of any kind, checked as thoroughly as the reads above.
  bool skip();
  // Ends the document: nothing but whitespace may follow the value read.
  bool finish();

  size_t position() const { return pos_; }
  // The first failure: what was wrong and the byte it was found at.
  const std::string& error() const { return error_; }

 private:
  bool failed(std::string_view what);
  void skipSpace() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }
  bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  // Consumes the opening bracket of a container one level deeper.
  bool enter();
  // The elements of a container, each read by `element`, up to `close`.
  template <class Element>
  bool readElements(char close, std::string_view expected, Element&& element);
  bool literal(std::string_view word);
  // Reads a string; `out` == nullptr only checks it.
  bool scanString(std::string_view* out, std::string* scratch);
  // Moves past the bytes of a string that stand for themselves, up to the
  // closing quote, a backslash, a control character or the end of the text;
  // fails at the first byte of a sequence that is not well-formed UTF-8.
  bool skipUnescaped();
  bool hex4(uint32_t& out);

  std::string_view text_;
  size_t pos_;
  int depth_ = 0;
  std::string error_;
};

template <class Element>
bool Reader::readElements(char close, std::string_view expected, Element&& element) {
  if (!enter()) return false;
  skipSpace();
  if (at(close)) {
    ++pos_;
    --depth_;
    return true;
  }
  for (;;) {
    skipSpace();
    if (!element()) return false;
    skipSpace();
    if (at(',')) {
      ++pos_;
      continue;
    }
    if (at(close)) {
      ++pos_;
      --depth_;
      return true;
    }
    return failed(expected);
  }
}

template <class Member>
bool Reader::readObject(Member&& member) {
  std::string scratch;  // a name with escapes
  return readElements('}', "expected ',' or '}'", [&] {
    if (!at('"')) return failed("expected a member name");
    std::string_view name;
    if (!scanString(&name, &scratch)) return false;
    skipSpace();
    if (!at(':')) return failed("expected ':'");
    ++pos_;
    skipSpace();
    return member(name);
  });
}

template <class Item>
bool Reader::readArray(Item&& item) {
  return readElements(']', "expected ',' or ']'", item);
}

// A whole document as a tree, numbers kept as their text.
class Value {
 public:
  Kind kind() const { return kind_; }

  bool boolValue() const { return bool_; }
  // The number's text (kNumber) or the decoded string (kString).
  const std::string& text() const { return text_; }
  const std::vector<Value>& items() const { return items_; }
  const std::vector<std::pair<std::string, Value>>& members() const { return members_; }
  // The member of that name (the last one when repeated), or nullptr.
  const Value* find(std::string_view name) const;

 private:
  friend class TreeBuilder;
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
