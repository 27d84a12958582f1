/*
 * Pins the hex conversion and the wire field builders to literal bytes, including the values at
 * which a varint grows by a byte.
 */
#include "wire_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

TEST(WireFixture, HexRoundTrip) {
  EXPECT_EQ(wire::FromHex("0a 0B\n1f"), std::string("\x0a\x0b\x1f", 3));
  // The explicit length 3 is needed, since a plain literal would end at its leading zero byte.
  EXPECT_EQ(wire::ToHex(std::string("\x00\xff\x10", 3)), "00 FF 10");
  EXPECT_EQ(wire::ToHex(""), "");
}

TEST(WireFixture, RejectsMalformedHex) {
  EXPECT_THROW(wire::FromHex("0"), std::invalid_argument);
  EXPECT_THROW(wire::FromHex("zz"), std::invalid_argument);
}

TEST(WireFixture, BuildsVarintsKeysAndNestedFields) {
  using wire::ToHex;
  EXPECT_EQ(ToHex(wire::Varint(0)), "00");
  EXPECT_EQ(ToHex(wire::Varint(127)), "7F");
  EXPECT_EQ(ToHex(wire::Varint(128)), "80 01");
  EXPECT_EQ(ToHex(wire::Varint(std::numeric_limits<uint64_t>::max())), "FF FF FF FF FF FF FF FF FF 01");
  EXPECT_EQ(ToHex(wire::Tag(1, 2)), "0A");
  // Field 16 is the first whose key needs two bytes: 16 << 3 = 128.
  EXPECT_EQ(ToHex(wire::Tag(16, 0)), "80 01");
  EXPECT_EQ(ToHex(wire::VarintField(2, 5)), "10 05");
  EXPECT_EQ(ToHex(wire::VarintField(2, -1)), "10 FF FF FF FF FF FF FF FF FF 01");
  EXPECT_EQ(ToHex(wire::Nested(2, wire::FromHex("08 01"))), "12 02 08 01");
  const std::string long_payload(200, 'a');
  // A payload of 200 bytes needs a two-byte length: C8 01 is 72 + (1 << 7).
  EXPECT_EQ(wire::Nested(3, long_payload), wire::FromHex("1A C8 01") + long_payload);
}

}  // namespace
