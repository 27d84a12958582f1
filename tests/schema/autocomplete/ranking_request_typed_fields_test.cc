/*
 * Checks that a nested personalization request is read into typed fields and written back
 * unchanged. RequestBytes assembles the expected bytes by hand from the inside out, with Len
 * wrapping each nested body. One test parses those bytes and inspects the fields and the unknown
 * fields level by level; the other builds the same content through setters and compares its output
 * with the same bytes. RequestBytes is thus shared by both tests, and a change to it needs
 * matching changes in the getters of the first and the setters of the second.
 */
#include "autocomplete/ranking_exchange.pb.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "wire_fixture.h"

namespace {

namespace ac = kvz::autocomplete;
namespace pc = kvz::place_components;
namespace pr = kvz::place_request;
using ac::KVZAutocompletePersonalizationRequest;
using wire::FromHex;
using wire::SerializeBytes;
using wire::ToHex;

// A length-delimited field: the tag bytes, the body's length (every body here
// is shorter than 128 bytes), then the body.
std::string Len(std::string_view tag, const std::string& body) {
  // One length byte holds values up to 127; from 128 on, a varint needs a second byte and the
  // single cast below would write a broken length. The expectation records a failure but does not
  // stop the function, so the malformed bytes are still returned.
  EXPECT_LT(body.size(), 128u);
  return FromHex(tag) + static_cast<char>(body.size()) + body;
}


// A ranking request whose parameters, place response and server entries use
// the fields typed by the place record, place type and place request types.
std::string RequestBytes() {
  // Kind: all entries with browse; their location context: origination 1;
  // the result filter: place type 16.
  const std::string parameters = FromHex("08 03") + Len("2A", Len("CA 01", FromHex("08 01"))) +
                                 Len("62", FromHex("18 10"));
  // Within each message the fields are laid down in ascending field number, the order the
  // serializer uses. Otherwise the request would parse equally well but not be written back byte
  // for byte. The tag 9A 03 decodes to 26 + 3 * 128 = 410 = 51 * 8 + 2, so the parameters are the
  // length-delimited field 51.
  const std::string context = Len("9A 03", parameters);

  // Search: text 6 "s"; geocoding, empty; autocomplete: one result type
  // record; transit vehicle positions: one entry; search home (field 43):
  // text 2 "h".
  const std::string results = Len("0A", FromHex("32 01 73")) + Len("12", "") +
                              Len("52", Len("32", FromHex("08 01 10 02 18 07"))) +
                              Len("AA 02", Len("0A", FromHex("08 07"))) +
                              Len("DA 02", FromHex("12 01 68"));
  // Request type: autocomplete; the results; a place; a typed result holding
  // a place; a displayed place with text 4 "d".
  const std::string response = FromHex("10 0A") + Len("1A", results) + Len("22", FromHex("08 01")) +
                               Len("52", Len("12", FromHex("08 02"))) +
                               Len("5A", FromHex("22 01 64"));

  // A server entry (entry type 2) holding the given autocomplete entry.
  const auto server_entry = [](const std::string& entry) {
    // Lengths grow with each wrapping. For the business entry, 08 03 becomes 22 02 08 03, then 2A
    // 04 and those four bytes; with 18 01 in front that is 8 bytes. Wrapping in 12 08 and 22 0A
    // gives 12 bytes, and 10 02 makes 14, so the entry starts with 1A 0E.
    return Len("1A", FromHex("10 02") + Len("22", Len("12", entry)));
  };
  // A business with a place; an address of place type 16; a direction intent.
  return Len("0A", context) + Len("12", response) +
         server_entry(FromHex("18 01") + Len("2A", Len("22", FromHex("08 03")))) +
         server_entry(FromHex("18 02") + Len("32", FromHex("20 10"))) +
         server_entry(FromHex("18 07") + Len("5A", Len("0A", Len("0A", FromHex("0A 01 78")))));
}

TEST(RankingRequestTypedFields, EveryFieldIsTypedAndWrittenBackByteForByte) {
  const std::string bytes = RequestBytes();
  KVZAutocompletePersonalizationRequest request;
  // The partial parse does not fail on missing required fields, so this assertion is about
  // well-formed bytes alone.
  ASSERT_TRUE(request.ParsePartialFromString(bytes));
  EXPECT_EQ(ToHex(SerializeBytes(request)), ToHex(bytes));
  // Equal bytes do not prove that the fields are typed, since unknown fields are written back too.
  // Each message holds its own unknown fields, so an empty string here says nothing about nested
  // messages; that is why the check is repeated at the levels below.
  EXPECT_EQ(request.unknown_fields(), "");

  const auto& parameters = request.request_context().autocomplete_parameters();
  EXPECT_EQ(parameters.kind(), pr::AUTOCOMPLETE_PARAMETERS_ALL_ENTRIES_WITH_BROWSE);
  ASSERT_EQ(parameters.result_filter().place_types_size(), 1);
  EXPECT_EQ(parameters.result_filter().place_types(0), pc::LOCALITY);
  EXPECT_EQ(parameters.all_entries_with_browse().location_context().origination_type(),
            pr::AUTOCOMPLETE_ORIGINATION_TYPE_ROUTE_PLANNING);
  EXPECT_EQ(request.request_context().unknown_fields(), "");
  EXPECT_EQ(parameters.unknown_fields(), "");
  EXPECT_EQ(parameters.result_filter().unknown_fields(), "");
  EXPECT_EQ(parameters.all_entries_with_browse().location_context().unknown_fields(), "");

  const pr::PlaceResponse& response = request.place_response();
  EXPECT_EQ(response.request_type(), pr::REQUEST_TYPE_AUTOCOMPLETE);
  // The size is asserted, not merely expected, because indexing an empty list on the next line
  // would be invalid.
  ASSERT_EQ(response.places_size(), 1);
  EXPECT_EQ(response.places(0).value_1(), 1u);
  ASSERT_EQ(response.typed_results_size(), 1);
  EXPECT_EQ(response.typed_results(0).place().value_1(), 2u);
  ASSERT_EQ(response.displayed_places_size(), 1);
  EXPECT_EQ(response.displayed_places(0).text_4(), "d");
  EXPECT_EQ(response.unknown_fields(), "");

  const pr::ResponseResultsEnvelope& results = response.results();
  EXPECT_EQ(results.search().text_6(), "s");
  // The geocoding body has length zero, so presence is the one thing that can be observed about
  // it.
  EXPECT_TRUE(results.has_geocoding());
  ASSERT_EQ(results.autocomplete().result_types_size(), 1);
  const pr::AutocompleteResultTypeRecord& type_record = results.autocomplete().result_types(0);
  EXPECT_EQ(type_record.result_type(), pr::AUTOCOMPLETE_RESULT_TYPE_SERVER);
  EXPECT_EQ(type_record.result_subtype(), pr::AUTOCOMPLETE_RESULT_SUBTYPE_PATHOMY_HOME);
  EXPECT_EQ(type_record.unknown_fields(), "");
  ASSERT_EQ(results.transit_vehicle_position().entries_size(), 1);
  EXPECT_EQ(results.transit_vehicle_position().entries(0).value_1(), 7u);
  EXPECT_EQ(results.atlo_search_home().text_2(), "h");
  EXPECT_EQ(results.unknown_fields(), "");
  EXPECT_EQ(results.search().unknown_fields(), "");
  EXPECT_EQ(results.autocomplete().unknown_fields(), "");
  EXPECT_EQ(results.transit_vehicle_position().unknown_fields(), "");
  EXPECT_EQ(results.atlo_search_home().unknown_fields(), "");

  ASSERT_EQ(request.server_entries_size(), 3);
  // The explicit reference return type matters: with a deduced type the lambda would return a copy
  // of the entry on each call. The reference points into request, which outlives the uses below.
  const auto entry = [&](int i) -> const ac::AutocompleteEntry& {
    return request.server_entries(i).server_result().autocomplete_entry();
  };
  EXPECT_EQ(entry(0).business().place_data().value_1(), 3u);
  EXPECT_EQ(entry(1).address().place_type(), pc::LOCALITY);
  // The entry's field and the field nested inside it share a name, so the call appears twice. The
  // bytes 5A, 0A, 0A, 0A 01 78 correspond to the two direction intents, the item and its text.
  EXPECT_EQ(entry(2).direction_intent().direction_intent().item_1().text_1(), "x");
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(request.server_entries(i).unknown_fields(), "");
    EXPECT_EQ(entry(i).unknown_fields(), "");
  }
  EXPECT_EQ(entry(0).business().unknown_fields(), "");
  EXPECT_EQ(entry(1).address().unknown_fields(), "");
  EXPECT_EQ(entry(2).direction_intent().unknown_fields(), "");
}

// The setters need not run in field order within a message, but the add calls on one list must
// follow the order in RequestBytes, because list elements are written in the order they were
// added.
TEST(RankingRequestTypedFields, TheSameRequestBuiltInCodeWritesTheSameBytes) {
  KVZAutocompletePersonalizationRequest built;
  auto* parameters = built.mutable_request_context()->mutable_autocomplete_parameters();
  parameters->set_kind(pr::AUTOCOMPLETE_PARAMETERS_ALL_ENTRIES_WITH_BROWSE);
  parameters->mutable_result_filter()->add_place_types(pc::LOCALITY);
  parameters->mutable_all_entries_with_browse()->mutable_location_context()->set_origination_type(
      pr::AUTOCOMPLETE_ORIGINATION_TYPE_ROUTE_PLANNING);

  pr::PlaceResponse* response = built.mutable_place_response();
  response->set_request_type(pr::REQUEST_TYPE_AUTOCOMPLETE);
  pr::ResponseResultsEnvelope* results = response->mutable_results();
  results->mutable_search()->set_text_6("s");
  // The call is made for its side effect: it marks the empty message present, which writes 12 00.
  // Without it these two bytes would be missing and the enclosing lengths would differ.
  results->mutable_geocoding();
  pr::AutocompleteResultTypeRecord* type_record = results->mutable_autocomplete()->add_result_types();
  type_record->set_number(1);
  type_record->set_result_type(pr::AUTOCOMPLETE_RESULT_TYPE_SERVER);
  type_record->set_result_subtype(pr::AUTOCOMPLETE_RESULT_SUBTYPE_PATHOMY_HOME);
  results->mutable_transit_vehicle_position()->add_entries()->set_value_1(7);
  results->mutable_atlo_search_home()->set_text_2("h");
  response->add_places()->set_value_1(1);
  response->add_typed_results()->mutable_place()->set_value_1(2);
  response->add_displayed_places()->set_text_4("d");

  // Appends a server entry, creates the nested messages down to the autocomplete entry and returns
  // that one for the caller to fill. The entry type has to be set separately from the content:
  // mutable_business alone would not write the 18 01 that RequestBytes expects.
  const auto add_entry = [&built](ac::AutocompleteEntryType type) {
    ac::KVZAutocompletePersonalizedResultEntry* entry = built.add_server_entries();
    entry->set_entry_type(ac::KVZ_AUTOCOMPLETE_PERSONALIZED_RESULT_ENTRY_TYPE_SERVER);
    ac::AutocompleteEntry* content = entry->mutable_server_result()->mutable_autocomplete_entry();
    content->set_entry_type(type);
    return content;
  };
  add_entry(ac::BUSINESS)->mutable_business()->mutable_place_data()->set_value_1(3);
  add_entry(ac::ADDRESS)->mutable_address()->set_place_type(pc::LOCALITY);
  add_entry(ac::DIRECTION_INTENT)
      ->mutable_direction_intent()
      ->mutable_direction_intent()
      ->mutable_item_1()
      ->set_text_1("x");

  EXPECT_EQ(ToHex(SerializeBytes(built)), ToHex(RequestBytes()));
}

}  // namespace
