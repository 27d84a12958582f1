// Creating, copying and merging directions messages on the heap and on an
// arena: the four ways a message or a held sub-message comes into being.
#include <google/protobuf/arena.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "directions/arrival_and_errors.pb.h"
#include "directions/directions_options.pb.h"
#include "directions/directions_response.pb.h"
#include "directions/route_banners.pb.h"
#include "directions/traffic_incidents.pb.h"
#include "directions/vehicle_options.pb.h"
#include "directions/waypoints.pb.h"
#include "schema/message_construction.h"
#include "wire_fixture.h"

namespace {

namespace dir = kvz::directions;
using google::protobuf::Arena;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

// The roots of the exchange, and messages whose fields have non-zero defaults.
using DirectionsRoots = ::testing::Types<
    dir::DirectionsResponse, dir::DirectionsOptions, dir::RouteRequestRecord, dir::TransportTypeRecordTable,
    dir::DeviceLocationTraceRecord, dir::RoutingError, dir::DirectionsRequestInfo, dir::RouteSetRetrieval,
    dir::IndexedFormattedStringList, dir::FlagSetRecord, dir::StringListRecord, dir::ResponseFlagPair,
    dir::TrafficIncident, dir::RouteBanner, dir::VehicleOptions, dir::TransitOptions>;
// Runs the tests of the typed suite once for each message type in the list, so a new type is
// covered by adding it there.
INSTANTIATE_TYPED_TEST_SUITE_P(Directions, MessageConstruction, DirectionsRoots);

// New ignores the contents of the message it is called on, and leaves them alone.
TEST(DirectionsConstruction, NewStartsFromTheDefaultsAndLeavesTheMessageItIsCalledOnAlone) {
  // Lane 3 and a false flag 16 both differ from the defaults, so a New that copied its prototype
  // would be noticed.
  const dir::TrafficIncident prototype = ParseHex<dir::TrafficIncident>("50 03 80 01 00");
  // Without an arena the caller owns the new message, hence the unique_ptr. The one made below
  // belongs to the arena and must not be deleted.
  std::unique_ptr<dir::TrafficIncident> fresh(prototype.New());
  EXPECT_EQ(fresh->incident_lane(), dir::TrafficIncident::LEFT_LANE);
  EXPECT_TRUE(fresh->flag_16());
  Arena arena;
  dir::TrafficIncident* fresh_on_arena = prototype.New(&arena);
  EXPECT_EQ(fresh_on_arena->incident_lane(), dir::TrafficIncident::LEFT_LANE);
  EXPECT_TRUE(fresh_on_arena->flag_16());
  EXPECT_EQ(ToHex(SerializeBytes(prototype)), "50 03 80 01 00");
}

TEST(DirectionsConstruction, CopiesAreDeepAndKeepAbsentSubMessagesAbsent) {
  // Copying must not create an empty coordinate: its required fields would be missing, and its tag
  // would be written out.
  const dir::Waypoint bare = ParseHex<dir::Waypoint>("08 07");
  EXPECT_FALSE(dir::Waypoint(bare).has_geo_coordinate());

  // Coordinate 1.0, 2.0 with an unknown field 150 of its own.
  const std::string bytes =
      "08 07 1A 15 09 00 00 00 00 00 00 F0 3F 11 00 00 00 00 00 00 00 40 B0 09 05";
  // The coordinate length 15 is hex for 21: two doubles of 9 bytes each with their tags, plus 3
  // bytes for the unknown field.
  dir::Waypoint source = ParseHex<dir::Waypoint>(bytes);

  const dir::Waypoint on_heap(source);
  Arena arena;
  auto* on_arena = Arena::CreateMessage<dir::Waypoint>(&arena);
  on_arena->CopyFrom(source);
  // A sub-message has to live where its parent lives, whatever the source used, or its lifetime
  // would not match that of the parent.
  EXPECT_EQ(on_arena->geo_coordinate().GetArena(), &arena);
  EXPECT_EQ(on_heap.geo_coordinate().GetArena(), nullptr);

  // The source is changed after both copies were made, in a typed field and in the unknown fields.
  // A copy that shared either with the source would no longer give the original bytes.
  source.mutable_geo_coordinate()->set_latitude(9.0);
  source.mutable_geo_coordinate()->mutable_unknown_fields()->clear();
  EXPECT_EQ(ToHex(SerializeBytes(on_heap)), bytes);
  EXPECT_EQ(ToHex(SerializeBytes(*on_arena)), bytes);
}

// The source is on the heap and the destination on an arena, so the merge cannot simply take over
// the source's pointer; it has to build a new vehicle message on the destination's arena.
TEST(DirectionsConstruction, MergeCopiesAnAbsentSubMessageOntoTheDestinationArena) {
  Arena arena;
  auto* destination = Arena::CreateMessage<dir::DirectionsOptions>(&arena);
  dir::DirectionsOptions source = ParseHex<dir::DirectionsOptions>("8A 01 02 08 01");  // vehicle: flag 1
  destination->MergeFrom(source);
  ASSERT_TRUE(destination->has_vehicle_options());
  EXPECT_EQ(destination->vehicle_options().GetArena(), &arena);

  // Changing the source afterwards shows that the destination has its own copy: its flag must
  // still be written as 08 01.
  source.mutable_vehicle_options()->set_flag_1(false);
  EXPECT_EQ(ToHex(SerializeBytes(*destination)), "8A 01 02 08 01");
}

TEST(DirectionsConstruction, MergeIntoAPresentSubMessageMergesFieldByField) {
  dir::Waypoint destination = ParseHex<dir::Waypoint>("1A 09 09 00 00 00 00 00 00 F0 3F");  // latitude 1.0
  // The address is kept in order to show that the merge fills the existing coordinate instead of
  // replacing it, so references obtained earlier stay valid.
  const auto* coordinate_before = &destination.geo_coordinate();
  destination.MergeFrom(ParseHex<dir::Waypoint>("1A 09 11 00 00 00 00 00 00 00 40"));  // longitude 2.0
  EXPECT_EQ(&destination.geo_coordinate(), coordinate_before);
  EXPECT_EQ(destination.geo_coordinate().latitude(), 1.0);
  EXPECT_EQ(destination.geo_coordinate().longitude(), 2.0);
  // Neither half was complete by itself; latitude from one and longitude from the other together
  // satisfy the required fields.
  EXPECT_TRUE(destination.IsInitialized());

  // The two sources set different vehicle fields, so plate status 2 must survive a merge that
  // brings flag 1 alone.
  dir::DirectionsOptions options = ParseHex<dir::DirectionsOptions>("8A 01 02 10 02");  // vehicle: plate status 2
  options.MergeFrom(ParseHex<dir::DirectionsOptions>("8A 01 02 08 01"));
  EXPECT_EQ(options.vehicle_options().plate_restriction_status(), dir::Vehicle::NO_RULES_APPLY);
  EXPECT_TRUE(options.vehicle_options().flag_1());
}

}  // namespace
