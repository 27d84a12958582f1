/*
 * Pins down the bytes of the ranking request and response and of messages inside them. Small tests
 * set or parse a few fields and compare hex: tag sizes, field order, packed and unpacked lists,
 * and values outside an enumeration. The last test takes the request from HostRequest() through
 * serializing and parsing, checks selected fields, then copies the parsed entries into a response
 * and compares them with the ones first built. Its index-based checks depend on the order in which
 * HostRequest() adds sections and entries.
 */
#include "autocomplete/ranking_exchange.pb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "wire_fixture.h"

namespace {

namespace ac = kvz::autocomplete;
namespace geo = kvz::geo_types;
using ac::KVZAutocompletePersonalizationRequest;
using ac::KVZAutocompletePersonalizationResponse;
using ac::KVZAutocompletePersonalizedResultEntry;
using ac::KVZAutocompleteRequestContext;
using wire::FromHex;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

TEST(RankingResponseWire, StatusOnlyAnswersAreTwoBytes) {
  struct Case {
    ac::KVZAutocompleteResponseStatus status;
    const char* hex;
  };
  for (const Case& c : {Case{ac::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_PROCESSING_ERROR, "20 04"},
                        Case{ac::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_RANKER_MODULE_DISABLED, "20 05"}}) {
    KVZAutocompletePersonalizationResponse response;
    response.set_status(c.status);
    // One tag byte, 20 (field 4, varint), and one value byte; nothing is written for unset fields.
    EXPECT_EQ(ToHex(SerializeBytes(response)), c.hex);
    EXPECT_EQ(response.ByteSizeLong(), 2u);
  }
}

TEST(RankingResponseWire, StatusOutsideEnumerationIsKeptAsUnknownField) {
  auto response = ParseHex<KVZAutocompletePersonalizationResponse>("20 07");
  EXPECT_FALSE(response.has_status());
  // The getter falls back to the default when the number is rejected, so a caller needs
  // has_status() or the unknown fields to notice the 7.
  EXPECT_EQ(response.status(), ac::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_UNKNOWN);
  EXPECT_EQ(ToHex(SerializeBytes(response)), "20 07");
}

TEST(RankingResponseWire, ScoreIsFixed32UnderTwoByteTag) {
  KVZAutocompletePersonalizedResultEntry entry;
  entry.set_score(0.5f);
  // Field 21 with wire type 5 gives 21 * 8 + 5 = 173, which needs two varint bytes, AD 01. The
  // float follows in little-endian order: 0.5 is 0x3F000000.
  EXPECT_EQ(ToHex(SerializeBytes(entry)), "AD 01 00 00 00 3F");

  auto parsed = ParseHex<KVZAutocompletePersonalizedResultEntry>("AD 01 00 00 80 3F");
  EXPECT_EQ(parsed.score(), 1.0f);

  // Zero bytes are a valid message with no field set, so the getters return their defaults.
  auto bare = ParseHex<KVZAutocompletePersonalizedResultEntry>("");
  EXPECT_EQ(bare.score(), 0.0f);
  EXPECT_EQ(bare.entry_type(), ac::KVZ_AUTOCOMPLETE_PERSONALIZED_RESULT_ENTRY_TYPE_UNKNOWN);
}

TEST(RankingResponseWire, NegativeDeploymentIdIsFiveByteVarint) {
  // A 32-bit value taken from a negative number keeps its two's-complement
  // bits and is written as an unsigned varint, not sign-extended to ten bytes.
  ac::KVZAutocompleteExperimentMetadata metadata;
  metadata.set_experiment_deployment_id(static_cast<std::uint32_t>(-2));
  // The value -2 becomes 0xFFFFFFFE; its 32 bits, split into seven-bit groups, give FE FF FF FF 0F
  // after the tag 10 for field 2.
  EXPECT_EQ(ToHex(SerializeBytes(metadata)), "10 FE FF FF FF 0F");
}

TEST(RequestContextWire, ParametersFieldIsWrittenLastUnderTwoByteTag) {
  KVZAutocompleteRequestContext context;
  context.mutable_autocomplete_parameters();
  context.set_text_d("x");
  // The parameters are created first but come out last, since output follows field numbers: 72 is
  // field 14, and 9A 03 is field 51 (51 * 8 + 2 = 410). The closing 00 is the length of the empty
  // record, written because the mutable accessor made it present.
  EXPECT_EQ(ToHex(SerializeBytes(context)), "72 01 78 9A 03 00");
}

TEST(RequestContextWire, CapabilitiesPackedAndItemTypesOneTagEach) {
  KVZAutocompleteRequestContext context;
  context.add_resolved_item_types(geo::RESOLVED_ITEM_TYPE_HOME);
  context.add_resolved_item_types(geo::RESOLVED_ITEM_TYPE_SCHOOL);
  context.add_client_revision_capabilities(geo::CLIENT_REVISION_CAN_HANDLE_PERMANENTLY_CLOSED);
  context.add_client_revision_capabilities(geo::CLIENT_REVISION_CAN_SHOW_AUTO_GENERATED_GUIDES);
  // Field 11 repeats its tag 58 for the values 1 and 6, while field 13 has one tag, 6A, a length
  // of 2 and then the values 1 and 48 (30).
  EXPECT_EQ(ToHex(SerializeBytes(context)), "58 01 58 06 6A 02 01 30");
}

// The parser accepts both encodings of a repeated field whichever form the schema declares, but
// the writer uses the declared form, so the output can differ from the input.
TEST(RequestContextWire, EitherRepeatedFormParsesAndInvalidElementsGoToUnknownFields) {
  struct Case {
    const char* name;
    const char* in;
    const char* out;
    int item_types;
    int capabilities;
  };
  const Case cases[] = {
      // Item types arrive packed, capabilities one tag each: written back in
      // their own forms.
      {"swapped forms", "5A 02 01 06 68 01 68 30", "58 01 58 06 6A 02 01 30", 2, 2},
      // 7 is past the item types, 9 is a gap among the capabilities: each
      // goes to the unknown fields as an unpacked element, the valid ones keep
      // their order.
      {"invalid elements", "58 07 58 02 6A 03 01 09 02", "58 02 6A 02 01 02 58 07 68 09", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto context = ParseHex<KVZAutocompleteRequestContext>(c.in);
    EXPECT_EQ(context.resolved_item_types_size(), c.item_types);
    // In the second case the packed run 01 09 02 yields two capabilities, 1 and 2; the 9 is taken
    // out and written at the end under its own tag, as 68 09.
    EXPECT_EQ(context.client_revision_capabilities_size(), c.capabilities);
    EXPECT_EQ(ToHex(SerializeBytes(context)), c.out);
  }
}

// A request as a host builds it: the query context, the server's place
// response with its sections, one server and one client entry.
KVZAutocompletePersonalizationRequest HostRequest() {
  KVZAutocompletePersonalizationRequest request;

  KVZAutocompleteRequestContext* context = request.mutable_request_context();
  context->set_locale("US");
  context->set_day_of_week(5);
  geo::GeoCoordinate* user = context->mutable_device_location()->mutable_coordinate();
  user->set_latitude(37.3349);
  user->set_longitude(-122.009);
  context->add_resolved_item_types(geo::RESOLVED_ITEM_TYPE_HOME);
  context->add_client_revision_capabilities(geo::CLIENT_REVISION_CAN_HANDLE_COARSE_LOCATION);
  context->add_client_revision_capabilities(geo::CLIENT_REVISION_CAN_HANDLE_OFFLINE_DATA);
  auto* browse = context->mutable_autocomplete_parameters()->mutable_all_entries_with_browse();
  // The bytes C3 A9 are one UTF-8 character, so this four-character query has a size of 5, which
  // the round-trip test checks.
  browse->set_query("caf\xC3\xA9");
  auto* viewport = browse->mutable_viewport_info();
  viewport->set_age_seconds(120);
  viewport->set_map_type(geo::MAP_TYPE_STANDARD);
  geo::MapRegion* region = viewport->mutable_region();
  region->set_south_latitude(37.2);
  region->set_west_longitude(-122.2);
  region->set_north_latitude(37.5);
  region->set_east_longitude(-121.8);

  auto* result = request.mutable_place_response()->mutable_results()->mutable_autocomplete();
  // Three sections are added in a fixed order: the client-only one at 0, the one with a key at 1,
  // the interleaving one at 2. The test finds them by these indexes.
  auto* client_only = result->add_sections();
  client_only->set_client_only(true);
  client_only->add_admitted_source_types(ac::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_FAVORITE);
  client_only->add_admitted_source_types(ac::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_CONTACTS);
  auto* places = result->add_sections();
  places->set_text("Places");
  ac::AutocompleteEntry* key = places->add_keys();
  key->set_entry_type(ac::BUSINESS);
  key->mutable_business()->set_id(9001);
  // The pointers places and key stay valid while sections are added, because a repeated message
  // field stores pointers and growing it does not move the elements; key is read again below.
  result->add_sections()->set_interleave(true);

  KVZAutocompletePersonalizedResultEntry* server = request.add_server_entries();
  server->set_entry_type(ac::KVZ_AUTOCOMPLETE_PERSONALIZED_RESULT_ENTRY_TYPE_SERVER);
  auto* server_result = server->mutable_server_result();
  auto* server_features = server_result->mutable_suggestion()->mutable_ranking_features();
  server_result->mutable_suggestion()->set_text("Caf\xC3\xA9 Uno");
  server_features->set_source_type(ac::AUTOCOMPLETE_SOURCE_TYPE_SERVER);
  server_features->set_fraction_of_match(0.75);
  server_features->set_poi_open_state(ac::OPEN_STATE_CURRENTLY_OPEN);
  server_features->set_prefix_match_cover(1.0f);
  ac::AutocompleteEntry* server_entry = server_result->mutable_autocomplete_entry();
  *server_entry = *key;
  // By now server_entry is a deep copy of the key, so the text goes into the entry alone and the
  // section key keeps just its type and id 9001.
  server_entry->mutable_text()->set_text("Caf\xC3\xA9 Uno");
  auto* range = server_entry->mutable_text()->add_ranges();
  range->set_value_a(0);
  range->set_value_b(4);

  KVZAutocompletePersonalizedResultEntry* client = request.add_client_entries();
  client->set_entry_type(ac::KVZ_AUTOCOMPLETE_PERSONALIZED_RESULT_ENTRY_TYPE_CLIENT);
  auto* client_features =
      client->mutable_client_result()->mutable_suggestion()->mutable_ranking_features();
  client_features->set_source_type(ac::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_FAVORITE);
  client_features->set_is_favorite(true);
  client_features->set_distance_to_suggestion(1200);
  client_features->set_distance_to_suggestion_from_viewport_center(800.5);
  client_features->set_age(3600);
  return request;
}

TEST(RankingRequestWire, HostBuiltRequestRoundTripsByteForByte) {
  const KVZAutocompletePersonalizationRequest built = HostRequest();
  const std::string bytes = SerializeBytes(built);
  // ByteSizeLong has to agree with what was written, because the length prefixes of nested
  // messages come from the same size calculation.
  ASSERT_EQ(bytes.size(), built.ByteSizeLong());

  KVZAutocompletePersonalizationRequest parsed;
  ASSERT_TRUE(parsed.ParseFromString(bytes));  // every coordinate is complete
  EXPECT_EQ(ToHex(SerializeBytes(parsed)), ToHex(bytes));

  // Locale, then the weekday under field 9.
  EXPECT_EQ(ToHex(SerializeBytes(parsed.request_context())).substr(0, 17), "0A 02 55 53 48 05");

  // What the ranker reads arrives intact.
  const KVZAutocompleteRequestContext& context = parsed.request_context();
  EXPECT_EQ(context.locale(), "US");
  EXPECT_EQ(context.day_of_week(), 5u);
  // The double travels as its eight bytes, so an exact comparison holds even though -122.009 has
  // no exact binary form.
  EXPECT_EQ(context.device_location().coordinate().longitude(), -122.009);
  const auto& browse = context.autocomplete_parameters().all_entries_with_browse();
  EXPECT_EQ(browse.query().size(), 5u);  // bytes, not characters
  EXPECT_EQ(browse.viewport_info().age_seconds(), 120u);
  EXPECT_EQ(browse.viewport_info().region().east_longitude(), -121.8);
  // A getter on an absent message returns an empty default instance, so presence is asserted
  // before the contents are read.
  ASSERT_TRUE(parsed.place_response().has_results());
  ASSERT_TRUE(parsed.place_response().results().has_autocomplete());
  const auto& sections = parsed.place_response().results().autocomplete().sections();
  ASSERT_EQ(sections.size(), 3);
  EXPECT_TRUE(sections[0].client_only());
  EXPECT_EQ(sections[0].admitted_source_types(1), ac::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_CONTACTS);
  EXPECT_EQ(sections[1].keys(0).business().id(), 9001u);
  EXPECT_TRUE(sections[2].interleave());
  const auto& server = parsed.server_entries(0).server_result();
  EXPECT_EQ(server.autocomplete_entry().business().id(), 9001u);
  EXPECT_EQ(server.suggestion().ranking_features().poi_open_state(), ac::OPEN_STATE_CURRENTLY_OPEN);
  const auto& client = parsed.client_entries(0).client_result().suggestion().ranking_features();
  EXPECT_EQ(client.age(), 3600);
  EXPECT_EQ(client.distance_to_suggestion_from_viewport_center(), 800.5);

  // Whole copies of the entries, as the ranker puts them into a response,
  // write the same bytes as the request's entries.
  KVZAutocompletePersonalizationResponse response;
  auto* section = response.add_sections();
  *section->add_entries() = parsed.server_entries(0);
  // CopyFrom makes the same deep copy as the assignment above. Both results are compared with the
  // entries as first built, so the check spans serializing, parsing and copying.
  section->add_entries()->CopyFrom(parsed.client_entries(0));
  EXPECT_EQ(SerializeBytes(section->entries(0)), SerializeBytes(built.server_entries(0)));
  EXPECT_EQ(SerializeBytes(section->entries(1)), SerializeBytes(built.client_entries(0)));
}

}  // namespace
