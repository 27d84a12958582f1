// The search types that travel inside the ranking request and response:
// layout sets on the autocomplete result, refinements and collection
// references on autocomplete entries, and the search types of the
// autocomplete parameters.
#include <gtest/gtest.h>

#include <string>

#include "autocomplete/autocomplete_entry.pb.h"
#include "autocomplete/ranking_exchange.pb.h"
#include "place_request/autocomplete_parameters.pb.h"
#include "place_request/autocomplete_result.pb.h"
#include "place_request/place_request.pb.h"
#include "wire_fixture.h"

namespace {

using kvz::autocomplete::AutocompleteEntry;
using kvz::autocomplete::AutocompleteQueryEntry;
using kvz::autocomplete::KVZAutocompletePersonalizationRequest;
using kvz::autocomplete::KVZAutocompletePersonalizationResponse;
using kvz::autocomplete::KVZAutocompletePersonalizedResultEntry;
using kvz::place_request::AutocompleteAllEntriesWithBrowseParameters;
using kvz::place_request::AutocompleteResult;
using kvz::place_request::AutocompleteResultFilter;
namespace ss = kvz::search_shared;
using wire::ExpectRoundTrip;
using wire::FromHex;
using wire::SerializeBytes;
using wire::ToHex;
using wire::kCompletePlace;

// A wrong field number or type shows up here in a message of a few bytes, not just in the large
// request built below.
TEST(AutocompleteSearchFieldsWire, Fixtures) {
  // A collection entry: kind 8 with its reference at field 12.
  const auto collection = ExpectRoundTrip<AutocompleteEntry>("18 08 62 03 0A 01 63");
  EXPECT_EQ(collection.collection().string_1(), "c");
  EXPECT_TRUE(collection.unknown_fields().empty());

  const auto query = ExpectRoundTrip<AutocompleteQueryEntry>("0A 01 71 22 02 08 01 22 04 08 02 1A 00");
  // Field 4 occurs twice: 08 01 is a refinement with a type alone, and 08 02 1A 00 is one of type
  // 2 with an empty range record. That zero-length record is enough for has_range().
  ASSERT_EQ(query.refinements_size(), 2);
  EXPECT_EQ(query.refinements(1).refinement_type(), ss::RESULT_REFINEMENT_TYPE_RANGE);
  EXPECT_TRUE(query.refinements(1).has_range());

  const auto result = ExpectRoundTrip<AutocompleteResult>("A2 01 02 08 02");
  EXPECT_EQ(result.place_summary_layouts().use_case_type(), ss::PLACE_SUMMARY_USE_CASE_TYPE_SEARCH);

  const auto browse = ExpectRoundTrip<AutocompleteAllEntriesWithBrowseParameters>("5A 00 A8 01 26 BA 01 02 12 00");
  // 5A 00 is field 11 with no content, so the collection is present but empty. A8 01 26 is field
  // 21 with 0x26 = 38, the last unit type accepted. BA 01 is field 23, whose 12 00 adds one
  // zero-length string.
  EXPECT_TRUE(browse.has_collection());
  EXPECT_EQ(browse.layout_unit_type(), ss::PLACE_SUMMARY_LAYOUT_UNIT_TYPE_ENRICHMENT_MARKER);
  EXPECT_EQ(browse.ev_charging_context().strings_2_size(), 1);
  // 39 is one past the layout unit types.
  const auto past = ExpectRoundTrip<AutocompleteAllEntriesWithBrowseParameters>("A8 01 27");
  EXPECT_FALSE(past.has_layout_unit_type());

  const auto filter = ExpectRoundTrip<AutocompleteResultFilter>("12 02 08 05 4A 02 10 06");
  // Field 2 holds 08 05 and field 9 holds 10 06: the repeated numbers have one tag per element and
  // are not packed.
  EXPECT_EQ(filter.uint32_list_filter().values_1(0), 5u);
  EXPECT_EQ(filter.address_subtype_filter().subtypes_2(0), ss::ADDRESS_SUBTYPE_POSTAL_CODE);
}

// Builds a layout set with one template assignment and one text assignment, filled several levels
// down: assignment, template, layout, line, unit, format run. The request test reads the run and
// the nested unit back at index 0. The helper returns a value, so its checks are EXPECT; gtest's
// ASSERT macros need a void function.
ss::PlaceSummaryLayoutSet LayoutSet() {
  ss::PlaceSummaryLayoutSet set;
  set.set_use_case_type(ss::PLACE_SUMMARY_USE_CASE_TYPE_AUTOCOMPLETE);
  ss::PlaceSummaryTemplateAssignment* assignment = set.add_template_assignments();
  EXPECT_TRUE(assignment->add_place_ids()->ParsePartialFromString(FromHex(kCompletePlace)));
  // The word template is a C++ keyword, so the generated accessors end in an underscore.
  ss::PlaceSummaryLayout* layout = assignment->mutable_template_()->add_layouts();
  layout->set_platform_type(ss::PLATFORM_TYPE_ANY);
  layout->add_trailing_entity_types(ss::PLACE_SUMMARY_LAYOUT_TRAILING_ENTITY_TYPE_DIRECTIONS);
  ss::PlaceSummaryLayoutUnit* unit = layout->add_lines()->add_units();
  unit->set_unit_type(ss::PLACE_SUMMARY_LAYOUT_UNIT_TYPE_STRING);
  ss::PlaceSummaryFormatRun* run = unit->mutable_string_unit()->add_runs();
  run->set_format_type(ss::PLACE_SUMMARY_FORMAT_TYPE_TAPPABLE_ENTITY);
  EXPECT_TRUE(run->mutable_entity_id()->ParsePartialFromString(FromHex(kCompletePlace)));
  // A second unit hangs inside the string unit, with its own type and its own hours record.
  unit->mutable_nested_unit()->set_unit_type(ss::PLACE_SUMMARY_LAYOUT_UNIT_TYPE_HOURS);
  unit->mutable_nested_unit()->mutable_hours_unit()->add_hours_states(ss::HOURS_STATE_CLOSING_SOON);
  set.add_text_assignments()->add_texts()->set_string_1("open late");
  return set;
}

// Builds a collection entry that goes into three places of the request: its collection into the
// browse parameters, the whole entry into a section key and into a server entry. As a key and as a
// server entry it is expected at index 0.
AutocompleteEntry CollectionEntry() {
  AutocompleteEntry entry;
  entry.set_entry_type(kvz::autocomplete::COLLECTION);
  entry.mutable_collection()->set_string_1("collection-7");
  entry.mutable_collection()->set_enum_2(ss::SEARCH_RESULT_VIEW_TYPE_PLACE_CARD);
  return entry;
}

// Builds a query entry with two refinements whose order matters: the toggle is at index 0 and the
// guides-home one at index 1, and the tests below read or edit them by those positions.
AutocompleteEntry QueryEntryWithRefinements() {
  AutocompleteEntry entry;
  entry.set_entry_type(kvz::autocomplete::QUERY);
  entry.mutable_text()->set_text("coffee");
  ss::ResultRefinement* open_now = entry.mutable_query()->add_refinements();
  open_now->set_refinement_type(ss::RESULT_REFINEMENT_TYPE_TOGGLE);
  open_now->mutable_toggle()->set_toggle_type(ss::RESULT_REFINEMENT_TOGGLE_TYPE_OPEN_NOW);
  ss::ResultRefinement* guides = entry.mutable_query()->add_refinements();
  guides->set_refinement_type(ss::RESULT_REFINEMENT_GUIDES_HOME);
  // Latitude and longitude are both needed: with one missing, the checked parse of the enclosing
  // request fails, as the last test shows.
  guides->mutable_guides_home()->mutable_coordinate()->set_latitude(52.5);
  guides->mutable_guides_home()->mutable_coordinate()->set_longitude(13.4);
  guides->mutable_guides_home()->mutable_string_triple()->set_string_3("riverside");
  return entry;
}

// Builds the full request: browse parameters and a result filter in the context, a layout set and
// one section in the place response, then two server entries. In both the section keys and the
// server entries the collection comes first and the query second; the tests depend on these
// indexes.
KVZAutocompletePersonalizationRequest RankingRequest() {
  KVZAutocompletePersonalizationRequest request;
  AutocompleteAllEntriesWithBrowseParameters* browse =
      request.mutable_request_context()->mutable_autocomplete_parameters()->mutable_all_entries_with_browse();
  browse->set_query("cof");
  *browse->mutable_collection() = CollectionEntry().collection();
  browse->set_layout_unit_type(ss::PLACE_SUMMARY_LAYOUT_UNIT_TYPE_HOURS);
  browse->mutable_ev_charging_context()->add_uint64_list_3(300);
  ss::AddressSubtypeFilter* subtypes = request.mutable_request_context()
                                           ->mutable_autocomplete_parameters()
                                           ->mutable_result_filter()
                                           ->mutable_address_subtype_filter();
  subtypes->add_subtypes_1(ss::ADDRESS_SUBTYPE_LOCALITY);

  AutocompleteResult* result = request.mutable_place_response()->mutable_results()->mutable_autocomplete();
  *result->mutable_place_summary_layouts() = LayoutSet();
  kvz::place_request::AutocompleteSection* section = result->add_sections();
  *section->add_keys() = CollectionEntry();
  *section->add_keys() = QueryEntryWithRefinements();

  // The braced list holds copies of both entries and lives until the loop ends, so the const
  // reference stays valid.
  for (const AutocompleteEntry& entry : {CollectionEntry(), QueryEntryWithRefinements()}) {
    KVZAutocompletePersonalizedResultEntry* server = request.add_server_entries();
    server->set_entry_type(kvz::autocomplete::KVZ_AUTOCOMPLETE_PERSONALIZED_RESULT_ENTRY_TYPE_SERVER);
    *server->mutable_server_result()->mutable_autocomplete_entry() = entry;
  }
  return request;
}

// Equal bytes alone would not prove that fields are typed, because unknown fields are written back
// as well. The unknown fields are therefore checked too, message by message, since a message
// stores those found at its own level and not those of its children.
TEST(RankingExchangeSearchTypes, RequestRoundTripsWithEverySearchTypeTyped) {
  const std::string bytes = SerializeBytes(RankingRequest());
  KVZAutocompletePersonalizationRequest parsed;
  ASSERT_TRUE(parsed.ParseFromString(bytes));
  EXPECT_EQ(SerializeBytes(parsed), bytes);

  // Everything arrived in typed fields, nothing among the unknown fields.
  const AutocompleteResult& result = parsed.place_response().results().autocomplete();
  const ss::PlaceSummaryLayoutSet& set = result.place_summary_layouts();
  EXPECT_TRUE(set.unknown_fields().empty());
  const ss::PlaceSummaryLayoutUnit& unit = set.template_assignments(0).template_().layouts(0).lines(0).units(0);
  EXPECT_EQ(unit.string_unit().runs(0).format_type(), ss::PLACE_SUMMARY_FORMAT_TYPE_TAPPABLE_ENTITY);
  EXPECT_EQ(unit.nested_unit().hours_unit().hours_states(0), ss::HOURS_STATE_CLOSING_SOON);
  EXPECT_TRUE(result.unknown_fields().empty());

  const AutocompleteEntry& key = result.sections(0).keys(1);
  EXPECT_TRUE(key.unknown_fields().empty());
  EXPECT_TRUE(key.query().unknown_fields().empty());
  EXPECT_EQ(key.query().refinements(1).guides_home().string_triple().string_3(), "riverside");
  EXPECT_EQ(result.sections(0).keys(0).collection().string_1(), "collection-7");

  const AutocompleteAllEntriesWithBrowseParameters& browse =
      parsed.request_context().autocomplete_parameters().all_entries_with_browse();
  EXPECT_TRUE(browse.unknown_fields().empty());
  EXPECT_EQ(browse.collection().enum_2(), ss::SEARCH_RESULT_VIEW_TYPE_PLACE_CARD);
  EXPECT_EQ(browse.ev_charging_context().uint64_list_3(0), 300u);
  EXPECT_EQ(parsed.request_context().autocomplete_parameters().result_filter().address_subtype_filter().subtypes_1(0),
            ss::ADDRESS_SUBTYPE_LOCALITY);
}

TEST(RankingExchangeSearchTypes, ResponseCarriesCopiedEntriesUnchanged) {
  const KVZAutocompletePersonalizationRequest request = RankingRequest();

  // The response's entries are whole copies of the request's, with a score.
  KVZAutocompletePersonalizationResponse response;
  kvz::autocomplete::KVZAutocompletePersonalizedSection* section = response.add_sections();
  for (const KVZAutocompletePersonalizedResultEntry& entry : request.server_entries()) {
    KVZAutocompletePersonalizedResultEntry* copy = section->add_entries();
    copy->CopyFrom(entry);
    // The score must be set after CopyFrom, which clears the target first. It belongs to the
    // wrapping entry and not to server_result, so the part compared below stays unchanged.
    copy->set_score(0.5f);
  }
  response.set_status(kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_SUCCESS);

  KVZAutocompletePersonalizationResponse parsed;
  ASSERT_TRUE(parsed.ParseFromString(SerializeBytes(response)));
  // The loop below indexes both lists, so unequal sizes must stop the test here.
  ASSERT_EQ(parsed.sections(0).entries_size(), request.server_entries_size());
  for (int i = 0; i < request.server_entries_size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ToHex(SerializeBytes(parsed.sections(0).entries(i).server_result())),
              ToHex(SerializeBytes(request.server_entries(i).server_result())));
  }
  // Index 1 is the query entry, as RankingRequest() adds it after the collection.
  const AutocompleteEntry& query = parsed.sections(0).entries(1).server_result().autocomplete_entry();
  EXPECT_EQ(query.query().refinements(0).toggle().toggle_type(), ss::RESULT_REFINEMENT_TOGGLE_TYPE_OPEN_NOW);
  EXPECT_EQ(query.query().refinements(1).guides_home().coordinate().latitude(), 52.5);
  EXPECT_EQ(parsed.sections(0).entries(0).server_result().autocomplete_entry().collection().string_1(),
            "collection-7");
}

// Required fields are checked through the whole message tree, so one missing longitude nine levels
// down makes the entire request count as uninitialized.
TEST(RankingExchangeSearchTypes, IncompleteCoordinateInARefinementFailsTheCheckedParse) {
  // A guides-home coordinate without its longitude, deep in a section key:
  // the checked parse reports failure but keeps what it read.
  KVZAutocompletePersonalizationRequest request = RankingRequest();
  request.mutable_place_response()
      ->mutable_results()
      ->mutable_autocomplete()
      ->mutable_sections(0)
      ->mutable_keys(1)
      ->mutable_query()
      ->mutable_refinements(1)
      ->mutable_guides_home()
      ->mutable_coordinate()
      ->clear_longitude();
  wire::ExpectOnlyPartialParseAccepts(request);
  // The checked parse also keeps what it read.
  const std::string bytes = SerializeBytes(request);
  KVZAutocompletePersonalizationRequest parsed;
  EXPECT_FALSE(parsed.ParseFromString(bytes));
  // ParseFromString fills the message before it checks for required fields. Equal bytes show that
  // nothing read was dropped, including the latitude left on its own.
  EXPECT_EQ(SerializeBytes(parsed), bytes);
}

}  // namespace
