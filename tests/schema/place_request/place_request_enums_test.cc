// The request types and the other enumerations of the place request protocol:
// the valid sets, the names and the name parser.
#include <gtest/gtest.h>

#include <string>

#include "place_request/place_request_enums.pb.h"
#include "place_request/request_types.pb.h"
#include "place_request/search_parameters.pb.h"
#include "wire_fixture.h"

namespace {

using namespace kvz::place_request;
using wire::DenseEnum;

TEST(RequestTypes, ValidExactlyFromZeroTo67) {
  // The last member is the number of values, not the highest one: 68 stands for 0 to 67. Adding a
  // request type at the end means raising it by one, together with the name checks for 67 and 68
  // below.
  wire::ExpectDense({"RequestType", RequestType_IsValid, 68});
  // The smallest 32-bit int, written as a subtraction because the literal 2147483648 does not fit
  // in an int.
  EXPECT_FALSE(RequestType_IsValid(-2147483647 - 1));
}

TEST(RequestTypes, NamesAndParsing) {
  EXPECT_EQ(RequestType_Name(REQUEST_TYPE_SEARCH), "REQUEST_TYPE_SEARCH");
  // A type without envelope fields still has its name.
  EXPECT_EQ(RequestType_Name(static_cast<RequestType>(27)), "REQUEST_TYPE_OFFLINE_SUGGESTED_REGIONS");
  EXPECT_EQ(RequestType_Name(static_cast<RequestType>(67)), "REQUEST_TYPE_BLUR_ZONE_SPATIAL_LOOKUP");
  // 68 is the first number past the set. Asking for the name of such a value gives an empty
  // string, so code that prints names must be ready for an empty one.
  EXPECT_EQ(RequestType_Name(static_cast<RequestType>(68)), "");

  // Starts from a different type so that the check after the parse proves the output was really
  // written.
  RequestType type = REQUEST_TYPE_GEOCODING;
  EXPECT_TRUE(RequestType_Parse("REQUEST_TYPE_SEARCH", &type));
  EXPECT_EQ(type, REQUEST_TYPE_SEARCH);
  // The parser wants the exact full name: a change of case, a missing prefix, a trailing space and
  // an empty string are all refused.
  for (const char* refused : {"request_type_search", "SEARCH", "REQUEST_TYPE_SEARCH ", ""}) {
    // Reset in each round, so that a wrong write in one round cannot carry over into the check of
    // the next. A refused name must leave the caller's value as it was.
    type = REQUEST_TYPE_GEOCODING;
    EXPECT_FALSE(RequestType_Parse(refused, &type)) << refused;
    EXPECT_EQ(type, REQUEST_TYPE_GEOCODING) << refused;
  }
}

TEST(PlaceRequestEnums, GaplessSetsRefuseTheirCountAndNegatives) {
  // Each row gives a label, the validity function and the number of values counted from 0, so
  // SearchType with 6 accepts 0 to 5 and refuses 6. A value added to one of these enumerations
  // needs its count raised here; one added with a gap belongs in the sparse test below.
  const DenseEnum enums[] = {
      {"SearchType", SearchParameters::SearchType_IsValid, 6},
      {"SubstituteType", SubstituteType_IsValid, 3},
      {"SearchResultType", SearchResultType_IsValid, 5},
      {"SearchBrowseCategorySuggestionType", SearchBrowseCategorySuggestionType_IsValid, 4},
      {"PlaceSuggestionResultType", PlaceSuggestionResultType_IsValid, 3},
      {"PlaceSuggestionResultLayoutType", PlaceSuggestionResultLayoutType_IsValid, 4},
      {"AllGuidesLocationsSectionHeaderType", AllGuidesLocationsSectionHeaderType_IsValid, 3},
      {"AtloHomeSectionType", AtloHomeSectionType_IsValid, 2},
      {"QueryUnderstandingType", QueryUnderstandingType_IsValid, 5},
      {"QueryProcessingWorkflowType", QueryProcessingWorkflowType_IsValid, 5},
      {"TreeDisplayType", TreeDisplayType_IsValid, 5},
      {"CategorySearchType", CategorySearchType_IsValid, 6},
      {"PopularNearbySearchType", PopularNearbySearchType_IsValid, 3},
      {"SearchFieldPlaceholderVersion", SearchFieldPlaceholderVersion_IsValid, 3},
      {"PlaceDescriptorPreferredType", PlaceDescriptorPreferredType_IsValid, 3},
      {"AirportEntityType", AirportEntityType_IsValid, 3},
      {"ExtendedGeoLookupResultsStatus", ExtendedGeoLookupResultsStatus_IsValid, 3},
      {"TransactionStatus", TransactionStatus_IsValid, 4},
      {"LocationHintSource", LocationHintSource_IsValid, 16},
      {"VocraSearchTagType", VocraSearchTagType_IsValid, 5},
      {"VocraSearchIndexQueryOperator", VocraSearchIndexQueryOperator_IsValid, 4},
      {"AutocompleteResultType", AutocompleteResultType_IsValid, 11},
      {"AutocompleteResultSubtype", AutocompleteResultSubtype_IsValid, 30},
      {"AutocompleteOriginationType", AutocompleteOriginationType_IsValid, 4},
      {"AutocompleteParametersKind", AutocompleteParametersKind_IsValid, 11},
      {"InterleaveMode", InterleaveMode_IsValid, 3},
      {"ResultSortCriterion", ResultSortCriterion_IsValid, 4},
      {"AtloSearchHomeSectionTapType", AtloSearchHomeSectionTapType_IsValid, 6},
      {"AllCollectionsViewResultFilterType", AllCollectionsViewResultFilterType_IsValid, 3},
      {"PublisherViewResultFilterType", PublisherViewResultFilterType_IsValid, 3},
      {"AtloSearchHomeSectionType", AtloSearchHomeSectionType_IsValid, 6},
      {"GuidesHomeResultFilterType", GuidesHomeResultFilterType_IsValid, 2},
      {"GuidesHomeFixedSectionType", GuidesHomeFixedSectionType_IsValid, 4},
      {"GuidesHomeRepeatableSectionType", GuidesHomeRepeatableSectionType_IsValid, 5},
      {"GuidesHomeRepeatableSectionContentType", GuidesHomeRepeatableSectionContentType_IsValid, 3},
      {"QueryUnderstandingTaxonomyType", QueryUnderstandingTaxonomyType_IsValid, 3},
      {"PunchoutType", PunchoutType_IsValid, 3},
      {"AutocompleteResultHighlightType", AutocompleteResultHighlightType_IsValid, 3},
  };
  for (const DenseEnum& e : enums) wire::ExpectDense(e);
}

TEST(PlaceRequestEnums, SparseSetsAcceptExactlyTheirValues) {
  // The range reaches past both ends of the two sets, so the neighbours of each edge are tried
  // too: -10 and -8 around -9, -4 and 4 around the middle run, and 9 and 11 around 10.
  for (int v = -12; v <= 12; ++v) {
    EXPECT_EQ(Significance_IsValid(v), v == -9 || (v >= -3 && v <= 3)) << v;
    EXPECT_EQ(PoiAgeFilter_IsValid(v), v == 0 || v == 1 || v == 2 || v == 10) << v;
  }
  EXPECT_EQ(Significance_Name(static_cast<Significance>(-5)), "");
  EXPECT_EQ(Significance_Name(SIGNIFICANCE_DEFAULT), "SIGNIFICANCE_DEFAULT");
  // The number itself is pinned because it is what travels on the wire and what an absent
  // significance field reads as.
  EXPECT_EQ(static_cast<int>(SIGNIFICANCE_DEFAULT), -9);
  EXPECT_EQ(PoiAgeFilter_Name(POI_AGE_FILTER_SERVER), "POI_AGE_FILTER_SERVER");
}

TEST(PlaceRequestEnums, NamesAsWrittenIncludingUnprefixedAndMisspelled) {
  EXPECT_EQ(PlaceSuggestionResultType_Name(static_cast<PlaceSuggestionResultType>(0)),
            "PLACE_SUGGESTION_RESULT_TYPE_UKNOWN");
  // Starts from another value, so that reading 0 afterwards shows the parse wrote it. The name is
  // accepted only in the spelling the schema declares; the usual spelling is refused, so
  // correcting it there would break callers that look it up by text.
  PlaceSuggestionResultType suggestion = PLACE_SUGGESTION_RESULT_TYPE_TRENDING;
  EXPECT_TRUE(PlaceSuggestionResultType_Parse("PLACE_SUGGESTION_RESULT_TYPE_UKNOWN", &suggestion));
  EXPECT_EQ(suggestion, 0);
  EXPECT_FALSE(PlaceSuggestionResultType_Parse("PLACE_SUGGESTION_RESULT_TYPE_UNKNOWN", &suggestion));

  // The number in these names is one higher than the value: VERSION_1 is 0 and VERSION_3 is 2. A 3
  // on the wire is therefore outside the set, not VERSION_3.
  EXPECT_EQ(static_cast<int>(VERSION_1), 0);
  EXPECT_EQ(static_cast<int>(VERSION_3), 2);
  // Protobuf places enum values in the scope around their enum, so these short names belong to the
  // whole package and no other top-level enum in it can declare UNKNOWN or PRICE again.
  EXPECT_EQ(InterleaveMode_Name(UNKNOWN), "UNKNOWN");
  EXPECT_EQ(AirportEntityType_Name(BOARDING_GATE), "BOARDING_GATE");
  EXPECT_EQ(ResultSortCriterion_Name(PRICE), "PRICE");
  EXPECT_EQ(VocraSearchTagType_Name(ATTRIBUTE), "ATTRIBUTE");

  // Negative values parse by name like the others. The refused lower-case name must then leave the
  // -3 from the successful parse in place.
  Significance significance = SIGNIFICANCE_HIGH;
  EXPECT_TRUE(Significance_Parse("SIGNIFICANCE_EXTRA_EXTRA_LOW", &significance));
  EXPECT_EQ(significance, -3);
  EXPECT_FALSE(Significance_Parse("significance_low", &significance));
  EXPECT_EQ(significance, -3);
}

}  // namespace
