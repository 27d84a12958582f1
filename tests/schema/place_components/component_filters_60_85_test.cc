// Filters of the component types 60 to 85 and the collection media records:
// presence decides what is written (in the filter hub too), ranges of the
// media enumerations, and place references that carry their coordinates'
// required fields.
#include "place_components/component_filters_60_85.pb.h"

#include <gtest/gtest.h>

#include <string>

#include "place_data/component_filter_hub.pb.h"
#include "wire_fixture.h"

namespace {

namespace pc = kvz::place_components;
using wire::ExpectAllKnown;
using wire::ExpectAllUnknown;
using wire::FromHex;
using wire::Nested;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

// Stateless fixture template, instantiated by gtest once for each type in the list below, so a
// further field-less filter is covered by adding its type there.
template <typename M>
class EmptyFilter : public ::testing::Test {};
using EmptyFilters =
    ::testing::Types<pc::PlacecardLayoutComponentFilter, pc::PrototypeContainerComponentFilter,
                     pc::TransitVehiclePositionComponentFilter, pc::LinkedServiceComponentFilter,
                     pc::BusinessHoursComponentFilter, pc::TransitTripStopComponentFilter,
                     pc::TransitTripGeometryComponentFilter, pc::PlaceQuestionnaireComponentFilter,
                     pc::CollectionIdsComponentFilter, pc::Iso3166CodeComponentFilter,
                     pc::GuideGroupComponentFilter, pc::ExploreGuidesComponentFilter>;
// The suite must be bound to its type list before the first TYPED_TEST that names it.
TYPED_TEST_SUITE(EmptyFilter, EmptyFilters);

// The input mixes wire types: fields 1, 1000 and 1999 are varints, while 82 7D 01 78 is field 2000
// holding the one-byte string "x". Declaring a field 1 in one of these filters would make 08 01
// known and break the expectation for that type.
TYPED_TEST(EmptyFilter, WritesNothingAndKeepsEveryFieldAsUnknown) {
  EXPECT_EQ(SerializeBytes(TypeParam()), "");
  // Field 1, then 1000 and 1999 (inside the range where there is one, with
  // no extension declared) and 2000.
  ExpectAllUnknown<TypeParam>("08 01 C0 3E 01 F8 7C 02 82 7D 01 78");
}

// Calling the mutable accessor is enough to make the held filter present. The tag E2 03 decodes to
// 482, which is field 60 with wire type 2, and the 00 after it is the length of the empty filter.
TEST(EmptyFilterInHubWire, CountsAsPresentAndKeepsItsUnknownFields) {
  kvz::place_data::PlaceComponentFilter hub;
  hub.mutable_placecard_layout();
  EXPECT_EQ(ToHex(SerializeBytes(hub)), "E2 03 00");
  EXPECT_TRUE(ParseHex<kvz::place_data::PlaceComponentFilter>("E2 03 00").has_placecard_layout());
  // Field 1000 inside the held filter stays with the filter.
  const auto held = wire::ExpectRoundTrip<kvz::place_data::PlaceComponentFilter>("E2 03 03 C0 3E 01");
  // The unknown fields are compared as raw bytes with the tag included: C0 3E is field 1000 as a
  // varint, and 01 is its value.
  EXPECT_EQ(ToHex(held.placecard_layout().unknown_fields()), "C0 3E 01");
}

// 300 is written as AC 02, because 0x2C + 2 * 128 = 300. Setting a flag to false still writes its
// tag and 00; only clearing a field removes it from the output.
TEST(CollectionComponentFilterWire, PresenceNotValueDecidesWhatIsWritten) {
  pc::CollectionComponentFilter filter;
  filter.set_value_1(300);
  filter.set_flag_2(true);
  EXPECT_EQ(ToHex(SerializeBytes(filter)), "08 AC 02 10 01");
  filter.set_flag_2(false);
  filter.set_flag_7(false);
  EXPECT_EQ(ToHex(SerializeBytes(filter)), "08 AC 02 10 00 38 00");
  filter.clear_value_1();
  EXPECT_EQ(ToHex(SerializeBytes(filter)), "10 00 38 00");
}

// A negative int32 is sign-extended to 64 bits before varint encoding, and 64 bits in groups of
// seven need ten bytes.
TEST(FilterWire, NegativeInt32FieldsTakeTenBytes) {
  pc::RelatedPlaceComponentFilter related;
  related.set_value_1(-1);
  EXPECT_EQ(ToHex(SerializeBytes(related)), "08 FF FF FF FF FF FF FF FF FF 01");
  EXPECT_EQ(ParseHex<pc::RelatedPlaceComponentFilter>("08 FF FF FF FF FF FF FF FF FF 01").value_1(), -1);
  ExpectAllKnown<pc::CollectionMediaMeasure>("08 FF FF FF FF FF FF FF FF FF 01");
}

TEST(TransitTripStopTimeFilterWire, HoldsTheScheduleFiltersWindowsAndInterval) {
  // Window 1 with number_2 = 1, an empty window 2, an interval with
  // number_1 = 5, then the flag.
  const auto filter =
      wire::ExpectRoundTrip<pc::TransitTripStopTimeComponentFilter>("0A 02 10 01 12 00 1A 02 08 05 20 01");
  EXPECT_EQ(filter.schedule_window_1().number_2(), 1u);
  // The bytes 12 00 carry a zero length, yet they still mark the second window as present.
  EXPECT_TRUE(filter.has_schedule_window_2());
  EXPECT_EQ(filter.time_interval().number_1(), 5u);
  EXPECT_TRUE(filter.flag_4());
}

TEST(CollectionMediaWire, EnumerationFieldsAcceptTheirRangesOnly) {
  for (const char* hex : {"18 00", "18 05", "20 00", "20 13"}) ExpectAllKnown<pc::CollectionMediaItem>(hex);
  // These are the first values past each range, 6 for field 3 and 20 (hex 14) for field 4,
  // followed by -1 in its ten-byte form.
  for (const char* hex : {"18 06", "20 14", "20 FF FF FF FF FF FF FF FF FF 01"}) {
    ExpectAllUnknown<pc::CollectionMediaItem>(hex);
  }
  ExpectAllKnown<pc::CollectionMediaMeasure>("10 02");
  ExpectAllUnknown<pc::CollectionMediaMeasure>("10 03");
  // The refused 3 arrives first but is written last, since known fields precede the unknown ones.
  const auto measure = ParseHex<pc::CollectionMediaMeasure>("10 03 08 04");
  EXPECT_FALSE(measure.has_value_2());
  EXPECT_EQ(ToHex(SerializeBytes(measure)), "08 04 10 03");
}

// The setters run roughly in reverse field order, so the expected bytes show that output follows
// field numbers: text 1, subtype 4, both pairs at 5, measure 6. The pairs keep the order in which
// they were added.
TEST(CollectionMediaWire, StringPairsAreWrittenInListOrderBetweenFieldsFourAndSix) {
  pc::CollectionMediaItem item;
  item.mutable_measure()->set_value_1(1);
  item.add_string_pairs()->set_text_1("a");
  item.add_string_pairs()->set_text_2("b");
  item.set_media_subtype(kvz::geo_types::MEDIA_SUBTYPE_AUDIO_BOOK);
  item.set_text_1("t");
  EXPECT_EQ(ToHex(SerializeBytes(item)), "0A 01 74 20 13 2A 03 0A 01 61 2A 03 12 01 62 32 02 08 01");
}

TEST(PlaceCollectionItemFilterWire, PlaceReferencesCarryTheirCoordinatesRequiredFields) {
  // Each string is one whole element of repeated field 1, tag and length included, so joining two
  // of them yields a list of two references.
  const std::string complete = Nested(1, FromHex(wire::kCompletePlace));
  const std::string incomplete = Nested(1, FromHex(wire::kPlaceWithoutLatitude));
  const std::string both_complete = ToHex(complete + complete);
  const std::string second_incomplete = ToHex(complete + incomplete);
  const wire::InitCase cases[] = {
      {"no references", "", true},
      {"two complete references", both_complete.c_str(), true},
      {"second reference lacks a latitude", second_incomplete.c_str(), false},
  };
  wire::ExpectCheckedParses<pc::PlaceCollectionItemComponentFilter>(cases);

  // Merging appends the source's references after the target's.
  auto target = ParseHex<pc::PlaceCollectionItemComponentFilter>(ToHex(incomplete));
  // List elements are never merged with one another, so the incomplete reference stays at index 0
  // without a latitude and the two complete ones follow it, giving three.
  target.MergeFrom(ParseHex<pc::PlaceCollectionItemComponentFilter>(both_complete));
  ASSERT_EQ(target.place_identifiers_size(), 3);
  EXPECT_FALSE(target.place_identifiers(0).identifier().coordinate().has_latitude());
  EXPECT_EQ(SerializeBytes(target), incomplete + complete + complete);
}

}  // namespace
