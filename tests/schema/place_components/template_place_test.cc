// Wire behaviour of template places and their typed items.
#include "place_components/template_place.pb.h"

#include <gtest/gtest.h>

#include "wire_fixture.h"

namespace {

namespace pc = kvz::place_components;
using wire::ToHex;

TEST(TemplatePlaceItemWire, EveryPresentItemIsKeptWhateverTheType) {
  // Type 3 (factoid) carrying a rating item and a factoid item.
  const auto item = wire::ExpectRoundTrip<pc::TemplatePlaceItem>("08 03 12 00 22 00");
  EXPECT_EQ(item.item_type(), pc::ITEM_TYPE_FACTOID);
  EXPECT_TRUE(item.has_rating_item());
  EXPECT_TRUE(item.has_factoid_item());

  // Setting or clearing an item leaves the type alone.
  pc::TemplatePlaceItem copy = item;
  copy.clear_factoid_item();
  copy.mutable_location_item();
  EXPECT_EQ(copy.item_type(), pc::ITEM_TYPE_FACTOID);
  EXPECT_EQ(ToHex(wire::SerializeBytes(copy)), "08 03 12 00 32 00");

  // Type 6 (hikes) has no item field; a field 7 is unknown and kept.
  const auto hikes = wire::ParseHex<pc::TemplatePlaceItem>("3A 02 08 01 08 06");
  EXPECT_EQ(hikes.item_type(), pc::ITEM_TYPE_HIKES);
  EXPECT_EQ(ToHex(wire::SerializeBytes(hikes)), "08 06 3A 02 08 01");
}

TEST(TemplatePlaceWire, TheTwoItemsMergeIntoTheirOwnFields) {
  // Target: item_4 of type 1, item_7 of type 5.
  auto place = wire::ParseHex<pc::TemplatePlace>("22 02 08 01 3A 02 08 05");
  // Source: item_4 with a rating item, item_7 with a location item.
  place.MergeFrom(wire::ParseHex<pc::TemplatePlace>("22 02 12 00 3A 02 32 00"));
  EXPECT_EQ(ToHex(wire::SerializeBytes(place)), "22 04 08 01 12 00 3A 04 08 05 32 00");
  EXPECT_FALSE(place.item_4().has_location_item());
  EXPECT_FALSE(place.item_7().has_rating_item());
}

TEST(TemplatePlaceComponentValueWire, PlacesAndOptionsRoundTrip) {
  // Two places in order, a count and options with both types set to 1.
  const auto value = wire::ExpectRoundTrip<pc::TemplatePlaceComponentValue>(
      "0A 02 10 01 0A 04 1A 02 1A 00 10 00 1A 04 08 01 10 01");
  ASSERT_EQ(value.template_places_size(), 2);
  EXPECT_TRUE(value.template_places(0).flag_2());
  EXPECT_EQ(value.template_places(1).localized_strings_size(), 1);
  EXPECT_TRUE(value.has_number_2());
  EXPECT_EQ(value.options().request_type(), pc::REQUEST_TYPE_SEARCH);
  EXPECT_EQ(value.options().data_type(), pc::DATA_TYPE_NEARBY_PLACES);
}

}  // namespace
