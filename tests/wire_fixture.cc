/*
 * Translates between hex text and raw bytes and builds protobuf wire fields from small parts.
 * Varint is the base: keys, lengths and numeric values pass through it. Nested adds its payload
 * unchanged, so messages are built from the inside out.
 */
#include "wire_fixture.h"

namespace wire {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string FromHex(std::string_view hex) {
  std::string out;
  // -1 means that no digit is pending; otherwise this holds the upper half of the next byte, even
  // across whitespace.
  int high = -1;
  for (char c : hex) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
    const int digit = HexDigit(c);
    if (digit < 0) throw std::invalid_argument("bad hex character in fixture");
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<char>((high << 4) | digit));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits in fixture");
  return out;
}

std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that b >> 4 stays within 0 to 15 for bytes from 0x80 up.
  for (unsigned char b : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

std::string Varint(uint64_t value) {
  std::string out;
  // Seven bits go into each byte, lowest first: 300 gives AC, then 02.
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
  return out;
}

std::string Tag(int field, int wire_type) {
  return Varint(static_cast<uint64_t>(field) << 3 | static_cast<uint64_t>(wire_type));
}

std::string VarintField(int field, int64_t value) {
  return Varint(static_cast<uint64_t>(field) << 3) + Varint(static_cast<uint64_t>(value));
}

std::string Nested(int field, const std::string& payload) {
  return Tag(field, 2) + Varint(payload.size()) + payload;
}

}  // namespace wire
