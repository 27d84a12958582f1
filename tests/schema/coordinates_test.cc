/*
 * Checks how a coordinate behaves when a required field is missing, and where an unrecognised
 * field ends up when it is written back.
 */
#include "geo_types/coordinates.pb.h"

#include <gtest/gtest.h>

#include "wire_fixture.h"

namespace {

using kvz::geo_types::GeoCoordinate;
using wire::FromHex;
using wire::ToHex;

TEST(GeoCoordinateWire, RequiredFieldsDecideInitialization) {
  // Only the latitude (1.0): a checked parse fails but keeps what it read.
  const std::string bytes = FromHex("09 00 00 00 00 00 00 F0 3F");
  GeoCoordinate checked;
  // The checked parse reports false because longitude is missing, while the partial parse below
  // accepts the same bytes and leaves the question to IsInitialized.
  EXPECT_FALSE(checked.ParseFromString(bytes));
  EXPECT_TRUE(checked.has_latitude());
  EXPECT_EQ(checked.latitude(), 1.0);

  GeoCoordinate partial = wire::ParseHex<GeoCoordinate>("09 00 00 00 00 00 00 F0 3F");
  EXPECT_FALSE(partial.IsInitialized());
  EXPECT_EQ(ToHex(wire::SerializeBytes(partial)), "09 00 00 00 00 00 00 F0 3F");
}

// Field 150 as a varint has the tag 150 * 8 = 1200, written B0 09.
TEST(GeoCoordinateWire, UnknownFieldInExtensionRangeWrittenAfterKnownFields) {
  // Field 150 (varint 7) read first, then latitude and longitude.
  GeoCoordinate c = wire::ParseHex<GeoCoordinate>(
      "B0 09 07 "
      "09 00 00 00 00 00 00 F0 3F "
      "11 00 00 00 00 00 00 00 40");
  EXPECT_TRUE(c.IsInitialized());
  EXPECT_EQ(ToHex(wire::SerializeBytes(c)),
            "09 00 00 00 00 00 00 F0 3F 11 00 00 00 00 00 00 00 40 B0 09 07");
}

}  // namespace
