// Result sections and records, browse categories and list filters, location
// scope and search sections, and search enrichment.
#include <gtest/gtest.h>

#include <string>

#include "search_shared/browse_categories.pb.h"
#include "search_shared/location_scope.pb.h"
#include "search_shared/result_sections.pb.h"
#include "search_shared/search_enrichment.pb.h"
#include "wire_fixture.h"

namespace {

using namespace kvz::search_shared;
using wire::ExpectRoundTrip;
using wire::FromHex;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;
using wire::kCompletePlace;
using wire::kCoordinateWithoutLongitude;
using wire::kPlaceWithoutLatitude;

TEST(ResultRecordsWire, Fixtures) {
  ResultNumericSummary zero;
  // A field set to 0.0 counts as present, so it is written: key 11 is field 2 with wire type 1 (2
  // << 3 | 1), followed by eight zero bytes.
  zero.set_double_2(0.0);
  EXPECT_EQ(ToHex(SerializeBytes(zero)), "11 00 00 00 00 00 00 00 00");

  // The two numeric records share one layout: each reads the other's bytes.
  const char kSummary[] = "08 07 11 00 00 00 00 00 00 F0 3F 19 00 00 00 00 00 00 00 C0 21 00 00 00 00 00 00 E0 3F";
  // The doubles are little-endian: after 08 07, the fields 2, 3 and 4 end in F0 3F, 00 C0 and E0
  // 3F, which read as 1.0, -2.0 and 0.5.
  const auto alt = ExpectRoundTrip<ResultNumericSummaryAlt>(kSummary);
  EXPECT_EQ(alt.uint32_1(), 7u);
  EXPECT_EQ(alt.double_2(), 1.0);
  EXPECT_EQ(alt.double_3(), -2.0);
  EXPECT_EQ(alt.double_4(), 0.5);
  EXPECT_EQ(ExpectRoundTrip<ResultNumericSummary>(kSummary).double_4(), 0.5);

  // Section type 8 is one past the last: the other fields stay.
  const auto section = ExpectRoundTrip<SearchResultSection>("0A 01 61 18 08");
  EXPECT_FALSE(section.has_section_type());
  EXPECT_EQ(section.string_1(), "a");
  // Direction intent items (field 2) are typed and keep their order.
  const auto items = ExpectRoundTrip<SearchResultSection>("0A 01 61 12 03 0A 01 62 12 02 18 02 18 07");
  ASSERT_EQ(items.direction_intent_items_size(), 2);
  EXPECT_EQ(items.direction_intent_items(0).text_1(), "b");
  EXPECT_EQ(items.direction_intent_items(1).value_3(), 2u);
  // Empty unknown fields prove that section type 7 was stored, so 7 and the refused 8 above mark
  // the upper edge of the accepted values.
  EXPECT_EQ(items.unknown_fields(), "");

  // An unset field takes no bytes, yet its getter still returns the declared default.
  EXPECT_EQ(SerializeBytes(GuideSummaryLayout()), "");
  EXPECT_EQ(GuideSummaryLayout().cell_type(), GUIDE_SUMMARY_CELL_WITH_THUMBNAIL);
  EXPECT_EQ(ExpectRoundTrip<CategorySearchResultSection>("18 01 22 00").cell_type(),
            CATEGORY_SEARCH_RESULT_SECTION_CELL_TYPE_TWO_LINE_NAME);
  // The refused tier 3 survives the round trip because it is kept among the unknown fields.
  EXPECT_FALSE(ExpectRoundTrip<SearchTierInfo>("08 03").has_tier());
}

TEST(BrowseCategoriesWire, Fixtures) {
  BrowseCategoriesComponentFilter filter;
  filter.set_bool_1(true);
  EXPECT_EQ(ToHex(SerializeBytes(filter)), "08 01");
  // Field 1000 lies in the extension range and stays as an unknown field.
  ExpectRoundTrip<BrowseCategoriesComponentFilter>("08 01 C0 3E 05");

  BrowseCategory category;
  category.set_string_1("a");
  // An added but empty subcategory is still an element: it is written as key 22 with length 0 and
  // is counted again after a parse.
  category.add_subcategories();
  category.set_bool_12(true);
  EXPECT_EQ(ToHex(SerializeBytes(category)), "0A 01 61 22 00 60 01");
  EXPECT_EQ(ExpectRoundTrip<BrowseCategory>("0A 01 61 22 00 60 01").subcategories_size(), 1);
  // An out-of-range sort order is written after the known fields.
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<BrowseCategory>("38 03 60 01"))), "60 01 38 03");
  EXPECT_EQ(ExpectRoundTrip<BrowseCategory>("38 02 40 02 48 02").subcategory_type(),
            BROWSE_SUBCATEGORY_TYPE_BUILDINGS);

  // enum_2 refuses 3 and accepts 2. The round trip passes for both, so only the presence check
  // tells them apart.
  EXPECT_FALSE(ExpectRoundTrip<CollectionReference>("10 03").has_enum_2());
  EXPECT_TRUE(ExpectRoundTrip<CollectionReference>("10 02").has_enum_2());

  StringTriple triple;
  // Presence, not content, decides whether a string is written: set to empty it gives 12 00 and is
  // present again after a parse, while a message never touched gives no bytes.
  triple.set_string_2("");
  EXPECT_EQ(ToHex(SerializeBytes(triple)), "12 00");
  EXPECT_TRUE(ParseHex<StringTriple>("12 00").has_string_2());
  EXPECT_EQ(SerializeBytes(StringTriple()), "");
}

TEST(BrowseCategoriesWire, ListFiltersAreUnpackedAndClosed) {
  // Each value carries its own key 08. AC 02 is 300: 0x2C + (2 << 7) = 44 + 256.
  EXPECT_EQ(ExpectRoundTrip<Uint32ListFilter>("08 01 08 AC 02").values_1(1), 300u);
  // A packed block, key 0A with length 3, is accepted as input, but the values are written back
  // with one key each.
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<Uint32ListFilter>("0A 03 01 AC 02"))), "08 01 08 AC 02");

  // Subtype 7 is refused, so index 1 holds 6, and the 7 moves behind both stored values on
  // writing. ExpectRoundTrip would fail on that change of order, hence the plain parse.
  const auto subtypes = ParseHex<AddressSubtypeFilter>("10 02 10 07 10 06");
  ASSERT_EQ(subtypes.subtypes_2_size(), 2);
  EXPECT_EQ(subtypes.subtypes_2(1), ADDRESS_SUBTYPE_POSTAL_CODE);
  EXPECT_EQ(ToHex(SerializeBytes(subtypes)), "10 02 10 06 10 07");
  // The same in packed form.
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<AddressSubtypeFilter>("12 03 02 07 06"))), "10 02 10 06 10 07");
}

TEST(LocationScopeWire, Fixtures) {
  SearchSection places;
  places.set_section_type(SEARCH_SECTION_TYPE_PLACE);
  // Calling the mutable accessor is enough to make the empty sub-message present, which adds 1A
  // 00.
  places.mutable_places();
  EXPECT_EQ(ToHex(SerializeBytes(places)), "10 01 1A 00");
  // Places and guides are independent fields: parsing the second does not clear the first, and the
  // section type does not restrict which of them is kept.
  const auto both = ExpectRoundTrip<SearchSection>("10 02 1A 00 22 00");
  EXPECT_TRUE(both.has_places());
  EXPECT_TRUE(both.has_guides());

  // Content type 9 is refused and 8 is accepted.
  EXPECT_FALSE(ExpectRoundTrip<SearchSection>("38 09").has_content_type());
  EXPECT_EQ(ExpectRoundTrip<SearchSection>("38 08").content_type(), SEARCH_SECTION_CONTENT_TYPE_CATEGORY_FALLBACK);

  // Field 1 is not used by the entity list; its places have the tag 12.
  const auto list = ExpectRoundTrip<RelatedEntityList>("0A 00");
  EXPECT_EQ(list.places_size(), 0);
  EXPECT_EQ(ExpectRoundTrip<RelatedEntityList>("12 00 12 00").places_size(), 2);

  // enums_3 refuses 2 and keeps 1 and 0 in input order; the refused element follows them when
  // written. An element of value 0 is written like the others.
  const auto scope = ParseHex<SearchLocationScope>("18 01 18 02 18 00");
  ASSERT_EQ(scope.enums_3_size(), 2);
  EXPECT_EQ(ToHex(SerializeBytes(scope)), "18 01 18 00 18 02");
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<SearchLocationScope>("1A 02 01 00"))), "18 01 18 00");

  const auto global = ExpectRoundTrip<SearchLocationScope>("08 04 20 05");
  EXPECT_EQ(global.scope_type(), SEARCH_LOCATION_SCOPE_TYPE_GLOBAL);
  EXPECT_TRUE(global.has_enum_4());
  // 6 is refused by enum_4, while the 5 parsed above is accepted.
  EXPECT_FALSE(ExpectRoundTrip<SearchLocationScope>("20 06").has_enum_4());

  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<RelatedEntitySection>("10 AC 02"))), "10 AC 02");
  EXPECT_EQ(ExpectRoundTrip<SearchScopeLocation>("10 01").bool_2(), true);
}

// IsInitialized descends through nested and repeated messages, so one missing latitude or
// longitude makes the outermost message uninitialized. The fragments are loaded with partial
// parses, since a checked parse would report failure on the incomplete ones.
TEST(LocationScopeInit, CoordinatesAndPlaceReferencesDecide) {
  SearchLocationScope scope;
  ASSERT_TRUE(scope.mutable_location()->mutable_coordinate()->ParsePartialFromString(
      FromHex(kCoordinateWithoutLongitude)));
  EXPECT_FALSE(scope.location().IsInitialized());
  EXPECT_FALSE(scope.IsInitialized());
  // Serialization still writes every present field.
  EXPECT_EQ(ToHex(SerializeBytes(scope)), "12 0B 0A 09 09 00 00 00 00 00 00 F0 3F");

  SearchSectionList sections;
  SearchSection* section = sections.add_sections();
  ASSERT_TRUE(section->mutable_guides()->add_guides()->ParsePartialFromString(FromHex(kPlaceWithoutLatitude)));
  EXPECT_FALSE(sections.IsInitialized());
  // Parsing clears the message first, so this replaces the incomplete guide in place instead of
  // merging into it. With the only gap filled, the whole list is initialized.
  ASSERT_TRUE(section->mutable_guides()->mutable_guides(0)->ParsePartialFromString(FromHex(kCompletePlace)));
  EXPECT_TRUE(sections.IsInitialized());

  RelatedEntitySection related;
  ASSERT_TRUE(related.mutable_entity_list()->add_places()->ParsePartialFromString(FromHex(kPlaceWithoutLatitude)));
  EXPECT_FALSE(related.IsInitialized());
}

// The defaults here are not zero: an absent field reads as 15300 or 15400. Comparing against the
// numbers as well as the names makes a renumbering fail the test.
TEST(SearchEnrichmentWire, ReasonTypesDefaultToTheirFirstValue) {
  CandidateFilterReason candidate;
  EXPECT_EQ(candidate.reason_type(), CANDIDATE_FILTER_REASON_TYPE_NONE);
  EXPECT_EQ(candidate.reason_type(), 15300);
  EXPECT_EQ(SerializeBytes(candidate), "");
  OverallFilterReason overall;
  EXPECT_EQ(overall.reason_type(), 15400);
  EXPECT_EQ(SerializeBytes(overall), "");

  // A present default is written; clearing makes it absent and 15300 again.
  candidate.set_reason_type(CANDIDATE_FILTER_REASON_TYPE_NONE);
  // C4 77 is 15300: 0x44 + (0x77 << 7) = 68 + 15232.
  EXPECT_EQ(ToHex(SerializeBytes(candidate)), "08 C4 77");
  // Starting from a value other than the default shows that Clear resets the value as well as the
  // presence.
  candidate.set_reason_type(CANDIDATE_FILTER_REASON_TYPE_MISSING_CREATIVE_ASSETS);
  candidate.Clear();
  EXPECT_FALSE(candidate.has_reason_type());
  EXPECT_EQ(candidate.reason_type(), 15300);

  CandidateFilterReason full;
  full.set_reason_type(CANDIDATE_FILTER_REASON_TYPE_MISSING_CREATIVE_ASSETS);
  full.set_float_2(0.25f);
  full.mutable_metadata();
  // C7 77 is 15303. Key 15 is field 2 as a 32-bit value, 0.25f in little-endian order, and 1A 00
  // is the empty metadata.
  EXPECT_EQ(ToHex(SerializeBytes(full)), "08 C7 77 15 00 00 80 3E 1A 00");
  EXPECT_TRUE(ExpectRoundTrip<CandidateFilterReason>("08 C4 77").has_reason_type());

  // 0 and 15306 are no reasons: the field stays absent and reads 15300.
  for (const char* hex : {"08 00", "08 CA 77"}) {
    SCOPED_TRACE(hex);
    // CA 77 is 15306 (74 + 15232). The round trip also shows that a refused value is not lost on
    // writing.
    const auto bad = ExpectRoundTrip<CandidateFilterReason>(hex);
    EXPECT_FALSE(bad.has_reason_type());
    EXPECT_EQ(bad.reason_type(), 15300);
  }

  // B0 78 is 15408: 48 + (120 << 7).
  const auto last = ExpectRoundTrip<OverallFilterReason>("08 B0 78 10 03");
  EXPECT_EQ(last.reason_type(), OVERALL_FILTER_REASON_TYPE_NO_ORGANIC_RESULTS);
  EXPECT_EQ(last.uint32_2(), 3u);
  // A7 78 is 15399, one below the first value 15400, so it is refused and the getter falls back to
  // the default.
  const auto below = ExpectRoundTrip<OverallFilterReason>("08 A7 78");
  EXPECT_FALSE(below.has_reason_type());
  EXPECT_EQ(below.reason_type(), OVERALL_FILTER_REASON_TYPE_NONE);

  // A merge copies a present default over a set value.
  OverallFilterReason target = ParseHex<OverallFilterReason>("08 B0 78");
  // The source bytes hold the field twice and the last one wins, so the source carries 15400 with
  // its presence set. Merging goes by presence, not by difference from the default, so the 15408
  // in the target is overwritten.
  target.MergeFrom(ParseHex<OverallFilterReason>("08 B0 78 08 A8 78"));
  EXPECT_EQ(target.reason_type(), OVERALL_FILTER_REASON_TYPE_NONE);
}

TEST(SearchEnrichmentWire, Fixtures) {
  SearchEnrichmentResult result;
  result.set_enum_10(SEARCH_ORIGINATION_TYPE_SEARCH_ALONG_ROUTE);
  result.add_enums_11(AUTOCOMPLETE_RESULT_TYPE_FILTER_POI);
  result.add_enums_11(AUTOCOMPLETE_RESULT_TYPE_FILTER_QUERY);
  result.set_enum_12(SEARCH_ORIGINATION_TYPE_DEFAULT);
  result.set_string_13("x");
  // enum_12 was set to 0 and still appears, as 60 00. Key 58 is repeated for each element of
  // enums_11.
  EXPECT_EQ(ToHex(SerializeBytes(result)), "50 02 58 01 58 04 60 00 6A 01 78");
  // The number 5 is stored by field 11 but refused by field 10: 50 05 comes out last, whereas a
  // stored field 10 would be written before field 11.
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<SearchEnrichmentResult>("5A 02 01 05 50 05"))), "58 01 58 05 50 05");

  // Revision type 2 is refused, which leaves two elements and moves 10 02 to the end.
  const auto revision = ParseHex<SearchEnrichmentRevision>("10 02 10 01 10 00");
  EXPECT_EQ(revision.revision_types_size(), 2);
  EXPECT_EQ(ToHex(SerializeBytes(revision)), "10 01 10 00 10 02");

  SearchEnrichmentOptions options;
  options.mutable_revision()->set_revision_type(SEARCH_ENRICHMENT_REVISION_TYPE_V1);
  options.set_bool_6(true);
  // The nested revision comes first with its length: 0A 02 wraps 08 01, and 30 01 is bool_6.
  EXPECT_EQ(ToHex(SerializeBytes(options)), "0A 02 08 01 30 01");

  EnrichmentCandidate candidate;
  candidate.set_enum_3(SEARCH_RESULT_VIEW_TYPE_PLACE_CARD);
  candidate.set_bool_6(true);
  candidate.set_float_8(1.0f);
  // Key 45 is field 8 with wire type 5 (8 << 3 | 5), and 1.0f follows as 00 00 80 3F.
  EXPECT_EQ(ToHex(SerializeBytes(candidate)), "18 02 30 01 45 00 00 80 3F");
  EXPECT_FALSE(ExpectRoundTrip<EnrichmentCandidate>("18 03").has_enum_3());

  // Fields 4 to 9 are unused by the result.
  ExpectRoundTrip<SearchEnrichmentResult>("0A 00 12 00 1A 00 72 00 22 00");
}

TEST(SearchEnrichmentInit, CandidatePlaceRegionAndLayoutSetDecide) {
  SearchEnrichmentResult result;
  // This empty reason stays in the result throughout and does not affect initialization, as the
  // check after the first clear_candidates shows.
  result.add_overall_filter_reasons();
  EnrichmentCandidate* candidate = result.add_candidates();
  // A coordinate with a latitude and no longitude, inside the place.
  ASSERT_TRUE(candidate->mutable_place()->ParsePartialFromString(FromHex("0A 0B 12 09 09 00 00 00 00 00 00 F0 3F")));
  EXPECT_FALSE(result.IsInitialized());
  // Removing the candidate makes the result initialized again, which proves that the place inside
  // it was the only cause.
  result.clear_candidates();
  EXPECT_TRUE(result.IsInitialized());

  ASSERT_TRUE(result.add_candidates()->mutable_region()->add_points()->ParsePartialFromString(
      FromHex(kCoordinateWithoutLongitude)));
  EXPECT_FALSE(result.IsInitialized());
  // Without this clear the incomplete region point would still fail the check below, and the
  // layout set would not be tested on its own.
  result.clear_candidates();

  ASSERT_TRUE(result.mutable_layout_set()->add_text_assignments()->add_place_ids()->ParsePartialFromString(
      FromHex(kPlaceWithoutLatitude)));
  // Now only the layout set is incomplete. The helper writes the result, expects a checked parse
  // of the bytes to fail and a partial one to succeed, and expects both to keep every byte.
  wire::ExpectOnlyPartialParseAccepts(result);
}

}  // namespace
