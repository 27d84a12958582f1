/*
 * Scans JSON by moving one offset, pos_, forward over the text: peek() picks the kind from a
 * single byte, and the matching read consumes the value and leaves pos_ just past it. A failed
 * read returns false and is not rewound, so the failure passes up through the callers while error_
 * keeps its message. Strings go through scanString(), which copies nothing until an escape forces
 * decoding. skip() and TreeBuilder recurse through readObject() and readArray(), so the depth
 * count in enter() also bounds their use of the stack.
 */
#include "platform/ml/json.h"

#include <array>

namespace platform::ml::json {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The bytes a string holds as they are and one at a time: printable ASCII
// but the quote and the backslash. Every other byte ends the string, begins
// an escape, is a control character or leads a multi-byte sequence.
constexpr std::array<bool, 256> kPlainByte = [] {
  // The braces set every entry to false, so control characters and bytes from 0x80 up need no code
  // of their own. DEL (0x7F) falls inside the loop and is plain: JSON lets it stand unescaped.
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// The length of the well-formed UTF-8 sequence at the start of `text`, whose
// first byte is 0x80 or above, or 0 when it is ill-formed: a stray
// continuation byte, an overlong form, an encoded surrogate, a code point past
// U+10FFFF or a sequence cut short.
size_t wellFormedSequence(std::string_view text) {
  // Past the end this gives 0, which lies in no continuation range, so a sequence cut short fails
  // without a length check.
  auto byte = [text](size_t i) -> unsigned { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
  auto continuation = [&byte](size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    return byte(i) >= low && byte(i) <= high;
  };
  const unsigned lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // The narrowed second byte is what refuses E0 9F BF, an overlong U+07FF, and ED A0 80, the
    // surrogate U+D800.
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;   // from U+0800
    const unsigned high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    return continuation(1, low, high) && continuation(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80;   // from U+10000
    const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;  // up to U+10FFFF
    return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;  // a continuation byte, C0, C1 or F5 to FF
}

// Packs the code point six bits at a time from the low end, under a lead byte that gives the
// length: U+20AC becomes E2 82 AC. It checks nothing; scanString() has already joined surrogate
// pairs and refused lone halves.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// Returns false so that a caller can report and leave in one statement. The offset is pos_ at the
// time of the call, and a later failure never replaces the first.
bool Reader::failed(std::string_view what) {
  if (error_.empty()) error_ = std::string(what) + " at byte " + std::to_string(pos_);
  return false;
}

bool Reader::peek(Kind& kind) {
  skipSpace();
  if (pos_ >= text_.size()) return failed("unexpected end of input");
  switch (text_[pos_]) {
    case '{': kind = Kind::kObject; break;
    case '[': kind = Kind::kArray; break;
    case '"': kind = Kind::kString; break;
    case 't':
    case 'f': kind = Kind::kBool; break;
    case 'n': kind = Kind::kNull; break;
    default: kind = Kind::kNumber; break;
  }
  return true;
}

// Steps over the bracket without comparing it, so pos_ must already be on it. With 64 containers
// open the next one is refused; readElements() lowers depth_ again at each closing bracket.
bool Reader::enter() {
  if (depth_ >= kMaxJsonDepth) return failed("nesting too deep");
  ++depth_;
  ++pos_;
  return true;
}

bool Reader::literal(std::string_view word) {
  // substr() stops at the end of the text, so a cut-off "tru" compares unequal. What follows the
  // word is left to the next read: in "truex" the x is refused by the enclosing container or
  // finish().
  if (text_.substr(pos_, word.size()) != word) return failed("invalid literal");
  pos_ += word.size();
  return true;
}

bool Reader::readBool(bool& value) {
  // Any first byte but 't' is tried as "false", so a value of another kind fails in literal().
  value = at('t');
  return literal(value ? "true" : "false");
}

bool Reader::readNull() { return literal("null"); }

// Checks the grammar and converts nothing, so "1e999" succeeds and its range is the caller's
// concern.
bool Reader::readNumber(std::string_view& text) {
  const size_t start = pos_;
  if (at('-')) ++pos_;
  if (pos_ >= text_.size() || !isDigit(text_[pos_])) return failed("invalid number");
  // A leading zero stands alone: "012" yields "0" and leaves pos_ on the 1, which no container or
  // finish() accepts there.
  if (text_[pos_] == '0') {
    ++pos_;
  } else {
    while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_;
  }
  if (at('.')) {
    ++pos_;
    if (pos_ >= text_.size() || !isDigit(text_[pos_])) return failed("invalid number");
    while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_;
  }
  if (at('e') || at('E')) {
    ++pos_;
    if (at('+') || at('-')) ++pos_;
    if (pos_ >= text_.size() || !isDigit(text_[pos_])) return failed("invalid number");
    while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_;
  }
  text = text_.substr(start, pos_ - start);
  return true;
}

bool Reader::readString(std::string_view& text, std::string& scratch) { return scanString(&text, &scratch); }

bool Reader::hex4(uint32_t& out) {
  if (pos_ + 4 > text_.size()) return failed("truncated \\u escape");
  out = 0;
  for (int i = 0; i < 4; ++i) {
    char c = text_[pos_++];
    out <<= 4;
    if (c >= '0' && c <= '9') out |= c - '0';
    else if (c >= 'a' && c <= 'f') out |= c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') out |= c - 'A' + 10;
    else return failed("invalid \\u escape");
  }
  return true;
}

// True means only that no ill-formed UTF-8 was met. pos_ may be at the end of the text, so callers
// test that before looking at the byte.
bool Reader::skipUnescaped() {
  const size_t size = text_.size();
  for (;;) {
    while (pos_ < size && kPlainByte[static_cast<unsigned char>(text_[pos_])]) ++pos_;
    if (pos_ == size || static_cast<unsigned char>(text_[pos_]) < 0x80) return true;
    const size_t length = wellFormedSequence(text_.substr(pos_));
    if (length == 0) return failed("invalid UTF-8 in string");
    pos_ += length;
  }
}

bool Reader::scanString(std::string_view* out, std::string* scratch) {
  const size_t begin = ++pos_;  // after the opening quote
  // Up to the closing quote or the first escape, nothing is copied.
  if (!skipUnescaped()) return false;
  if (pos_ >= text_.size()) return failed("unterminated string");
  if (text_[pos_] == '"') {
    if (out != nullptr) *out = text_.substr(begin, pos_ - begin);
    ++pos_;
    return true;
  }
  if (text_[pos_] != '\\') return failed("control character in string");
  ++pos_;
  // Null when the string is only checked: the loop below then validates every escape but stores
  // nothing. A caller that passes `out` must therefore pass `scratch` too.
  std::string* decoded = out != nullptr ? scratch : nullptr;
  // pos_ is already past the backslash, hence the -1: the copy is exactly the bytes before it.
  if (decoded != nullptr) decoded->assign(text_.substr(begin, pos_ - 1 - begin));
  auto put = [decoded](char c) {
    if (decoded != nullptr) *decoded += c;
  };
  // At the byte after a backslash: the escape, then the bytes up to the next
  // one or to the closing quote.
  for (;;) {
    if (pos_ >= text_.size()) return failed("unterminated string");
    const char e = text_[pos_++];
    switch (e) {
      case '"': put('"'); break;
      case '\\': put('\\'); break;
      case '/': put('/'); break;
      case 'b': put('\b'); break;
      case 'f': put('\f'); break;
      case 'n': put('\n'); break;
      case 'r': put('\r'); break;
      case 't': put('\t'); break;
      case 'u': {
        uint32_t cp;
        if (!hex4(cp)) return false;
        if (cp >= 0xD800 && cp < 0xDC00) {
          uint32_t low;
          if (text_.substr(pos_, 2) != "\\u") return failed("unpaired surrogate");
          pos_ += 2;
          if (!hex4(low)) return false;
          if (low < 0xDC00 || low >= 0xE000) return failed("unpaired surrogate");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        } else if (cp >= 0xDC00 && cp < 0xE000) {
          return failed("unpaired surrogate");
        }
        if (decoded != nullptr) appendUtf8(*decoded, cp);
        break;
      }
      default: return failed("invalid escape");
    }
    const size_t run = pos_;
    if (!skipUnescaped()) return false;
    if (decoded != nullptr) decoded->append(text_.substr(run, pos_ - run));
    if (pos_ >= text_.size()) return failed("unterminated string");
    const char c = text_[pos_];
    if (c != '"' && c != '\\') return failed("control character in string");
    ++pos_;
    // Outside the switch, so this leaves the loop; after a backslash the loop goes round with pos_
    // on the next escape's letter.
    if (c == '"') break;
  }
  // The view points into `scratch` and lasts only until that string is changed or destroyed.
  if (out != nullptr) *out = *decoded;
  return true;
}

bool Reader::skip() {
  Kind kind;
  if (!peek(kind)) return false;
  switch (kind) {
    case Kind::kObject: return readObject([this](std::string_view) { return skip(); });
    case Kind::kArray: return readArray([this] { return skip(); });
    case Kind::kString: return scanString(nullptr, nullptr);
    case Kind::kBool: {
      bool value;
      return readBool(value);
    }
    case Kind::kNull: return readNull();
    case Kind::kNumber: break;
  }
  std::string_view number;
  return readNumber(number);
}

bool Reader::finish() {
  skipSpace();
  return pos_ == text_.size() || failed("unexpected text after the document");
}

// Searching from the back makes the last duplicate win: in {"a":1,"a":2} "a" finds 2, though
// members() holds both. A value that is not an object has no members and gives nullptr.
const Value* Value::find(std::string_view name) const {
  for (auto it = members_.rbegin(); it != members_.rend(); ++it)
    if (it->first == name) return &it->second;
  return nullptr;
}

// Fills a Value's private fields in place, one recursive call per nested value, and copies names
// and text so that the tree does not depend on the input staying alive.
class TreeBuilder {
 public:
  static bool build(Reader& in, Value& out) {
    if (!in.peek(out.kind_)) return false;
    std::string_view text;
    std::string scratch;
    switch (out.kind_) {
      case Kind::kObject:
        return in.readObject([&](std::string_view name) {
          // The member is added before its value is read. The reference to it holds during the
          // recursion because nested calls grow only the child's own vectors.
          out.members_.emplace_back(std::string(name), Value{});
          return build(in, out.members_.back().second);
        });
      case Kind::kArray:
        return in.readArray([&] { return build(in, out.items_.emplace_back()); });
      case Kind::kString:
        if (!in.readString(text, scratch)) return false;
        break;
      case Kind::kNumber:
        if (!in.readNumber(text)) return false;
        break;
      case Kind::kBool: return in.readBool(out.bool_);
      case Kind::kNull: return in.readNull();
    }
    // Only strings and numbers get here. The copy is needed because `text` may view `scratch`,
    // which ends with this call.
    out.text_.assign(text);
    return true;
  }
};

ParseResult parse(std::string_view text) {
  Reader in(text);
  Value root;
  // finish() runs only after a complete value; on either failure the partly built tree is dropped
  // and just the error returned.
  if (!TreeBuilder::build(in, root) || !in.finish()) return {std::nullopt, in.error()};
  return {std::move(root), {}};
}

}  // namespace platform::ml::json
