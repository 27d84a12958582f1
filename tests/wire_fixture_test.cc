#include "wire_fixture.h"

#include <gtest/gtest.h>

namespace {

TEST(WireFixture, HexRoundTrip) {
  EXPECT_EQ(wire::FromHex("0a 0B\n1f"), std::string("\x0a\x0b\x1f", 3));
  EXPECT_EQ(wire::ToHex(std::string("\x00\xff\x10", 3)), "00 FF 10");
  EXPECT_EQ(wire::ToHex(""), "");
}

TEST(WireFixture, RejectsMalformedHex) {
  EXPECT_THROW(wire::FromHex("0"), std::invalid_argument);
  EXPECT_THROW(wire::FromHex("zz"), std::invalid_argument);
}

}  // namespace
