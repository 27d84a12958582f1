// Held records of the place components: the kind-and-records pattern of child
// items and child actions keeps every record whatever the kind says, and a
// holder is initialized only when every coordinate or text value it holds,
// however deep, has its required fields.
#include <gtest/gtest.h>

#include <string>

#include "place_components/contained_place.pb.h"
#include "place_components/ground_view_actions.pb.h"
#include "place_components/guides_location.pb.h"
#include "place_components/label_placement.pb.h"
#include "place_components/offline_components.pb.h"
#include "place_components/place_events.pb.h"
#include "place_components/result_snippet.pb.h"
#include "place_components/spatial_lookup.pb.h"
#include "place_components/text_blocks.pb.h"
#include "place_components/wifi_and_links.pb.h"
#include "wire_fixture.h"

namespace {

namespace pc = kvz::place_components;
using wire::ExpectCheckedParses;
using wire::FromHex;
using wire::InitCase;
using wire::Nested;
using wire::ToHex;

TEST(ChildAction, EveryRecordIsKeptWhateverTheKind) {
  // A search action that carries an empty record at field 2 and a guide
  // record: all three are kept and written in field order.
  const pc::ChildAction action = wire::ExpectRoundTrip<pc::ChildAction>("08 03 12 00 2A 00");
  EXPECT_EQ(static_cast<int>(action.action_type()), 3);
  EXPECT_TRUE(action.has_data_2());
  EXPECT_TRUE(action.has_guide_action());
  EXPECT_FALSE(action.has_search_action());

  // All six records, arriving last to first, come back in field order.
  const pc::ChildAction all =
      wire::ParseHex<pc::ChildAction>("3A 00 32 00 2A 00 22 00 1A 00 12 00 08 01");
  EXPECT_EQ(ToHex(wire::SerializeBytes(all)), "08 01 12 00 1A 00 22 00 2A 00 32 00 3A 00");
}

TEST(ChildItem, PlaceAndActionAreBothKeptAndMerged) {
  // A place item that also carries an action (of kind 7).
  const pc::ChildItem item = wire::ParseHex<pc::ChildItem>("1A 02 08 07 12 02 12 00 08 01");
  EXPECT_TRUE(item.has_child_place());
  EXPECT_TRUE(item.has_child_action());
  EXPECT_EQ(ToHex(wire::SerializeBytes(item)), "08 01 12 02 12 00 1A 02 08 07");

  // Merging an action item into a place item gives an item with both, and
  // the source's kind.
  pc::ChildItem place_item = wire::ParseHex<pc::ChildItem>("08 01 12 02 12 00");
  place_item.MergeFrom(wire::ParseHex<pc::ChildItem>("08 02 1A 02 08 07"));
  EXPECT_EQ(ToHex(wire::SerializeBytes(place_item)), "08 02 12 02 12 00 1A 02 08 07");
}

// Coordinates: latitude 1 and longitude 2, both required.
const std::string kLatitude = FromHex("09 00 00 00 00 00 00 F0 3F");
const std::string kLongitude = FromHex("11 00 00 00 00 00 00 00 40");
const std::string kPoint = kLatitude + kLongitude;

// A place reference whose identifier holds the given coordinate bytes.
std::string PlaceReference(int field, const std::string& coordinate) {
  return Nested(field, Nested(1, Nested(2, coordinate)));
}

TEST(ComponentInitialization, ResultSnippetChecksItsWholeTree) {
  // child item -> child action -> guide record -> guides location entry.
  auto guide_item = [](const std::string& coordinate) {
    return Nested(10, Nested(3, Nested(5, Nested(1, Nested(6, coordinate)))));
  };
  // child item -> child action -> guide record -> entry -> map region ->
  // point.
  auto region_item = [](const std::string& point) {
    return Nested(10, Nested(3, Nested(5, Nested(1, Nested(5, Nested(9, point))))));
  };
  const InitCase cases[] = {
      {"empty", "", true},
      {"own coordinate", ToHex(Nested(4, kPoint)), true},
      {"own coordinate without longitude", ToHex(Nested(4, kLatitude)), false},
      {"child place reference complete", ToHex(Nested(8, PlaceReference(1, kPoint))), true},
      {"child place reference without longitude", ToHex(Nested(8, PlaceReference(1, kLatitude))), false},
      {"guide entry coordinate complete", ToHex(guide_item(kPoint)), true},
      {"guide entry coordinate without longitude", ToHex(guide_item(kLatitude)), false},
      {"guide entry region point without latitude", ToHex(region_item(kLongitude)), false},
      {"second child item incomplete", ToHex(guide_item(kPoint) + guide_item("")), false},
  };
  ExpectCheckedParses<pc::ResultSnippetComponentValue>(cases);
}

TEST(ComponentInitialization, HoldersOfCoordinatesAndTextValues) {
  {
    const InitCase cases[] = {
        {"both coordinates", ToHex(Nested(3, kPoint) + Nested(4, kPoint)), true},
        {"second coordinate without latitude", ToHex(Nested(3, kPoint) + Nested(4, kLongitude)), false},
        {"camera pose only", ToHex(Nested(1, "")), true},
    };
    ExpectCheckedParses<pc::GroundViewComponentValue>(cases);
  }
  {
    const InitCase cases[] = {
        {"two complete points", ToHex(Nested(1, Nested(1, kPoint) + Nested(1, kPoint))), true},
        {"second point empty", ToHex(Nested(1, Nested(1, kPoint) + Nested(1, ""))), false},
    };
    ExpectCheckedParses<pc::LabelGeometryComponentValue>(cases);
  }
  {
    const InitCase cases[] = {
        {"present but empty coordinate", ToHex(Nested(1, Nested(1, ""))), false},
        {"no coordinate", ToHex(Nested(1, FromHex("10 01"))), true},
    };
    ExpectCheckedParses<pc::TransitAssociatedInfoComponentValue>(cases);
  }
  {
    const InitCase cases[] = {
        {"text value without its text", ToHex(Nested(5, "")), false},
        {"text value with an empty text", ToHex(Nested(5, Nested(1, ""))), true},
        {"second place reference incomplete", ToHex(Nested(5, Nested(1, "")) + PlaceReference(6, "")), false},
    };
    ExpectCheckedParses<pc::SpatialEventLookupResult>(cases);
  }
  {
    const InitCase cases[] = {
        {"text value without its text", ToHex(Nested(6, "")), false},
        {"one of the place references incomplete", ToHex(PlaceReference(4, kPoint) + PlaceReference(4, kLatitude)),
         false},
    };
    ExpectCheckedParses<pc::PoiEventComponentValue>(cases);
  }
  {
    const InitCase cases[] = {{"text value without its text", ToHex(Nested(5, "")), false}};
    ExpectCheckedParses<pc::MessageLinkComponentValue>(cases);
  }
  {
    const InitCase cases[] = {
        {"listed region with an incomplete point", ToHex(Nested(3, Nested(9, kLatitude))), false},
        {"listed region with a complete point", ToHex(Nested(3, Nested(9, kPoint))), true},
    };
    ExpectCheckedParses<pc::OfflineAreaComponentValue>(cases);
  }
  {
    const InitCase cases[] = {
        {"entry of the second list incomplete", ToHex(Nested(4, Nested(3, kLatitude))), false},
        {"single entry complete", ToHex(Nested(1, Nested(3, kPoint))), true},
    };
    ExpectCheckedParses<pc::ContainedPlaceComponentValue>(cases);
  }
  {
    const InitCase cases[] = {{"empty coordinate", ToHex(Nested(1, "")), false}};
    ExpectCheckedParses<pc::SpatialLookupResultComponentValue>(cases);
  }
}

}  // namespace
