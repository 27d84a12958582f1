/*
 * Checks the messages of a route request, from the record through its legs and waypoints down to
 * connectors, capture frames and coordinates. Hex input is parsed, inspected through accessors and
 * written again, which shows what was stored, what went to the unknown fields and how the order
 * changed. The last test follows a missing required value up through the nesting, where it makes
 * the outermost record incomplete.
 */
#include "directions/waypoints.pb.h"

#include <gtest/gtest.h>

#include "wire_fixture.h"

namespace {

using kvz::directions::EvConnector;
using kvz::directions::EvConnectorLists;
using kvz::directions::RouteRequestLeg;
using kvz::directions::RouteRequestRecord;
using kvz::directions::TransportTypeRecord;
using kvz::directions::TransportTypeRecordTable;
using kvz::directions::Waypoint;
using kvz::directions::WaypointCaptureFrames;
using wire::ExpectAllKnown;
using wire::ExpectAllUnknown;
using wire::FromHex;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;
using wire::kMinusOne;

TEST(RouteRequestRecordWire, PurposeDefaultsToReroutingButZeroIsWritten) {
  RouteRequestRecord record;
  EXPECT_FALSE(record.has_route_request_purpose());
  EXPECT_EQ(record.route_request_purpose(), RouteRequestRecord::REROUTING);
  EXPECT_EQ(SerializeBytes(record), "");

  record.set_route_request_purpose(RouteRequestRecord::PURPOSE_UNKNOWN);
  // PURPOSE_UNKNOWN is number 0, which is not the default here. If a set zero were left out, a
  // reader of the bytes would get REROUTING instead.
  EXPECT_EQ(ToHex(SerializeBytes(record)), "18 00");
  record.Clear();
  EXPECT_FALSE(record.has_route_request_purpose());
  EXPECT_EQ(record.route_request_purpose(), RouteRequestRecord::REROUTING);
}

TEST(WaypointsWire, EnumerationsAcceptExactlyTheirRanges) {
  for (const char* hex : {"18 00", "18 0D", "20 02", "30 02"}) ExpectAllKnown<RouteRequestRecord>(hex);
  // The list holds std::string because one entry is joined at run time from the tag and the text
  // for -1.
  for (const std::string& hex : {std::string("18 0E"), "18 " + std::string(kMinusOne), std::string("20 03"),
                                std::string("30 03")}) {
    ExpectAllUnknown<RouteRequestRecord>(hex);
  }
  const RouteRequestRecord bad_purpose = ParseHex<RouteRequestRecord>("18 0E");
  // 14 is one past the last purpose, 0D, so the field stays absent and its getter falls back to
  // the default, not to zero.
  EXPECT_FALSE(bad_purpose.has_route_request_purpose());
  EXPECT_EQ(bad_purpose.route_request_purpose(), RouteRequestRecord::REROUTING);

  ExpectAllKnown<Waypoint>("40 02");
  ExpectAllUnknown<Waypoint>("40 03");
  ExpectAllKnown<TransportTypeRecord>("20 06");
  ExpectAllUnknown<TransportTypeRecord>("20 07");
  ExpectAllKnown<EvConnector>("08 0A");
  ExpectAllUnknown<EvConnector>("08 0B");
}

TEST(WaypointsWire, ExtensionRangesKeepTheirFieldsAsUnknown) {
  // Leg: 10000, 10001, 10100, 10101. Table: 99, 100, 149, 150.
  for (const char* hex : {"80 F1 04 01", "88 F1 04 01", "A0 F7 04 01", "A8 F7 04 01"}) {
    ExpectAllUnknown<RouteRequestLeg>(hex);
  }
  for (const char* hex : {"98 06 01", "A0 06 01", "A8 09 01", "B0 09 01"}) {
    ExpectAllUnknown<TransportTypeRecordTable>(hex);
  }
  // Written after the last known field whatever the input order.
  const RouteRequestLeg leg = ParseHex<RouteRequestLeg>("88 F1 04 01 30 05");
  // Field 6 (30 05) arrives second but is written first.
  EXPECT_EQ(ToHex(SerializeBytes(leg)), "30 05 88 F1 04 01");
}

TEST(WaypointsWire, ConnectorListsStayApartInWireOrder) {
  // Tags 0A and 12 alternate, so elements are sorted into two lists by field number: list 1 gets
  // types 1 and 3, list 2 gets type 2.
  const EvConnectorLists lists = ParseHex<EvConnectorLists>("0A 02 08 01 12 02 08 02 0A 02 08 03");
  ASSERT_EQ(lists.ev_connectors_1_size(), 2);
  ASSERT_EQ(lists.ev_connectors_2_size(), 1);
  EXPECT_EQ(lists.ev_connectors_1(0).connector_type(), 1);
  EXPECT_EQ(lists.ev_connectors_1(1).connector_type(), 3);
  EXPECT_EQ(lists.ev_connectors_2(0).connector_type(), 2);
  // The alternation is lost on writing: the whole of field 1 precedes field 2, with the order
  // inside each list kept.
  EXPECT_EQ(ToHex(SerializeBytes(lists)), "0A 02 08 01 0A 02 08 03 12 02 08 02");
}

TEST(WaypointsWire, CaptureFramesAreTypedInWireOrder) {
  // A frame with value 2 = 1.0 (a double), then an empty frame.
  ExpectAllKnown<WaypointCaptureFrames>("0A 09 11 00 00 00 00 00 00 F0 3F 0A 00");
  // Waypoint field 7 wraps the same 13 bytes (0D): 11 for the first frame with its tag and length,
  // and 2 for the empty one.
  const Waypoint waypoint = wire::ExpectRoundTrip<Waypoint>("3A 0D 0A 09 11 00 00 00 00 00 00 F0 3F 0A 00");
  const WaypointCaptureFrames& frames = waypoint.waypoint_capture_frames();
  ASSERT_EQ(frames.capture_frames_size(), 2);
  EXPECT_EQ(frames.capture_frames(0).value_2(), 1.0);
  EXPECT_EQ(frames.capture_frames(0).unknown_fields(), "");
  // 0A 00 is an element without content: it counts toward the size but has no value 2.
  EXPECT_FALSE(frames.capture_frames(1).has_value_2());
  EXPECT_EQ(waypoint.unknown_fields(), "");
}

TEST(WaypointsWire, CoordinateWithoutLongitudeFailsTheRequestCheck) {
  // Record > leg (field 2) > waypoint 3 > coordinate holding only latitude 1.0.
  const std::string bytes = FromHex("12 0D 1A 0B 1A 09 09 00 00 00 00 00 00 F0 3F");
  RouteRequestRecord checked;
  // The check for required fields descends into nested messages, so a gap three levels down fails
  // the whole record.
  EXPECT_FALSE(checked.ParseFromString(bytes));

  const RouteRequestRecord partial = ParseHex<RouteRequestRecord>(ToHex(bytes));
  EXPECT_FALSE(partial.IsInitialized());
  EXPECT_EQ(partial.route_request_legs(0).waypoint_3().geo_coordinate().latitude(), 1.0);
  EXPECT_EQ(SerializeBytes(partial), bytes);

  // The parsed record is const, so a copy is completed. The mutable_ calls reach the nested
  // messages already there, which keeps the latitude and adds the one value that was missing.
  RouteRequestRecord complete = partial;
  complete.mutable_route_request_legs(0)->mutable_waypoint_3()->mutable_geo_coordinate()->set_longitude(2.0);
  EXPECT_TRUE(complete.IsInitialized());
}

}  // namespace
