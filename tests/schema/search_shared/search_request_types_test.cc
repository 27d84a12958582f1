// Search structure, inferred filters, search filters, implicit queries and
// the request context records (EV charging, extensions, hints, actions).
#include <gtest/gtest.h>

#include <string>

#include "search_shared/search_enums.pb.h"
#include "search_shared/search_extensions.pb.h"
#include "search_shared/search_filters.pb.h"
#include "search_shared/search_structure.pb.h"
#include "wire_fixture.h"

namespace {

using namespace kvz::search_shared;
using wire::ExpectRoundTrip;
using wire::FromHex;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;
using wire::kCoordinateWithoutLongitude;

TEST(SearchEnums, NamesAndParsing) {
  EXPECT_EQ(GuideSummaryCellType_Name(GUIDE_SUMMARY_CELL_WITH_COVER_PHOTO), "GUIDE_SUMMARY_CELL_WITH_COVER_PHOTO");
  EXPECT_EQ(GuideSummaryCellType_Name(static_cast<GuideSummaryCellType>(2)), "");
  EXPECT_EQ(VenueSearchType_Name(SEARCH_TYPE_BUILDING_ONLY), "SEARCH_TYPE_BUILDING_ONLY");
  EXPECT_EQ(InferredInfoOperator_Name(INFERRED_INFO_OPERATOR_NONE), "INFERRED_INFO_OPERATOR_NONE");

  SearchIntentType intent = SEARCH_INTENT_TYPE_POI_ONLY;
  EXPECT_FALSE(SearchIntentType_Parse("search_intent_type_any", &intent));
  EXPECT_EQ(intent, SEARCH_INTENT_TYPE_POI_ONLY);
  EXPECT_TRUE(SearchIntentType_Parse("SEARCH_INTENT_TYPE_ANY", &intent));
  EXPECT_EQ(intent, 3);

  // An unset operator reads as value 0, which is "none", not "unknown".
  EXPECT_EQ(InferredInfoNode().logical_operator(), INFERRED_INFO_OPERATOR_NONE);
}

TEST(SearchEnums, ValueCounts) {
  const wire::DenseEnum enums[] = {
      {"SearchStructureType", SearchStructureType_IsValid, 2},
      {"SearchIntentType", SearchIntentType_IsValid, 4},
      {"SearchLocationParametersType", SearchLocationParametersType_IsValid, 2},
      {"PriceRange", PriceRange_IsValid, 5},
      {"TradingHours", TradingHours_IsValid, 4},
      {"InferredInfoOperator", InferredInfoOperator_IsValid, 3},
      {"InferredType", InferredType_IsValid, 4},
      {"VenueSearchType", VenueSearchType_IsValid, 3},
      {"ImplicitQueryType", ImplicitQueryType_IsValid, 5},
      {"SearchResultSectionType", SearchResultSectionType_IsValid, 8},
      {"SearchResultSectionCellType", SearchResultSectionCellType_IsValid, 2},
      {"CategorySearchResultSectionCellType", CategorySearchResultSectionCellType_IsValid, 2},
      {"SortDirection", SortDirection_IsValid, 3},
      {"SearchTierMetadata", SearchTierMetadata_IsValid, 3},
      {"GuideSummaryCellType", GuideSummaryCellType_IsValid, 2},
  };
  for (const auto& e : enums) wire::ExpectDense(e);
}

TEST(SearchStructureWire, Fixtures) {
  const auto intent = ExpectRoundTrip<SearchStructureIntent>("08 01 10 03");
  EXPECT_EQ(intent.intent_type(), SEARCH_INTENT_TYPE_ANY);

  EXPECT_EQ(ExpectRoundTrip<InferredInfo>("0A 02 18 01").root().logical_operator(), INFERRED_INFO_OPERATOR_AND);
  EXPECT_EQ(SerializeBytes(InferredInfo()), "");
  EXPECT_FALSE(ParseHex<InferredInfo>("").has_root());

  // A present false is written; an unset flag is not.
  InferredInfoValue value;
  value.set_bool_4(false);
  EXPECT_EQ(ToHex(SerializeBytes(value)), "20 00");
  value.clear_bool_4();
  EXPECT_EQ(SerializeBytes(value), "");

  // The type and the field carrying the condition are independent: a price
  // range node whose value carries trading hours is kept as it is.
  const auto mismatched = ExpectRoundTrip<InferredInfoNode>("08 01 12 02 10 03");
  EXPECT_FALSE(mismatched.value().has_price_range());
  EXPECT_EQ(mismatched.value().trading_hours(), TRADING_HOURS_OPEN_NOW);

  const auto both = ExpectRoundTrip<SearchLocationParameters>("08 00 12 02 08 06");
  EXPECT_EQ(both.type(), SEARCH_LOCATION_PARAMETERS_TYPE_UNKNOWN);
  EXPECT_EQ(both.transport_hint().transport_type(), RIDESHARE);
  // 7 is one past the transport types.
  EXPECT_FALSE(ExpectRoundTrip<TransportHint>("08 07").has_transport_type());
}

TEST(SearchStructureWire, InferredTreeKeepsShapeAndOrder) {
  // AND over two OR nodes, each over a price-range leaf and a trading-hours
  // leaf.
  InferredInfo info;
  InferredInfoNode* root = info.mutable_root();
  root->set_logical_operator(INFERRED_INFO_OPERATOR_AND);
  for (PriceRange price : {PRICE_RANGE_INEXPENSIVE, PRICE_RANGE_VERY_EXPENSIVE}) {
    InferredInfoNode* branch = root->add_children();
    branch->set_logical_operator(INFERRED_INFO_OPERATOR_OR);
    InferredInfoNode* a = branch->add_children();
    a->set_type(INFERRED_TYPE_PRICE_RANGE);
    a->mutable_value()->set_price_range(price);
    InferredInfoNode* b = branch->add_children();
    b->set_type(INFERRED_TYPE_TRADING_HOURS);
    b->mutable_value()->set_trading_hours(TRADING_HOURS_OPEN_LATE);
  }
  const std::string expected =
      "0A 2A 18 01 "
      "22 12 18 02 22 06 08 01 12 02 08 01 22 06 08 02 12 02 10 02 "
      "22 12 18 02 22 06 08 01 12 02 08 04 22 06 08 02 12 02 10 02";
  EXPECT_EQ(ToHex(SerializeBytes(info)), ToHex(FromHex(expected)));
  const auto back = ExpectRoundTrip<InferredInfo>(expected);
  EXPECT_EQ(back.root().children(1).children(0).value().price_range(), PRICE_RANGE_VERY_EXPENSIVE);

  // Merging appends the source's children after the destination's.
  auto target = ParseHex<InferredInfoNode>("22 02 18 01");
  target.MergeFrom(ParseHex<InferredInfoNode>("22 02 18 02 22 00"));
  EXPECT_EQ(ToHex(SerializeBytes(target)), "22 02 18 01 22 02 18 02 22 00");
}

TEST(SearchFilterWire, EnumerationListIsUnpackedAndClosed) {
  EXPECT_EQ(ExpectRoundTrip<SearchFilter>("40 01 40 02").enums_8_size(), 2);
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<SearchFilter>("42 02 01 02"))), "40 01 40 02");
  // 7 is outside 0 to 3: it is left out of the list and written after field 9.
  const auto mixed = ParseHex<SearchFilter>("40 01 40 07 40 02 4A 00");
  ASSERT_EQ(mixed.enums_8_size(), 2);
  EXPECT_EQ(mixed.enums_8(1), SEARCH_RESULT_TYPE_FILTER_PHYSICAL_FEATURE);
  EXPECT_EQ(ToHex(SerializeBytes(mixed)), "40 01 40 02 4A 00 40 07");
  EXPECT_FALSE(ExpectRoundTrip<SearchFilter>("20 04").has_enum_4());

  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<SearchFilter>("38 00"))), "38 00");

  const auto venue = ExpectRoundTrip<VenueSearchFilter>("10 03");
  EXPECT_FALSE(venue.has_search_type());
  EXPECT_EQ(ExpectRoundTrip<ImplicitQuery>("08 04").type(), IMPLICIT_QUERY_TYPE_SEARCH_FOR_BEACH_AND_RELATED_CONCEPT);
  // Type 1 with the hiking data instead of the EV charger data is kept.
  const auto mismatched = ExpectRoundTrip<ImplicitQuery>("08 01 22 02 10 05");
  EXPECT_FALSE(mismatched.has_ev_charger());
  EXPECT_EQ(mismatched.around_hiking().uint64_2(), 5u);
}

TEST(SearchFilterInit, CoordinateOfAnImplicitQueryDecides) {
  SearchFilter filter;
  filter.mutable_implicit_query()->set_type(IMPLICIT_QUERY_TYPE_SEARCH_AROUND_POI);
  filter.mutable_implicit_query()->mutable_around_poi()->set_string_1("poi");
  EXPECT_TRUE(filter.IsInitialized());

  ASSERT_TRUE(filter.mutable_implicit_query()->mutable_around_poi()->mutable_coordinate()->ParsePartialFromString(
      FromHex(kCoordinateWithoutLongitude)));
  wire::ExpectOnlyPartialParseAccepts(filter);

  filter.mutable_implicit_query()->mutable_around_poi()->mutable_coordinate()->set_longitude(2.0);
  EXPECT_TRUE(filter.IsInitialized());

  SearchFilter hiking;
  ASSERT_TRUE(
      hiking.mutable_implicit_query()->mutable_around_hiking()->mutable_coordinate()->ParsePartialFromString(
          FromHex(kCoordinateWithoutLongitude)));
  EXPECT_FALSE(hiking.IsInitialized());
}

TEST(SearchContextWire, Fixtures) {
  EXPECT_EQ(SerializeBytes(EvChargingContext()), "");
  EXPECT_EQ(SerializeBytes(UserActionHistory()), "");
  EXPECT_EQ(SerializeBytes(SearchExtensions()), "");

  // Field 150 lies in the extension range, field 5 outside it: both are kept
  // in arrival order.
  ExpectRoundTrip<SearchExtensions>("B0 09 01 28 02");
  ExpectRoundTrip<SearchExtensions>("28 02 B0 09 01");

  const auto ev = ExpectRoundTrip<EvChargingContext>("18 AC 02");
  EXPECT_EQ(ev.uint64_list_3(0), 300u);
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<EvChargingContext>("1A 03 AC 02 01"))), "18 AC 02 18 01");
  // Connector specifications (field 1) are typed and written first again.
  const auto specs = ParseHex<EvChargingContext>("12 01 61 0A 02 08 01");
  ASSERT_EQ(specs.connector_specs_size(), 1);
  EXPECT_TRUE(specs.connector_specs(0).has_connector_type());
  EXPECT_EQ(specs.unknown_fields(), "");
  EXPECT_EQ(ToHex(SerializeBytes(specs)), "0A 02 08 01 12 01 61");

  // The place type (field 5): 4 is a place type, 3 is not and stays unknown.
  EXPECT_EQ(ExpectRoundTrip<ClientPlaceHint>("28 04").place_type(), kvz::place_components::SUB_ADMINISTRATIVE_AREA);
  const auto stray = ExpectRoundTrip<ClientPlaceHint>("28 03");
  EXPECT_FALSE(stray.has_place_type());
  EXPECT_EQ(ToHex(stray.unknown_fields()), "28 03");

  // 9 lies between two user actions; a target far past the last one is no
  // target either.
  const auto action = ExpectRoundTrip<UserActionEntry>("10 03 08 09");
  EXPECT_FALSE(action.has_action());
  EXPECT_EQ(action.target(), kvz::autocomplete::UI_TARGET_POPULAR_NEARBY_LIST);
  EXPECT_FALSE(ExpectRoundTrip<UserActionEntry>("10 9D 01").has_target());
  EXPECT_EQ(ExpectRoundTrip<UserActionEntry>("08 0A").action(), kvz::search::UiActionScope::SHOW_MORE);

  const auto history = ExpectRoundTrip<UserActionHistory>("0A 02 08 01 0A 02 08 02 0A 02 08 03");
  EXPECT_EQ(history.entries(2).action(), kvz::search::UiActionScope::TAP);
}

TEST(SearchContextInit, EveryHintIsChecked) {
  ClientPlaceHints hints;
  hints.add_hints()->set_string_2("first");
  ClientPlaceHint* second = hints.add_hints();
  EXPECT_TRUE(hints.IsInitialized());

  // A coordinate with a longitude (1.0) and no latitude.
  ASSERT_TRUE(second->mutable_coordinate()->ParsePartialFromString(FromHex("11 00 00 00 00 00 00 F0 3F")));
  EXPECT_FALSE(hints.IsInitialized());
  second->clear_coordinate();
  EXPECT_TRUE(hints.IsInitialized());

  ASSERT_TRUE(hints.mutable_hint_4()->mutable_coordinate()->ParsePartialFromString(
      FromHex(kCoordinateWithoutLongitude)));
  EXPECT_FALSE(hints.IsInitialized());
}

}  // namespace
