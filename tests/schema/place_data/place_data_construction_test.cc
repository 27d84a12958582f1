// Creating, copying and merging place data messages on the heap and on an
// arena: New, deep copies that share nothing with their source, and merges
// into absent and present sub-messages.
#include <google/protobuf/arena.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "place_data/component_filter_hub.pb.h"
#include "place_data/component_record.pb.h"
#include "place_data/component_value_hub.pb.h"
#include "place_data/direction_intent_ev.pb.h"
#include "place_data/place_record.pb.h"
#include "place_data/transit_vehicle_position.pb.h"
#include "schema/message_construction.h"
#include "wire_fixture.h"

namespace {

namespace pd = kvz::place_data;
using google::protobuf::Arena;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

using PlaceDataRoots = ::testing::Types<
    pd::PlaceData, pd::TypedResult, pd::CollectionResult, pd::PublisherResult, pd::BatchReverseGeocodeResult,
    pd::DisplayedPlace, pd::PlaceComponent, pd::PlaceComponentInfo, pd::PlaceComponentValue,
    pd::PlaceComponentFilter,
    pd::TransitVehiclePositionTextItem, pd::TransitVehiclePositionInfoPart, pd::TransitVehiclePositionIdList,
    pd::TransitVehiclePositionInfo, pd::TransitVehiclePositionDetails, pd::TransitVehiclePositionEntry,
    pd::DirectionIntent, pd::DirectionIntentItem, pd::EvConnectorSpec>;
INSTANTIATE_TYPED_TEST_SUITE_P(PlaceData, MessageConstruction, PlaceDataRoots);

// New ignores the contents of the message it is called on.
TEST(PlaceDataConstruction, NewStartsFromTheDefaults) {
  const auto hub = ParseHex<pd::PlaceComponentValue>("32 09 19 00 00 00 00 00 00 00 00");
  std::unique_ptr<pd::PlaceComponentValue> fresh(hub.New());
  EXPECT_FALSE(fresh->has_rating());
  EXPECT_EQ(fresh->rating().value_3(), 5.0);
  EXPECT_EQ(hub.rating().value_3(), 0.0);
}

TEST(PlaceDataConstruction, CopiesAndMergesIntoEmptyMessagesAreDeep) {
  const struct {
    const char* what;
    const char* hex;
    void (*check)(const std::string& bytes);
  } cases[] = {
      // Place with a component (type 55) whose value holds a storefront with a
      // pose and an image capture; unknown fields 1000 in the component, 200
      // and 14 in the place; an identifier; a place card configuration.
      {"place record",
       "08 01 22 1B 08 37 42 14 BA 03 11 0A 09 09 00 00 00 00 00 00 F0 3F 12 02 08 05 18 03 C0 3E 07 "
       "3A 02 10 01 4A 02 12 00 70 05 C0 0C 01",
       ExpectCopiesKeep<pd::PlaceData>},
      {"typed result", "08 05 AA 06 08 0A 02 08 01 12 02 08 02", ExpectCopiesKeep<pd::TypedResult>},
      {"displayed place",
       "0A 00 12 12 09 00 00 00 00 00 00 F0 3F 11 00 00 00 00 00 00 00 40 1A 00 22 01 61",
       ExpectCopiesKeep<pd::DisplayedPlace>},
      {"component request with filters 48 and 65", "08 41 2A 08 82 03 00 8A 04 02 08 05 30 01",
       ExpectCopiesKeep<pd::PlaceComponentInfo>},
      {"vehicle position entry", "08 2A 1A 0B 0A 01 61 4A 02 10 01 52 02 08 05 22 04 20 01 20 02 98 06 01",
       ExpectCopiesKeep<pd::TransitVehiclePositionEntry>},
      {"direction intent, second item only", "12 05 0A 01 62 48 01 18 06", ExpectCopiesKeep<pd::DirectionIntent>},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.check(wire::FromHex(c.hex));
  }
}

TEST(PlaceDataConstruction, CopyAcrossArenasLeavesNothingShared) {
  Arena first;
  Arena second;
  auto* source = Arena::CreateMessage<pd::PlaceComponentValue>(&first);
  source->mutable_storefront()->set_value_3(3);
  source->mutable_storefront()->mutable_capture_pose()->set_value_1(1.0);

  auto* copy = Arena::CreateMessage<pd::PlaceComponentValue>(&second);
  copy->CopyFrom(*source);
  EXPECT_EQ(copy->storefront().GetArena(), &second);
  EXPECT_EQ(copy->storefront().capture_pose().GetArena(), &second);
  EXPECT_NE(&copy->storefront(), &source->storefront());

  source->mutable_storefront()->set_value_3(9);
  source->mutable_storefront()->mutable_capture_pose()->set_value_1(2.0);
  EXPECT_EQ(copy->storefront().value_3(), 3);
  EXPECT_EQ(copy->storefront().capture_pose().value_1(), 1.0);

  // A heap copy of an arena message lives on the heap.
  const pd::PlaceComponentValue on_heap(*copy);
  EXPECT_EQ(on_heap.storefront().GetArena(), nullptr);
  EXPECT_EQ(SerializeBytes(on_heap), SerializeBytes(*copy));
}

TEST(PlaceDataConstruction, MergeIntoPresentSubMessagesMergesFieldByField) {
  Arena arena;
  auto* place = Arena::CreateMessage<pd::PlaceData>(&arena);
  ASSERT_TRUE(place->ParsePartialFromString(wire::FromHex("3A 02 10 01 4A 04 0A 02 08 01")));
  const auto* configuration = &place->placecard_configuration();
  // The source adds a second module configuration and an identifier number.
  place->MergeFrom(ParseHex<pd::PlaceData>("3A 04 0A 02 08 07 4A 04 0A 02 08 02"));
  EXPECT_EQ(&place->placecard_configuration(), configuration);
  EXPECT_EQ(place->placecard_configuration().module_configurations_size(), 2);
  EXPECT_EQ(place->place_identifier().result_type(), kvz::geo_types::TypedPlaceIdentifier::BUSINESS);
  EXPECT_EQ(place->place_identifier().identifier().id(), 7u);
  EXPECT_EQ(ToHex(SerializeBytes(*place)), "3A 06 0A 02 08 07 10 01 4A 08 0A 02 08 01 0A 02 08 02");

  // Entries: present info merged, absent details created on the arena.
  auto* entry = Arena::CreateMessage<pd::TransitVehiclePositionEntry>(&arena);
  ASSERT_TRUE(entry->ParsePartialFromString(wire::FromHex("1A 03 0A 01 61")));
  entry->MergeFrom(ParseHex<pd::TransitVehiclePositionEntry>("1A 02 10 01 22 02 48 04"));
  EXPECT_EQ(entry->details().GetArena(), &arena);
  EXPECT_EQ(ToHex(SerializeBytes(*entry)), "1A 05 0A 01 61 10 01 22 02 48 04");
}

}  // namespace
