/*
 * Checks the incident messages at the points where reading, writing and merging can disagree:
 * defaults that are not zero, enumerations with gaps, fixed-width numbers and fields that are not
 * stored. Presence ties the tests together, since it decides whether a value is written and
 * whether a merge copies it, while the getters alone cannot tell a default from a set value.
 */
#include "directions/traffic_incidents.pb.h"

#include <gtest/gtest.h>

#include "wire_fixture.h"

namespace {

using kvz::directions::IncidentTexts;
using kvz::directions::TrafficIncident;
using kvz::directions::TrafficIncidentEntry;
using wire::ExpectAllKnown;
using wire::ExpectAllUnknown;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

TEST(TrafficIncidentWire, NonZeroDefaultsAreReadButNotWrittenUntilSet) {
  TrafficIncident incident;
  EXPECT_FALSE(incident.has_incident_lane());
  EXPECT_EQ(incident.incident_lane(), TrafficIncident::LEFT_LANE);
  EXPECT_FALSE(incident.has_flag_16());
  EXPECT_TRUE(incident.flag_16());
  EXPECT_EQ(SerializeBytes(incident), "");

  incident.set_flag_16(false);
  incident.set_incident_lane(TrafficIncident::LEFT_LANE);
  // The lane is written even though it equals its default, and so is the false flag. Field 10 (tag
  // 50) precedes field 16 (tag 80 01) although the flag was set first.
  EXPECT_EQ(ToHex(SerializeBytes(incident)), "50 01 80 01 00");

  incident.Clear();
  // Clear drops presence, so the getters return to the declared defaults, here true instead of the
  // false stored before.
  EXPECT_FALSE(incident.has_flag_16());
  EXPECT_TRUE(incident.flag_16());
  EXPECT_EQ(incident.incident_lane(), TrafficIncident::LEFT_LANE);
  EXPECT_EQ(SerializeBytes(incident), "");
}

TEST(TrafficIncidentWire, EnumerationsAcceptExactlyTheirValues) {
  // Type: 0 to 10, 13, 14 and 100. Lane: 1 to 9. Impact: 0 to 5.
  for (const char* hex : {"20 00", "20 0A", "20 0D", "20 0E", "20 64", "50 01", "50 09", "68 00",
                          "68 05"}) {
    ExpectAllKnown<TrafficIncident>(hex);
  }
  // 11, 12, 15 and 99 lie in gaps of the type enumeration, so comparing with the highest number
  // would not be enough. The ten-byte value is -1.
  for (const char* hex : {"20 0B", "20 0C", "20 0F", "20 63", "20 FF FF FF FF FF FF FF FF FF 01",
                          "50 00", "50 0A", "68 06"}) {
    ExpectAllUnknown<TrafficIncident>(hex);
  }
  const TrafficIncident lane_zero = ParseHex<TrafficIncident>("50 00");
  EXPECT_FALSE(lane_zero.has_incident_lane());
  EXPECT_EQ(lane_zero.incident_lane(), TrafficIncident::LEFT_LANE);
}

TEST(TrafficIncidentWire, FixedFieldsTakeEightBytesAndRejectVarints) {
  TrafficIncident incident;
  incident.set_value_7(-2);
  // Tag 39 is field 7 with a fixed eight-byte value: -2 in two's complement, low byte first, so FE
  // leads.
  EXPECT_EQ(ToHex(SerializeBytes(incident)), "39 FE FF FF FF FF FF FF FF");

  // Field 7 arriving as a varint: wrong wire type, kept as unknown.
  ExpectAllUnknown<TrafficIncident>("38 05");
  EXPECT_FALSE(ParseHex<TrafficIncident>("38 05").has_value_7());
}

TEST(TrafficIncidentWire, UnknownFieldsAreWrittenAfterKnownOnes) {
  // Field 1000 (inside the extension range) and field 20 read before field 11.
  const TrafficIncident incident = ParseHex<TrafficIncident>("C0 3E 01 A0 01 02 58 07");
  EXPECT_EQ(incident.value_11(), 7u);
  // Field 1000 stays ahead of field 20, because unknown fields keep their arrival order.
  EXPECT_EQ(ToHex(SerializeBytes(incident)), "58 07 C0 3E 01 A0 01 02");
  for (const char* hex : {"B8 3E 01", "C0 3E 01", "80 4B 01", "88 4B 01"}) {  // 999 to 1201
    ExpectAllUnknown<TrafficIncident>(hex);
  }
  // Text records start at field 3.
  ExpectAllUnknown<IncidentTexts>("08 01 12 00");
}

TEST(TrafficIncidentWire, EveryStringElementTakesItsOwnTag) {
  ExpectAllKnown<TrafficIncident>("8A 01 01 61 8A 01 00 8A 01 01 62");
  // The empty string 8A 01 00 counts as an element; dropping it would give a size of 1.
  EXPECT_EQ(ParseHex<TrafficIncident>("8A 01 01 61 8A 01 00").strings_17_size(), 2);
}

TEST(TrafficIncidentWire, MergeOverwritesDefaultedFieldsOnlyWhereSourceHasThem) {
  TrafficIncidentEntry destination;
  destination.mutable_traffic_incident()->set_incident_lane(TrafficIncident::RIGHT_LANE);
  destination.mutable_traffic_incident()->set_flag_16(false);

  TrafficIncidentEntry source;
  source.mutable_traffic_incident()->set_value_11(3);
  destination.MergeFrom(source);
  // The source's lane and flag read as defaults but are absent, so the merge leaves RIGHT_LANE and
  // false alone.
  EXPECT_EQ(destination.traffic_incident().incident_lane(), TrafficIncident::RIGHT_LANE);
  EXPECT_FALSE(destination.traffic_incident().flag_16());
  EXPECT_EQ(destination.traffic_incident().value_11(), 3u);

  // True equals the default, but the setter makes it present, so the second merge replaces the
  // stored false.
  source.mutable_traffic_incident()->set_flag_16(true);
  destination.MergeFrom(source);
  EXPECT_TRUE(destination.traffic_incident().flag_16());
}

}  // namespace
