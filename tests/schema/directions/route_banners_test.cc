/*
 * Checks how a banner's non-zero defaults, enumeration limits, repeated fields and required
 * coordinate parts pass between bytes and accessors. Defaults are read through getters without
 * being written, whereas a value that was set is present and serialized. The last test separates a
 * strict parse, which refuses an incomplete nested coordinate, from the helper parse, which still
 * returns the message for inspection.
 */
#include "directions/route_banners.pb.h"

#include <gtest/gtest.h>

#include <string>

#include "wire_fixture.h"

namespace {

using kvz::directions::BannerButton;
using kvz::directions::RouteBanner;
using wire::ExpectAllKnown;
using wire::ExpectAllUnknown;
using wire::FromHex;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

TEST(RouteBannerWire, DefaultsReadWhileUnsetAndAreWrittenOnceSet) {
  RouteBanner banner;
  EXPECT_EQ(SerializeBytes(banner), "");
  EXPECT_TRUE(banner.flag_12());
  EXPECT_TRUE(banner.flag_18());
  EXPECT_TRUE(banner.flag_22());
  EXPECT_EQ(banner.value_17(), 20u);

  banner.set_flag_12(true);
  banner.set_value_17(20);
  // Both values equal their defaults, yet setting them makes them present. Field 17 has the tag 17
  // * 8 = 136, which takes two bytes, 88 01.
  EXPECT_EQ(ToHex(SerializeBytes(banner)), "60 01 88 01 14");
  banner.set_value_16(-1);
  // A negative value is sign-extended to 64 bits and needs ten varint bytes. Field 16 lands before
  // 17 although it was set later.
  EXPECT_EQ(ToHex(SerializeBytes(banner)), "60 01 80 01 FF FF FF FF FF FF FF FF FF 01 88 01 14");

  banner.set_flag_18(false);
  banner.Clear();
  EXPECT_FALSE(banner.has_value_17());
  EXPECT_EQ(banner.value_17(), 20u);
  EXPECT_TRUE(banner.flag_18());
}

TEST(RouteBannerWire, EnumerationsAcceptExactlyTheirRanges) {
  for (const char* hex : {"58 03", "68 08"}) ExpectAllKnown<RouteBanner>(hex);
  for (const char* hex : {"58 04", "68 09", "68 FF FF FF FF FF FF FF FF FF 01"}) {
    ExpectAllUnknown<RouteBanner>(hex);
  }
  const RouteBanner banner = ParseHex<RouteBanner>("58 04 68 09");
  EXPECT_EQ(banner.banner_action(), RouteBanner::SHOW_NEXT);
  EXPECT_EQ(banner.banner_style(), RouteBanner::BANNER_STYLE_UNKNOWN);
  // Rejected values come back after field 33.
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<RouteBanner>("68 09 88 02 01"))), "88 02 01 68 09");

  for (const char* hex : {"10 02", "18 02"}) ExpectAllKnown<BannerButton>(hex);
  for (const char* hex : {"10 03", "18 03"}) ExpectAllUnknown<BannerButton>(hex);
}

TEST(RouteBannerWire, ListsKeepEveryElementInOrder) {
  // Strings of fields 1 to 3 (an empty one included) and two buttons.
  wire::ExpectRoundTrip<RouteBanner>("0A 01 61 0A 00 12 00 1A 01 63 7A 02 10 01 7A 02 10 02");
  const RouteBanner banner = ParseHex<RouteBanner>("0A 01 61 0A 00 7A 02 10 01 7A 02 10 02");
  EXPECT_EQ(banner.strings_1_size(), 2);
  // Index 1 is the second 7A record, whose inner 10 02 is field 2 with value 2.
  EXPECT_EQ(banner.banner_buttons(1).banner_response(), BannerButton::ACCEPT);
}

TEST(RouteBannerWire, OverlayCoordinateWithoutLongitudeFailsTheCheck) {
  // Banner field 32 > overlay field 1 > a coordinate holding only latitude 1.0.
  const std::string bytes = FromHex("82 02 0B 0A 09 09 00 00 00 00 00 00 F0 3F");
  RouteBanner checked;
  EXPECT_FALSE(checked.ParseFromString(bytes));

  RouteBanner partial = ParseHex<RouteBanner>(ToHex(bytes));
  EXPECT_FALSE(partial.IsInitialized());
  EXPECT_EQ(partial.banner_overlay().geo_coordinates(0).latitude(), 1.0);
  EXPECT_EQ(SerializeBytes(partial), bytes);

  // Setting 0.0 is enough, because the check asks for presence and not for a non-zero value.
  partial.mutable_banner_overlay()->mutable_geo_coordinates(0)->set_longitude(0.0);
  EXPECT_TRUE(partial.IsInitialized());
}

}  // namespace
