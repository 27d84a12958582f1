// Venue info and its category browse tree: range-checked enumerations, the
// extension range every message but the filter carries, packed 64-bit lists
// and the tree's fixed shape.
#include "place_components/venue_info.pb.h"

#include <gtest/gtest.h>

#include <string>

#include "wire_fixture.h"

namespace {

namespace pc = kvz::place_components;
using wire::ExpectAllKnown;
using wire::ExpectAllUnknown;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

TEST(VenueInfoWire, EnumerationFieldsAcceptTheirRangesOnly) {
  for (const char* hex : {"10 00", "10 04", "28 00", "28 02"}) ExpectAllKnown<pc::VenueInfoComponentValue>(hex);
  for (const char* hex : {"10 05", "28 03", "28 FF FF FF FF FF FF FF FF FF 01"}) {
    ExpectAllUnknown<pc::VenueInfoComponentValue>(hex);
  }
  ExpectAllKnown<pc::VenueFeature>("10 04");
  ExpectAllUnknown<pc::VenueFeature>("10 05");
  ExpectAllKnown<pc::VenueBrowseCategory>("20 02");
  ExpectAllUnknown<pc::VenueBrowseCategory>("20 03");

  // A refused value reads as the zero value and comes back after field 8.
  const auto value = ParseHex<pc::VenueInfoComponentValue>("10 05 28 03 40 01");
  EXPECT_FALSE(value.has_venue_feature_type());
  EXPECT_EQ(value.venue_feature_type(), pc::VENUE_FEATURE_TYPE_UNKNOWN);
  EXPECT_FALSE(value.has_value_5());
  EXPECT_EQ(ToHex(SerializeBytes(value)), "40 01 10 05 28 03");

  const pc::VenueInfoComponentValue empty;
  EXPECT_EQ(SerializeBytes(empty), "");
  EXPECT_EQ(empty.venue_feature_type(), pc::VENUE_FEATURE_TYPE_UNKNOWN);
  EXPECT_EQ(empty.value_5(), 0);
  EXPECT_EQ(SerializeBytes(pc::VenueInfoComponentFilter()), "");
}

template <typename M>
class VenueMessage : public ::testing::Test {};
using VenueMessages =
    ::testing::Types<pc::VenueInfoComponentValue, pc::VenueFeature, pc::VenueLabel, pc::VenueCategoryBrowse,
                     pc::VenueBrowseList, pc::VenueBrowseGroupView, pc::VenueBrowseGroupLeafView,
                     pc::VenueBrowseCategory, pc::VenueBrowseGroup, pc::VenueBrowseLeaf, pc::VenueBrowseItem,
                     pc::VenueLocalizedName, pc::VenueInfoText, pc::VenueInfoComponentFilter>;
TYPED_TEST_SUITE(VenueMessage, VenueMessages);

TYPED_TEST(VenueMessage, NumbersFromTheExtensionRangeAndPastItStayUnknown) {
  // Fields 1000, 1999 and 2000; no extension is declared for any range.
  ExpectAllUnknown<TypeParam>("C0 3E 01 F8 7C 02 82 7D 01 78");
}

TEST(VenueBrowseWire, SixtyFourBitListsAcceptPackedAndWriteOneTagEach) {
  const auto category = ParseHex<pc::VenueBrowseCategory>("12 0B 01 FF FF FF FF FF FF FF FF FF 01");
  ASSERT_EQ(category.values_2_size(), 2);
  EXPECT_EQ(category.values_2(1), UINT64_MAX);
  EXPECT_EQ(ToHex(SerializeBytes(category)), "10 01 10 FF FF FF FF FF FF FF FF FF 01");

  // Packed and unpacked records of one list may arrive mixed; order is kept.
  const auto group = ParseHex<pc::VenueBrowseGroup>("28 07 2A 02 08 09 28 0A");
  EXPECT_EQ(ToHex(SerializeBytes(group)), "28 07 28 08 28 09 28 0A");
}

TEST(VenueBrowseWire, NegativeInt32FieldsTakeTenBytes) {
  ExpectAllKnown<pc::VenueBrowseItem>("10 FF FF FF FF FF FF FF FF FF 01");
  EXPECT_EQ(ParseHex<pc::VenueBrowseItem>("10 FF FF FF FF FF FF FF FF FF 01").value_2(), -1);
  ExpectAllKnown<pc::VenueInfoComponentValue>("40 80 80 80 80 F8 FF FF FF FF 01");
  EXPECT_EQ(ParseHex<pc::VenueInfoComponentValue>("40 80 80 80 80 F8 FF FF FF FF 01").value_8(), INT32_MIN);
}

TEST(VenueBrowseWire, TreeRoundTripsDownToTheNameRecords) {
  // value > browse (3) > group-and-leaf view (4) > leaf (4) > name (2) >
  // text_1 "a"; then a label with two identifier records and a name.
  const auto value = wire::ExpectRoundTrip<pc::VenueInfoComponentValue>(
      "1A 09 22 07 22 05 12 03 0A 01 61 3A 08 0A 02 08 01 0A 00 12 00");
  EXPECT_EQ(value.venue_category_browse().venue_browse_group_leaf_view().venue_browse_leaf().localized_name().text_1(),
            "a");
  EXPECT_FALSE(value.venue_category_browse().has_venue_browse_list());
  ASSERT_EQ(value.venue_labels_size(), 1);
  EXPECT_EQ(value.venue_labels(0).venue_identifiers_size(), 2);
  EXPECT_TRUE(value.venue_labels(0).has_localized_name());
  EXPECT_TRUE(value.IsInitialized());
  // The browse tree has no field 3.
  ExpectAllUnknown<pc::VenueCategoryBrowse>("1A 00");
}

}  // namespace
