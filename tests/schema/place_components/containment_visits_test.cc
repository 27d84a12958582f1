// Wire behaviour of the mini browse categories, containment place and visited
// places values.
#include "place_components/containment_visits.pb.h"

#include <gtest/gtest.h>

#include "wire_fixture.h"

namespace {

namespace pc = kvz::place_components;
using wire::ToHex;

// Adds the fields in reverse order of their numbers to show that output order follows the number
// and not the order of the calls.
TEST(ContainmentPlaceComponentValueWire, OnlyPresentFieldsAreWritten) {
  pc::ContainmentPlaceComponentValue value;
  EXPECT_EQ(ToHex(wire::SerializeBytes(value)), "");
  // Calling the mutable accessor is enough to make the submessage present, even if nothing is set
  // in it, so two bytes appear. Code that only wants to look should use the plain getter.
  value.mutable_formatted_string();
  EXPECT_EQ(ToHex(wire::SerializeBytes(value)), "12 00");
  value.mutable_place_identifier();
  EXPECT_EQ(ToHex(wire::SerializeBytes(value)), "0A 00 12 00");
}

// The input splits into 0A 00, 0A 02 0A 00, 12 01 62, 12 00 and 12 01 61: two categories, then
// three texts.
TEST(MiniPlaceBrowseCategoriesComponentValueWire, TextsKeepOrderAndEmptyElements) {
  const auto value = wire::ExpectRoundTrip<pc::MiniPlaceBrowseCategoriesComponentValue>(
      "0A 00 0A 02 0A 00 12 01 62 12 00 12 01 61");
  ASSERT_EQ(value.mini_browse_categories_size(), 2);
  // The first category is empty; the second holds an empty field 1, which still counts as present.
  EXPECT_FALSE(value.mini_browse_categories(0).has_style_attributes());
  EXPECT_TRUE(value.mini_browse_categories(1).has_style_attributes());
  ASSERT_EQ(value.texts_2_size(), 3);
  EXPECT_EQ(value.texts_2(0), "b");
  EXPECT_EQ(value.texts_2(1), "");
  EXPECT_EQ(value.texts_2(2), "a");
}

// F8 7C is the tag 1999 * 8 + 0. It arrives first but is written after the declared field 1.
TEST(VisitedPlacesMetaDataComponentValueWire, ExtensionRangeFieldFollowsKnownField) {
  const auto value =
      wire::ParseHex<pc::VisitedPlacesMetaDataComponentValue>("F8 7C 01 0A 02 10 01");
  // The inner 10 01 is field 2 with the number 1, so the unknown field in front did not disturb
  // the parse.
  EXPECT_EQ(value.place_identifier().result_type(),
            kvz::geo_types::TypedPlaceIdentifier::BUSINESS);
  EXPECT_EQ(ToHex(wire::SerializeBytes(value)), "0A 02 10 01 F8 7C 01");
}

}  // namespace
