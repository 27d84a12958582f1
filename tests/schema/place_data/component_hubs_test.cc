// The component value and filter hubs on the wire: field k for component
// type k, fields written in number order, numbers without a field kept as
// unknown fields, merges per field, clearing, and the initialization test.
#include <gtest/gtest.h>

#include <string>

#include "place_data/component_filter_hub.pb.h"
#include "place_data/component_record.pb.h"
#include "place_data/component_value_hub.pb.h"
#include "wire_fixture.h"

namespace {

namespace pd = kvz::place_data;
using wire::Nested;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

TEST(ComponentHubsWire, FieldKHoldsTypeKAndFieldsGoOutInNumberOrder) {
  EXPECT_EQ(SerializeBytes(pd::PlaceComponentValue()), "");
  EXPECT_EQ(SerializeBytes(pd::PlaceComponentFilter()), "");

  // Place embedding (114) before rating (6) on the wire.
  const auto value = ParseHex<pd::PlaceComponentValue>("92 07 00 32 02 20 07");
  EXPECT_TRUE(value.has_place_embedding());
  EXPECT_EQ(value.rating().number_4(), 7);
  EXPECT_EQ(ToHex(SerializeBytes(value)), "32 02 20 07 92 07 00");

  // An empty collection filter is the tag of field 65 and a zero length.
  pd::PlaceComponentFilter filter;
  filter.mutable_collection();
  EXPECT_EQ(ToHex(SerializeBytes(filter)), "8A 04 00");
  EXPECT_TRUE(ParseHex<pd::PlaceComponentFilter>("8A 04 00").has_collection());

  const auto filters = ParseHex<pd::PlaceComponentFilter>("8A 04 02 08 05 DA 06 00 0A 00");
  EXPECT_TRUE(filters.has_entity());
  EXPECT_EQ(filters.collection().value_1(), 5u);
  EXPECT_TRUE(filters.has_accolades());
  EXPECT_EQ(ToHex(SerializeBytes(filters)), "0A 00 8A 04 02 08 05 DA 06 00");
}

TEST(ComponentHubsWire, TypesSharingAValueMessageKeepTheirOwnFields) {
  // Amenities (15) and vendor amenities (78); browse categories (54) and place
  // browse categories (70).
  const auto value = wire::ExpectRoundTrip<pd::PlaceComponentValue>("7A 02 18 01 B2 03 00 B2 04 00 F2 04 02 18 02");
  EXPECT_EQ(value.amenities().number_3(), 1u);
  EXPECT_EQ(value.vendor_amenities().number_3(), 2u);
  EXPECT_NE(&value.amenities(), &value.vendor_amenities());
  EXPECT_TRUE(value.has_browse_categories());
  EXPECT_TRUE(value.has_place_browse_categories());
}

TEST(ComponentHubsWire, NumbersWithoutAFieldAreKeptAfterTheKnownFields) {
  struct Case {
    int number;
    bool in_value_hub;  // else the filter hub
  };
  const Case cases[] = {
      // Not component types.
      {17, true}, {19, true}, {35, true}, {75, true}, {80, true}, {115, true}, {999, true},
      // The value hub's extension range, for which nothing is declared, and past it.
      {1000, true}, {2999, true}, {3000, true},
      // Component types without a filter.
      {72, false}, {79, false}, {92, false}, {99, false}, {112, false}, {17, false},
      {1000, false}, {1999, false}, {2000, false},
  };
  const std::string known = wire::FromHex("32 00");  // field 6, present in both hubs
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.number << (c.in_value_hub ? " in the value hub" : " in the filter hub"));
    const std::string stray = Nested(c.number, wire::FromHex("08 01"));
    const std::string hex = ToHex(stray + known);
    const std::string expected = ToHex(known + stray);
    if (c.in_value_hub) {
      const auto hub = ParseHex<pd::PlaceComponentValue>(hex);
      EXPECT_EQ(ToHex(hub.unknown_fields()), ToHex(stray));
      EXPECT_EQ(ToHex(SerializeBytes(hub)), expected);
    } else {
      const auto hub = ParseHex<pd::PlaceComponentFilter>(hex);
      EXPECT_EQ(ToHex(hub.unknown_fields()), ToHex(stray));
      EXPECT_EQ(ToHex(SerializeBytes(hub)), expected);
    }
  }
  // The five types without a filter still have their value fields.
  const auto value = ParseHex<pd::PlaceComponentValue>("C2 04 00 FA 04 00 E2 05 00 9A 06 00 82 07 00");
  EXPECT_TRUE(value.has_mini_place_browse_categories() && value.has_transit_nearby_schedule() &&
              value.has_business_assets() && value.has_tool_tip() && value.has_expert_content());
  EXPECT_TRUE(value.unknown_fields().empty());
}

TEST(ComponentHubsWire, MergeCreatesAbsentFieldsAndMergesPresentOnesFieldByField) {
  // Address values: a geocode accuracy in the target, a localized string in
  // the source.
  pd::PlaceComponentValue value = ParseHex<pd::PlaceComponentValue>("2A 02 20 01");
  value.MergeFrom(ParseHex<pd::PlaceComponentValue>("2A 05 12 03 1A 01 61 32 00"));
  EXPECT_EQ(ToHex(SerializeBytes(value)), "2A 07 12 03 1A 01 61 20 01 32 00");

  pd::PlaceComponentValue empty;
  empty.MergeFrom(value);
  EXPECT_EQ(ToHex(SerializeBytes(empty)), "2A 07 12 03 1A 01 61 20 01 32 00");

  // Collection filters: a number replaced, a flag added; venue filters (48)
  // keep both sides' unknown fields.
  pd::PlaceComponentFilter filter = ParseHex<pd::PlaceComponentFilter>("82 03 02 08 01 8A 04 02 08 05");
  filter.MergeFrom(ParseHex<pd::PlaceComponentFilter>("82 03 02 10 02 8A 04 04 08 07 10 01"));
  EXPECT_EQ(filter.collection().value_1(), 7u);
  EXPECT_EQ(ToHex(SerializeBytes(filter)), "82 03 04 08 01 10 02 8A 04 04 08 07 10 01");

  pd::PlaceComponentFilter fresh;
  fresh.MergeFrom(ParseHex<pd::PlaceComponentFilter>("82 03 02 08 01"));
  EXPECT_EQ(ToHex(SerializeBytes(fresh)), "82 03 02 08 01");
}

TEST(ComponentHubsWire, ClearLeavesNothingAndRestoresDefaults) {
  pd::PlaceComponentValue value = ParseHex<pd::PlaceComponentValue>("32 09 19 00 00 00 00 00 00 00 00 92 07 00 C2 3E 00");
  EXPECT_EQ(value.rating().value_3(), 0.0);
  value.Clear();
  EXPECT_EQ(SerializeBytes(value), "");
  EXPECT_FALSE(value.has_rating() || value.has_place_embedding());
  // A value cleared in place reads its non-zero default again.
  EXPECT_EQ(value.mutable_rating()->value_3(), 5.0);
  EXPECT_FALSE(value.rating().has_value_3());

  value.mutable_rating()->set_value_3(0.0);
  value.clear_rating();
  EXPECT_FALSE(value.has_rating());
  EXPECT_EQ(value.rating().value_3(), 5.0);
  EXPECT_EQ(SerializeBytes(value), "");

  pd::PlaceComponentFilter filter = ParseHex<pd::PlaceComponentFilter>("F2 01 02 08 09 FA 7C 00");
  EXPECT_EQ(filter.result_snippet().number_1(), 9);
  filter.Clear();
  EXPECT_EQ(SerializeBytes(filter), "");
  EXPECT_EQ(filter.result_snippet().number_1(), 3);
}

TEST(ComponentHubsWire, RequiredCoordinatesReachTheInitializationTest) {
  const std::string latitude = wire::FromHex("09 00 00 00 00 00 00 F0 3F");
  const std::string longitude = wire::FromHex("11 00 00 00 00 00 00 00 40");
  // Place info value (field 2) with its coordinate (field 1).
  const std::string value_ok = ToHex(Nested(2, Nested(1, latitude + longitude)));
  const std::string value_bad = ToHex(Nested(2, Nested(1, latitude)));
  const wire::InitCase values[] = {
      {"coordinate complete", value_ok.c_str(), true},
      {"coordinate without longitude", value_bad.c_str(), false},
  };
  wire::ExpectCheckedParses<pd::PlaceComponentValue>(values);

  // The place collection item filter (74) lists typed identifiers, whose place
  // identifier holds a coordinate: an incomplete one makes the filter hub, and
  // the request that holds it, uninitialized.
  const std::string identifier_bad = Nested(1, Nested(1, Nested(2, longitude)));
  const std::string filter_bad = ToHex(Nested(74, identifier_bad));
  const std::string filter_ok = ToHex(Nested(74, Nested(1, Nested(1, Nested(2, latitude + longitude)))));
  const wire::InitCase filters[] = {
      {"identifier coordinate complete", filter_ok.c_str(), true},
      {"identifier coordinate without latitude", filter_bad.c_str(), false},
  };
  wire::ExpectCheckedParses<pd::PlaceComponentFilter>(filters);
  const std::string info_bad = ToHex(Nested(5, Nested(74, identifier_bad)));
  const wire::InitCase infos[] = {{"filter incomplete", info_bad.c_str(), false}};
  wire::ExpectCheckedParses<pd::PlaceComponentInfo>(infos);
}

}  // namespace
