// Wire behaviour of typed waypoints: the kind's default, parts kept whatever
// the kind says, and initialization through held coordinates and locations.
#include "search/typed_waypoints.pb.h"

#include <gtest/gtest.h>

#include <string>

#include "wire_fixture.h"

namespace {

using kvz::search::TypedWaypoint;
using kvz::search::WaypointIdentifier;
using wire::ToHex;

TEST(TypedWaypointWire, KindDefaultsToIdentifierWithPresence) {
  TypedWaypoint waypoint;
  // The default is the first declared kind, 2, since this enumeration has no zero value.
  EXPECT_EQ(waypoint.kind(), kvz::search::WAYPOINT_ID);
  EXPECT_EQ(ToHex(wire::SerializeBytes(waypoint)), "");
  waypoint.set_kind(kvz::search::WAYPOINT_ID);
  EXPECT_EQ(ToHex(wire::SerializeBytes(waypoint)), "08 02");
  // Moves the field off its default so that the checks after Clear prove the value was reset.
  waypoint.set_kind(kvz::search::WAYPOINT_LOCATION);
  waypoint.Clear();
  EXPECT_FALSE(waypoint.has_kind());
  EXPECT_EQ(waypoint.kind(), kvz::search::WAYPOINT_ID);

  // A kind outside 2 to 4 leaves the field unset.
  const TypedWaypoint read = wire::ParseHex<TypedWaypoint>("08 05");
  EXPECT_FALSE(read.has_kind());
  EXPECT_EQ(read.kind(), kvz::search::WAYPOINT_ID);
}

// The kind is only a label to the parser: it neither selects among the parts nor drops the ones
// that do not match. Code reading a waypoint has to check that the part it wants is present.
TEST(TypedWaypointWire, PartsAreKeptWhateverTheKindNames) {
  // Kind WAYPOINT_PLACE with an identifier part only, then with all three.
  const TypedWaypoint only_identifier = wire::ExpectRoundTrip<TypedWaypoint>("08 03 12 02 08 05");
  EXPECT_EQ(only_identifier.kind(), kvz::search::WAYPOINT_PLACE);
  EXPECT_FALSE(only_identifier.has_place());
  EXPECT_EQ(only_identifier.identifier().uint64_1(), 5u);

  // Length 0 still makes each part present, so all three survive the round trip as tag and zero
  // length.
  const TypedWaypoint all_parts = wire::ExpectRoundTrip<TypedWaypoint>("08 03 12 00 1A 00 22 00");
  EXPECT_TRUE(all_parts.has_identifier());
  EXPECT_TRUE(all_parts.has_place());
  EXPECT_TRUE(all_parts.has_location());
}

TEST(TypedWaypointWire, IncompleteCoordinatesAndLocationsFailTheCheck) {
  // The check descends through every level held. In the second case the lengths 0D, 0B and 09 wrap
  // one another, and the innermost nine bytes are a single double, 1.0, so the missing longitude
  // fails the outer waypoint. The whole coordinate adds nine bytes, turning those lengths into 16,
  // 14 and 12. An empty map region passes because it holds no coordinate to examine.
  const wire::InitCase cases[] = {
      {"location fix without its coordinate", "22 02 0A 00", false},
      {"location fix with a coordinate lacking its longitude",
       "22 0D 0A 0B 0A 09 09 00 00 00 00 00 00 F0 3F", false},
      {"location fix with a whole coordinate",
       "22 16 0A 14 0A 12 09 00 00 00 00 00 00 F0 3F 11 00 00 00 00 00 00 00 40", true},
      {"identifier with an empty coordinate", "12 02 1A 00", false},
      {"place with an empty access point coordinate", "1A 04 12 02 0A 00", false},
      {"place with an empty map region", "1A 02 1A 00", true},
      {"option flags and identifier pair", "42 02 08 01 4A 02 08 07", true},
  };
  wire::ExpectCheckedParses<TypedWaypoint>(cases);
}

TEST(WaypointIdentifierWire, FieldInExtensionRangeFollowsKnownFields) {
  // Field 150, then field 8 and field 1.
  const WaypointIdentifier identifier = wire::ParseHex<WaypointIdentifier>("B0 09 01 40 05 08 02");
  EXPECT_EQ(identifier.enum_8(), kvz::search::SUBPREMISE);
  // Known fields come out in number order, 1 before 8, although they arrived the other way round;
  // field 150, tag B0 09, goes last.
  EXPECT_EQ(ToHex(wire::SerializeBytes(identifier)), "08 02 40 05 B0 09 01");
}

}  // namespace
