#include "place_request/place_request.pb.h"

#include <gtest/gtest.h>

#include "wire_fixture.h"

namespace {

namespace pr = kvz::place_request;
using pr::PlaceRequest;
using pr::PlaceResponse;
using pr::RequestParametersEnvelope;
using pr::ResponseResultsEnvelope;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

TEST(ResultsEnvelopeWire, DeclaredResultsFirstThenEveryOtherFieldAsReceived) {
  // Field 43 (the search home result) and 44 (the collection suggestion
  // result) swap the numbers of their request types; 52 and 53, which no
  // result uses, and 1000 in the extension range pass through untouched.
  auto envelope = ParseHex<ResponseResultsEnvelope>(
      "DA 02 02 08 01 E2 02 02 08 02 52 00 A2 03 00 AA 03 00 AA 02 00 C2 3E 00");
  EXPECT_TRUE(envelope.has_autocomplete());
  EXPECT_TRUE(envelope.has_transit_vehicle_position());
  EXPECT_TRUE(envelope.has_atlo_search_home());
  EXPECT_TRUE(envelope.has_collection_suggestion());
  EXPECT_EQ(ToHex(envelope.unknown_fields()), "A2 03 00 AA 03 00 C2 3E 00");
  EXPECT_EQ(ToHex(SerializeBytes(envelope)),
            "52 00 AA 02 00 DA 02 02 08 01 E2 02 02 08 02 A2 03 00 AA 03 00 C2 3E 00");
}

TEST(ParametersEnvelopeWire, DeclaredParametersFirstThenEveryOtherFieldAsReceived) {
  // Field 1 (search), 10 (autocomplete), 27 (no request type has parameters
  // there), 43 and 44, 45 (questionnaire lookup).
  auto envelope = ParseHex<RequestParametersEnvelope>(
      "0A 00 52 00 DA 01 00 DA 02 02 08 01 E2 02 02 08 02 EA 02 00");
  EXPECT_TRUE(envelope.has_search());
  EXPECT_TRUE(envelope.has_autocomplete());
  EXPECT_TRUE(envelope.has_place_questionnaire_lookup());
  EXPECT_EQ(ToHex(envelope.unknown_fields()), "DA 01 00");
  EXPECT_EQ(ToHex(SerializeBytes(envelope)),
            "0A 00 52 00 DA 02 02 08 01 E2 02 02 08 02 EA 02 00 DA 01 00");
}

TEST(PlaceRequestWire, EmptyEnvelopeIsWrittenAndReadBackAsPresent) {
  PlaceRequest request;
  request.mutable_parameters();
  EXPECT_EQ(ToHex(SerializeBytes(request)), "42 00");
  EXPECT_TRUE(ParseHex<PlaceRequest>("42 00").has_parameters());
}

TEST(PlaceRequestWire, UndeclaredAndExtensionRangeFieldsFollowKnownFields) {
  // Field 7 (request type 10), 1000 and 2051 arrive before field 9.
  auto request = ParseHex<PlaceRequest>("38 0A C0 3E 01 98 80 01 02 4A 01 71");
  EXPECT_EQ(request.text(), "q");
  EXPECT_EQ(request.request_type(), pr::REQUEST_TYPE_AUTOCOMPLETE);
  EXPECT_EQ(ToHex(SerializeBytes(request)), "38 0A 4A 01 71 C0 3E 01 98 80 01 02");
}

TEST(PlaceResponseWire, EmptyResponseHasNoResults) {
  const auto empty = ParseHex<PlaceResponse>("");
  EXPECT_FALSE(empty.has_results());
  EXPECT_FALSE(empty.results().has_autocomplete());
  EXPECT_EQ(empty.results().autocomplete().sections_size(), 0);

  const auto no_autocomplete = ParseHex<PlaceResponse>("1A 00");
  EXPECT_TRUE(no_autocomplete.has_results());
  EXPECT_FALSE(no_autocomplete.results().has_autocomplete());
}

TEST(PlaceResponseWire, UndeclaredFieldsFollowKnownFields) {
  // Status 3 (no status), request type 10, an extension-range field 501 of
  // the response extensions, and field 13, which the response does not use.
  auto response = ParseHex<PlaceResponse>("08 03 10 0A 1A 02 52 00 62 03 A8 1F 01 68 01");
  ASSERT_TRUE(response.results().has_autocomplete());
  ASSERT_TRUE(response.has_response_extensions());
  EXPECT_EQ(response.request_type(), pr::REQUEST_TYPE_AUTOCOMPLETE);
  EXPECT_EQ(ToHex(response.unknown_fields()), "08 03 68 01");
  EXPECT_EQ(ToHex(SerializeBytes(response)), "10 0A 1A 02 52 00 62 03 A8 1F 01 08 03 68 01");
}

}  // namespace
