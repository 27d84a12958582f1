// Result refinements: the refinement and its payloads, metadata, toggles,
// ranges, multi-select, sort, guides home, open options, and the sets and
// queries that bundle them.
#include <gtest/gtest.h>

#include <string>

#include "search_shared/range_refinements.pb.h"
#include "search_shared/refinement_options.pb.h"
#include "search_shared/refinement_sets.pb.h"
#include "search_shared/refinement_toggles.pb.h"
#include "wire_fixture.h"

namespace {

using namespace kvz::search_shared;
using wire::ExpectRoundTrip;
using wire::FromHex;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;
using wire::kCoordinateWithoutLongitude;
using wire::kPlaceWithoutLatitude;

TEST(ResultRefinementWire, EveryPresentPayloadIsKept) {
  ResultRefinement toggle;
  toggle.set_refinement_type(RESULT_REFINEMENT_TYPE_TOGGLE);
  // Calling the mutable accessor is enough to make the payload present, so an empty toggle is
  // written as 12 00.
  toggle.mutable_toggle();
  EXPECT_EQ(ToHex(SerializeBytes(toggle)), "08 01 12 00");

  // A range refinement that also carries a toggle keeps both, in field order.
  const auto range_and_toggle = ParseHex<ResultRefinement>("08 02 1A 00 12 00");
  // The refinement type is 2 for a range, yet the toggle is not dropped. The payloads are
  // independent fields, not alternatives of which the last one wins.
  EXPECT_TRUE(range_and_toggle.has_toggle());
  EXPECT_TRUE(range_and_toggle.has_range());
  EXPECT_EQ(ToHex(SerializeBytes(range_and_toggle)), "08 02 12 00 1A 00");

  // All six payloads, sent in descending order, come back ascending: each is
  // a known field of its own.
  const auto all = ParseHex<ResultRefinement>("3A 00 32 00 2A 00 22 00 1A 00 12 00 08 03");
  EXPECT_TRUE(all.has_multi_select() && all.has_sort() && all.has_guides_home() && all.has_open_options());
  EXPECT_EQ(ToHex(SerializeBytes(all)), "08 03 12 00 1A 00 22 00 2A 00 32 00 3A 00");

  // 7 is no refinement type; a value read before it stays.
  EXPECT_FALSE(ExpectRoundTrip<ResultRefinement>("08 07").has_refinement_type());
  // The refused type value moves behind the toggle, because unknown fields are written after the
  // known ones.
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<ResultRefinement>("08 07 12 00"))), "12 00 08 07");
  // The same field arrives twice. The valid 1 is stored, and the later 7 goes to the unknown
  // fields without clearing it.
  const auto kept = ExpectRoundTrip<ResultRefinement>("08 01 08 07");
  EXPECT_EQ(kept.refinement_type(), RESULT_REFINEMENT_TYPE_TOGGLE);
  EXPECT_EQ(ExpectRoundTrip<ResultRefinement>("08 05").refinement_type(), RESULT_REFINEMENT_GUIDES_HOME);
}

TEST(ResultRefinementWire, SetsQueriesAndCriteria) {
  const auto criteria = ParseHex<RefinementCriteria>("08 01 08 1E 08 02");
  // Hex 1E is 30, which this enum does not contain. The list therefore holds 1 and 2, and 08 1E is
  // written after them although it arrived in between.
  ASSERT_EQ(criteria.criteria_1_size(), 2);
  EXPECT_EQ(ToHex(SerializeBytes(criteria)), "08 01 08 02 08 1E");
  // The packed form of field 1 (tag 0A) is accepted as well and comes back unpacked.
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<RefinementCriteria>("0A 02 01 02"))), "08 01 08 02");
  EXPECT_EQ(ExpectRoundTrip<RefinementCriteria>("10 1D").criteria_2(0), 29);

  // An empty sections message is still present, unlike the two default-constructed lists below,
  // which produce no bytes.
  EXPECT_TRUE(ExpectRoundTrip<ResultRefinementSet>("1A 00").has_sections());
  EXPECT_EQ(SerializeBytes(ResultRefinementList()), "");
  EXPECT_EQ(SerializeBytes(ResultRefinementGroupList()), "");

  // The set wraps refinements and groups in one-field messages; the query
  // holds them directly.
  const auto set = ExpectRoundTrip<ResultRefinementSet>("0A 04 0A 02 08 01 12 04 0A 02 0A 00");
  // Reading the set takes one more step than reading the query: 0A 04 opens the list message, and
  // the 0A 02 inside it opens the refinement. The group's 0A 00 is a present empty string.
  EXPECT_EQ(set.refinement_list().refinements(0).refinement_type(), RESULT_REFINEMENT_TYPE_TOGGLE);
  EXPECT_EQ(set.group_list().groups(0).string_1(), "");
  // Here field 1 is the refinement itself, field 3 a group, field 4 the origin type and field 5
  // the criteria, whose 18 01 sets bool_3.
  const auto query = ExpectRoundTrip<ResultRefinementQuery>("0A 02 08 01 1A 02 0A 00 20 03 2A 02 18 01");
  EXPECT_EQ(query.refinements(0).refinement_type(), RESULT_REFINEMENT_TYPE_TOGGLE);
  EXPECT_EQ(query.groups_size(), 1);
  EXPECT_EQ(query.origin_type(), RESULT_REFINEMENT_ORIGIN_TYPE_AUTOCOMPLETE);
  EXPECT_TRUE(query.criteria().bool_3());
  // Origin type 3 was accepted just above; 4 is refused and leaves the field unset.
  EXPECT_FALSE(ExpectRoundTrip<ResultRefinementQuery>("20 04").has_origin_type());
}

TEST(ResultRefinementInit, GuidesHomeAndSectionPlacesDecide) {
  ResultRefinementQuery query;
  // The pointer refers to the message inside the query, so the later changes through it take
  // effect on the query's own initialization state.
  ResultRefinementGuidesHome* guides = query.add_refinements()->mutable_guides_home();
  guides->set_guides_home_type(RESULT_REFINEMENT_GUIDES_HOME_TYPE_LOCATION);
  ASSERT_TRUE(guides->mutable_coordinate()->ParsePartialFromString(FromHex(kCoordinateWithoutLongitude)));
  // The coordinate lacks its required longitude, and that alone makes the enclosing query
  // uninitialized.
  wire::ExpectOnlyPartialParseAccepts(query);

  // Supplying the longitude is enough; nothing else in the query is required at this point.
  guides->mutable_coordinate()->set_longitude(3.0);
  EXPECT_TRUE(query.IsInitialized());
  // Required fields count only while the message holding them is present. The type still says
  // location, but no rule ties it to a coordinate, so the query stays initialized without one.
  guides->clear_coordinate();
  EXPECT_TRUE(query.IsInitialized());

  // Through the region and the place reference of a guides-home refinement.
  ResultRefinementGroup group;
  // The incomplete coordinate is a point in the region's repeated list, so the check has to visit
  // list elements too.
  ASSERT_TRUE(group.add_refinements()->mutable_guides_home()->mutable_map_region()->add_points()->ParsePartialFromString(
      FromHex(kCoordinateWithoutLongitude)));
  EXPECT_FALSE(group.IsInitialized());
  ResultRefinementSet set;
  // Partial parsing is needed to put the incomplete place here, since a full parse would reject
  // the missing latitude.
  ASSERT_TRUE(set.mutable_refinement_list()
                  ->add_refinements()
                  ->mutable_guides_home()
                  ->mutable_place_identifier()
                  ->ParsePartialFromString(FromHex(kPlaceWithoutLatitude)));
  EXPECT_FALSE(set.IsInitialized());

  // Through the place references of the sections that go with refinements.
  ResultRefinementSet with_sections;
  // This set has no refinements, so the result below can come from nothing but the place in its
  // sections.
  ASSERT_TRUE(with_sections.mutable_sections()
                  ->mutable_search_section_list()
                  ->add_sections()
                  ->mutable_places()
                  ->add_places()
                  ->ParsePartialFromString(FromHex(kPlaceWithoutLatitude)));
  EXPECT_FALSE(with_sections.IsInitialized());
  ResultRefinementQuery with_related;
  // The query reaches its places by another route, the entity list of a related entity section.
  ASSERT_TRUE(with_related.mutable_sections()
                  ->add_related_entity_sections()
                  ->mutable_entity_list()
                  ->add_places()
                  ->ParsePartialFromString(FromHex(kPlaceWithoutLatitude)));
  EXPECT_FALSE(with_related.IsInitialized());
}

TEST(RefinementMetadataWire, Fixtures) {
  ResultRefinementMetadata sort;
  sort.set_metadata_type(RESULT_REFINEMENT_METADATA_TYPE_SORT);
  sort.mutable_sort_metadata();
  EXPECT_EQ(ToHex(SerializeBytes(sort)), "08 02 1A 00");
  // Both metadata messages are kept beside type 1, each with its own type value: 10 02 inside the
  // default metadata and 08 03 inside the sort metadata.
  const auto both = ExpectRoundTrip<ResultRefinementMetadata>("08 01 12 02 10 02 1A 02 08 03");
  EXPECT_EQ(both.default_metadata().default_type(), RESULT_REFINEMENT_METADATA_DEFAULT_TYPE_BYTES);
  EXPECT_EQ(both.sort_metadata().sort_type(), RESULT_REFINEMENT_SORT_TYPE_CUSTOM);

  // 0A is 10, the highest connector type accepted here; the next fixture uses 0B, which is 11 and
  // no longer valid.
  const auto connector = ExpectRoundTrip<ResultRefinementToggle>("28 0A");
  EXPECT_EQ(connector.connector_type(), CONNECTOR_TYPE_NACS_DC);
  const auto past = ParseHex<ResultRefinementToggle>("28 0B 20 02");
  EXPECT_FALSE(past.has_connector_type());
  EXPECT_EQ(past.toggle_type(), RESULT_REFINEMENT_TOGGLE_TYPE_OPEN_NOW);
  // The toggle type was sent second but is written first, since the connector value became an
  // unknown field.
  EXPECT_EQ(ToHex(SerializeBytes(past)), "20 02 28 0B");

  ResultRefinementToggle toggle;
  // The largest uint32 needs five varint bytes: four times seven bits make 28, and the remaining
  // four bits give 0F. Being unsigned, it is not extended to ten bytes.
  toggle.set_uint32_6(0xFFFFFFFFu);
  EXPECT_EQ(ToHex(SerializeBytes(toggle)), "30 FF FF FF FF 0F");
  // Any non-zero varint reads as true and is written back as 1.
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<ResultRefinementToggle>("10 02"))), "10 01");
  EXPECT_TRUE(ExpectRoundTrip<ResultRefinementToggle>("1A 00").has_metadata());
}

TEST(RangeRefinementWire, Fixtures) {
  ResultRefinementRangeValue value;
  // Tag 11 is field 2 with the fixed 64-bit wire type. The double 1.5 is 3FF8000000000000 in hex,
  // written with the lowest byte first.
  value.set_double_2(1.5);
  EXPECT_EQ(ToHex(SerializeBytes(value)), "11 00 00 00 00 00 00 F8 3F");
  const auto bad_type = ParseHex<ResultRefinementRangeValue>("30 02 18 01");
  EXPECT_FALSE(bad_type.has_value_type());
  // The getter of an unset field returns the enum's default, here the string type, so
  // has_value_type is what tells a refused value from a real one.
  EXPECT_EQ(bad_type.value_type(), RESULT_REFINEMENT_RANGE_VALUE_TYPE_STRING);
  EXPECT_EQ(ToHex(SerializeBytes(bad_type)), "18 01 30 02");

  ResultRefinementRange range;
  range.set_range_type(RESULT_REFINEMENT_RANGE_TYPE_CONTINUOUS);
  range.mutable_continuous_range();
  EXPECT_EQ(ToHex(SerializeBytes(range)), "08 01 1A 00");
  // The fields arrive as 4, 3, 1 and are written as 1, 3, 4.
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<ResultRefinementRange>("22 00 1A 00 08 02"))), "08 02 1A 00 22 00");

  const auto discrete = ExpectRoundTrip<ResultRefinementDiscreteRange>("0A 02 0A 00 0A 02 22 00 0A 02 18 01 10 05");
  // Tag 0A occurs three times and gives three values, each with a different field set. The closing
  // 10 05 lies outside them and belongs to the range itself.
  ASSERT_EQ(discrete.range_values_size(), 3);
  EXPECT_TRUE(discrete.range_values(0).has_string_1());
  EXPECT_TRUE(discrete.range_values(1).has_string_4());
  EXPECT_TRUE(discrete.range_values(2).bool_3());
  EXPECT_EQ(discrete.uint32_2(), 5u);
}

TEST(RefinementOptionsWire, Fixtures) {
  ResultRefinementMultiSelect multi;
  multi.add_elements()->set_string_1("a");
  multi.add_elements()->set_connector_type(CONNECTOR_TYPE_CCS2);
  // The type is set after the elements and is also written after them, but for another reason: its
  // field number 8 is higher than the elements' 2.
  multi.set_multi_select_type(RESULT_REFINEMENT_MULTI_SELECT_TYPE_PRICE);
  EXPECT_EQ(ToHex(SerializeBytes(multi)), "12 03 0A 01 61 12 02 30 05 40 04");
  // 7 is the last multi-select type, so 8 is refused here and 7 is read as a value below.
  EXPECT_FALSE(ExpectRoundTrip<ResultRefinementMultiSelect>("40 08").has_multi_select_type());
  EXPECT_EQ(ExpectRoundTrip<ResultRefinementMultiSelect>("40 07").multi_select_type(),
            RESULT_REFINEMENT_MULTI_SELECT_TYPE_HIKE_ELEVATION_GAIN);
  EXPECT_FALSE(ExpectRoundTrip<ResultRefinementMultiSelect>("20 02").has_clause_type());
  EXPECT_FALSE(ExpectRoundTrip<ResultRefinementMultiSelectElement>("28 02").has_element_type());

  ResultRefinementGuidesHome guides;
  guides.set_guides_home_type(RESULT_REFINEMENT_GUIDES_HOME_TYPE_PLACE);
  guides.mutable_place_identifier();
  EXPECT_EQ(ToHex(SerializeBytes(guides)), "08 01 12 00");
  EXPECT_FALSE(ExpectRoundTrip<ResultRefinementGuidesHome>("08 03").has_guides_home_type());
  // 2A is field 5, and the 12 00 inside it is an empty second string that still counts as set.
  EXPECT_EQ(ExpectRoundTrip<ResultRefinementGuidesHome>("2A 02 12 00").string_triple().has_string_2(), true);

  ResultRefinementOpenOptionsElement element;
  // An explicitly set 0.0 is written in full, one tag byte and eight zero bytes. Clearing the
  // field, not setting it to zero, is what removes it from the output.
  element.set_double_2(0.0);
  EXPECT_EQ(ToHex(SerializeBytes(element)), "11 00 00 00 00 00 00 00 00");
  element.clear_double_2();
  EXPECT_EQ(SerializeBytes(element), "");

  const auto open = ExpectRoundTrip<ResultRefinementOpenOptions>("12 02 20 01 1A 09 11 00 00 00 00 00 00 F0 3F");
  // The toggle takes 2 bytes (20 01) and the element 9: one tag byte plus the eight bytes of 1.0.
  EXPECT_EQ(open.toggle().toggle_type(), RESULT_REFINEMENT_TOGGLE_TYPE_EV_CHARGING);
  EXPECT_EQ(open.open_options_element().double_2(), 1.0);
  // A double cut short inside the element fails the parse.
  ResultRefinementOpenOptions truncated;
  // The declared length 05 matches the bytes that follow, but after the tag just four of the
  // double's eight bytes are left. Partial parsing tolerates missing required fields, not
  // malformed data.
  EXPECT_FALSE(truncated.ParsePartialFromString(FromHex("1A 05 11 00 00 00 00")));
}

TEST(RefinementOptionsInit, StyledElementsAndGuidesHome) {
  ResultRefinement refinement;
  // Empty style attributes in both lists leave the refinement initialized, so the failure further
  // down comes from the coordinate alone.
  refinement.mutable_multi_select()->add_elements()->mutable_style_attributes();
  refinement.mutable_sort()->add_elements()->mutable_style_attributes();
  EXPECT_TRUE(refinement.IsInitialized());

  ResultRefinementGuidesHome* guides = refinement.mutable_guides_home();
  ASSERT_TRUE(guides->mutable_coordinate()->ParsePartialFromString(FromHex(kCoordinateWithoutLongitude)));
  EXPECT_FALSE(guides->IsInitialized());
  // The state is computed from the contents on each call, so the parent reports the incomplete
  // coordinate without being told of the change.
  EXPECT_FALSE(refinement.IsInitialized());
  // Zero is enough, because a required field must be set, not non-zero.
  guides->mutable_coordinate()->set_longitude(0.0);
  EXPECT_TRUE(refinement.IsInitialized());
}

}  // namespace
