// Builders for wire bytes whose nested lengths are too many to write out as
// hex by hand, and a table check of required fields deep in a message tree.
//
//   Nested(2, Nested(5, FromHex("0A 01 78")))  // field 2 { field 5 { ... } }
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "wire_fixture.h"

namespace wire_bytes {

inline std::string Varint(uint64_t value) {
  std::string out;
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
  return out;
}

// A varint field; a negative value is sign-extended to ten bytes, as int32
// and enumeration fields are written.
inline std::string VarintField(int field, int64_t value) {
  return Varint(static_cast<uint64_t>(field) << 3) + Varint(static_cast<uint64_t>(value));
}

// A length-delimited field.
inline std::string Nested(int field, const std::string& payload) {
  return Varint(static_cast<uint64_t>(field) << 3 | 2) + Varint(payload.size()) + payload;
}

struct InitCase {
  const char* what;
  const char* hex;  // one Message, in field order
  bool initialized;
};

// A checked parse succeeds exactly when every required field of the tree is
// set, and keeps everything it read either way; a partial parse always
// succeeds.
template <typename Message>
void ExpectCheckedParses(std::span<const InitCase> cases) {
  for (const InitCase& c : cases) {
    const std::string bytes = wire::FromHex(c.hex);
    Message checked;
    EXPECT_EQ(checked.ParseFromString(bytes), c.initialized) << c.what;
    EXPECT_EQ(wire::ToHex(wire::SerializeBytes(checked)), wire::ToHex(bytes)) << c.what;

    Message partial;
    EXPECT_TRUE(partial.ParsePartialFromString(bytes)) << c.what;
    EXPECT_EQ(partial.IsInitialized(), c.initialized) << c.what;
  }
}

}  // namespace wire_bytes
