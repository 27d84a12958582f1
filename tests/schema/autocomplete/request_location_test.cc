/*
 * Checks that a request viewport reads the same bytes as a viewport info, and how a request
 * location context treats an unrecognised field and an incomplete coordinate. The viewport bytes
 * come from serializing the other type, so the two field layouts have to stay in step.
 */
#include "autocomplete/request_location.pb.h"

#include <gtest/gtest.h>

#include "place_request/viewport_info.pb.h"
#include "wire_fixture.h"

namespace {

namespace ac = kvz::autocomplete;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

TEST(RequestViewportWire, ReadsAndWritesTheBytesOfAViewportInfo) {
  kvz::place_request::ViewportInfo viewport;
  viewport.mutable_region()->set_north_latitude(1.0);
  viewport.set_age_seconds(30);
  viewport.set_map_type(kvz::geo_types::MAP_TYPE_TRANSIT);
  const std::string bytes = SerializeBytes(viewport);

  ac::RequestViewport same;
  ASSERT_TRUE(same.ParsePartialFromString(bytes));
  EXPECT_EQ(same.region().north_latitude(), 1.0);
  EXPECT_EQ(same.age_seconds(), 30u);
  EXPECT_EQ(same.map_type(), kvz::geo_types::MAP_TYPE_TRANSIT);
  EXPECT_EQ(SerializeBytes(same), bytes);

  // Map type 5 is outside 0 to 4.
  auto outside = wire::ExpectRoundTrip<ac::RequestViewport>("18 05");
  EXPECT_FALSE(outside.has_map_type());
}

// Field 2 holds the text "a" and arrives first, yet is written after field 1, as unknown fields
// are.
TEST(RequestLocationContextWire, UnusedFieldTwoIsKeptAndCoordinateDecidesInitialization) {
  auto context = ParseHex<ac::RequestLocationContext>("12 01 61 0A 09 09 00 00 00 00 00 00 F0 3F");
  EXPECT_FALSE(context.IsInitialized());  // longitude missing
  EXPECT_EQ(ToHex(SerializeBytes(context)), "0A 09 09 00 00 00 00 00 00 F0 3F 12 01 61");
  // With no coordinate present, its required latitude and longitude are not demanded.
  EXPECT_TRUE(ParseHex<ac::RequestLocationContext>("1A 00").IsInitialized());
}

}  // namespace
