// Wire behaviour of the collection, place collection item, guide group and
// explore guides values.
#include "place_components/collections.pb.h"

#include <gtest/gtest.h>

#include <functional>

#include "place_components/guides.pb.h"
#include "wire_fixture.h"

namespace {

namespace pc = kvz::place_components;
using wire::ToHex;

// Each optional field is written once set, whatever it holds; the length of
// the tag (one or two bytes) follows the field number.
TEST(CollectionComponentValueWire, PresenceIsTrackedPerField) {
  struct Case {
    const char* field;
    std::function<void(pc::CollectionComponentValue&)> set;
    const char* expected;
  };
  const Case kCases[] = {
      {"number_9 = 0", [](auto& c) { c.set_number_9(0); }, "48 00"},
      {"value_12 = 0.0", [](auto& c) { c.set_value_12(0.0); }, "61 00 00 00 00 00 00 00 00"},
      {"text_13 = empty", [](auto& c) { c.set_text_13(""); }, "6A 00"},
      {"flag_16 = false", [](auto& c) { c.set_flag_16(false); }, "80 01 00"},
      {"kind_18 = 0", [](auto& c) { c.set_kind_18(pc::ImageOrientationScope::IMAGE_TYPE_UNKNOWN); },
       "90 01 00"},
      {"empty publisher", [](auto& c) { c.mutable_publisher(); }, "7A 00"},
      {"empty media item", [](auto& c) { c.add_media_items(); }, "CA 01 00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.field);
    pc::CollectionComponentValue value;
    EXPECT_EQ(ToHex(wire::SerializeBytes(value)), "");
    c.set(value);
    EXPECT_EQ(ToHex(wire::SerializeBytes(value)), c.expected);
  }
}

TEST(CollectionComponentValueWire, RefusedKindIsWrittenAfterTheLastField) {
  const auto value =
      wire::ParseHex<pc::CollectionComponentValue>("90 01 03 DA 01 02 1A 00");
  EXPECT_FALSE(value.has_kind_18());
  ASSERT_EQ(value.localized_strings_27_size(), 1);
  EXPECT_EQ(ToHex(wire::SerializeBytes(value)), "DA 01 02 1A 00 90 01 03");
}

TEST(CollectionComponentValueWire, ItemsKeepOrderAndTheirOwnUnknownFields) {
  // Three items: flag_5 true with field 1000; field 99 alone; flag_10 false.
  const auto value = wire::ExpectRoundTrip<pc::CollectionComponentValue>(
      "32 05 28 01 C0 3E 01 32 03 98 06 05 32 02 50 00");
  ASSERT_EQ(value.collection_items_size(), 3);
  EXPECT_EQ(ToHex(wire::SerializeBytes(value.collection_items(0))), "28 01 C0 3E 01");
  EXPECT_EQ(ToHex(wire::SerializeBytes(value.collection_items(1))), "98 06 05");
  EXPECT_TRUE(value.collection_items(2).has_flag_10());
}

TEST(GuideGroupComponentValueWire, RefusedEntryKindStaysInsideItsEntry) {
  const auto group =
      wire::ParseHex<pc::GuideGroupComponentValue>("10 02 1A 04 08 03 12 00 1A 02 08 02");
  ASSERT_EQ(group.guide_entries_size(), 2);
  EXPECT_FALSE(group.guide_entries(0).has_kind_1());
  EXPECT_TRUE(group.guide_entries(0).has_captioned_photo());
  EXPECT_EQ(group.guide_entries(1).kind_1(), pc::ImageOrientationScope::IMAGE_TYPE_PORTRAIT);
  // The refused kind is written back inside the first entry, after field 2.
  EXPECT_EQ(ToHex(wire::SerializeBytes(group)), "10 02 1A 04 12 00 08 03 1A 02 08 02");
}

TEST(ExploreGuidesWire, EmptyTextsArePresentUnsetOnesAbsent) {
  pc::ExploreGuidesText text;
  text.set_text_2("");
  EXPECT_EQ(ToHex(wire::SerializeBytes(text)), "12 00");

  pc::ExploreGuidesComponentValue value;
  value.set_text_4("");
  value.mutable_guides_location_entry();
  EXPECT_EQ(ToHex(wire::SerializeBytes(value)), "0A 00 22 00");
}

}  // namespace
