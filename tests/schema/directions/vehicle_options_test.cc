/*
 * Checks the vehicle and road preference messages on the wire. Hex inputs probe the limits of
 * enumerations and 64-bit ids, and messages built with setters show what is written and in which
 * order. Two messages carry the plate status under different field numbers, 2 and 5, and both must
 * treat it alike.
 */
#include "directions/vehicle_options.pb.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "wire_fixture.h"

namespace {

using kvz::directions::RoadIdPair;
using kvz::directions::RoadPreference;
using kvz::directions::RoadPreferences;
using kvz::directions::Vehicle;
using kvz::directions::VehicleOptions;
using wire::ExpectAllKnown;
using wire::ExpectAllUnknown;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

TEST(VehicleOptionsWire, DefaultsReadWhileUnsetAndAreWrittenOnceSet) {
  VehicleOptions options;
  EXPECT_EQ(SerializeBytes(options), "");
  EXPECT_EQ(options.plate_restriction_status(), Vehicle::UNSELECTED);
  EXPECT_TRUE(options.flag_3());
  EXPECT_EQ(Vehicle().plate_restriction_status(), Vehicle::UNSELECTED);

  options.set_plate_restriction_status(Vehicle::UNSELECTED);
  options.set_flag_3(true);
  // Both fields are written with the value they already read before being set; only their presence
  // has changed.
  EXPECT_EQ(ToHex(SerializeBytes(options)), "10 01 18 01");

  options.Clear();
  EXPECT_FALSE(options.has_plate_restriction_status());
  EXPECT_FALSE(options.has_flag_3());
  EXPECT_TRUE(options.flag_3());
}

TEST(VehicleOptionsWire, PlateStatusAcceptsOneToThree) {
  for (const char* hex : {"10 01", "10 03"}) ExpectAllKnown<VehicleOptions>(hex);
  // Zero is refused because the enumeration starts at 1, so a field that receives it stays absent
  // and reads UNSELECTED.
  for (const char* hex : {"10 00", "10 04", "10 FF FF FF FF FF FF FF FF FF 01"}) {
    ExpectAllUnknown<VehicleOptions>(hex);
  }
  for (const char* hex : {"28 01", "28 03"}) ExpectAllKnown<Vehicle>(hex);
  for (const char* hex : {"28 00", "28 04"}) ExpectAllUnknown<Vehicle>(hex);

  const Vehicle vehicle = ParseHex<Vehicle>("28 00");
  EXPECT_FALSE(vehicle.has_plate_restriction_status());
  EXPECT_EQ(vehicle.plate_restriction_status(), Vehicle::UNSELECTED);

  ExpectAllKnown<RoadPreference>("10 02");
  ExpectAllUnknown<RoadPreference>("10 03");
  EXPECT_EQ(ParseHex<RoadPreference>("10 03").road_preference_type(), RoadPreference::UNKNOWN);
}

TEST(VehicleOptionsWire, RoadIdsUseTheFullUnsignedRange) {
  const RoadIdPair pair =
      wire::ExpectRoundTrip<RoadIdPair>("08 80 80 80 80 80 80 80 80 80 01 10 FF FF FF FF FF FF FF FF FF 01");
  // Each varint byte carries seven bits: nine 80 bytes supply 63 zero bits, and the tenth byte,
  // 01, sets bit 63.
  EXPECT_EQ(pair.value_1(), std::uint64_t{1} << 63);
  EXPECT_EQ(pair.value_2(), UINT64_MAX);
}

TEST(VehicleOptionsWire, RoadPreferencesAreWrittenInListOrder) {
  RoadPreferences preferences;
  preferences.add_road_preferences()->set_road_preference_type(RoadPreference::AVOID);
  preferences.add_road_preferences()->mutable_road_id_pair()->set_value_1(5);
  // Every element gets its own tag 1A and length. The first holds only the type, 10 02; the second
  // holds only the pair, where 0A 02 wraps 08 05 and makes four bytes.
  EXPECT_EQ(ToHex(SerializeBytes(preferences)), "1A 02 10 02 1A 04 0A 02 08 05");
}

}  // namespace
