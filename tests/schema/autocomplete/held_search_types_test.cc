// Place search types held by the autocomplete exchange and the client
// context: a ranking request carrying style attributes and the place
// response's status round-trips with both typed.
#include <gtest/gtest.h>

#include <string>

#include "autocomplete/ranking_exchange.pb.h"
#include "geo_types/client_context.pb.h"
#include "place_request/autocomplete_result.pb.h"
#include "place_request/place_request.pb.h"
#include "wire_fixture.h"

namespace {

using kvz::autocomplete::KVZAutocompletePersonalizationRequest;
using wire::FromHex;
using wire::Nested;
using wire::ToHex;

// Attribute (key 1, value 2), field 2 = 9, and field 300 of the extension
// range, which stays unknown.
const char kStyleHex[] = "0A 04 08 01 10 02 10 09 E0 12 05";

// A server section keyed by a category entry with style attributes, inside a
// place response with status FAILED_NO_RESULT (20); one server entry whose
// query entry carries style attributes too. The status field is written first
// or, as unknown fields are, after the results.
std::string RankingRequest(const std::string& status_field, bool status_last = false) {
  const std::string style = FromHex(kStyleHex);
  const std::string category_entry =
      FromHex("18 03") + Nested(7, Nested(1, FromHex("1A 01 63")) + Nested(2, style));
  const std::string section = Nested(3, category_entry);
  const std::string results = Nested(3, Nested(10, Nested(1, section)));
  const std::string place_response =
      status_last ? results + status_field : status_field + results;
  const std::string query_entry =
      FromHex("18 00") + Nested(4, FromHex("0A 01 71") + Nested(5, style));
  const std::string server_entry = FromHex("10 02") + Nested(4, Nested(2, query_entry));
  return Nested(2, place_response) + Nested(3, server_entry);
}

TEST(RankingRequestWithSearchTypes, StyleAttributesAndStatusRoundTripTyped) {
  const std::string bytes = RankingRequest(FromHex("08 14"));
  KVZAutocompletePersonalizationRequest request;
  ASSERT_TRUE(request.ParseFromString(bytes));

  const auto& response = request.place_response();
  EXPECT_TRUE(response.has_status());
  EXPECT_EQ(response.status(), kvz::search::FAILED_NO_RESULT);
  EXPECT_EQ(ToHex(response.unknown_fields()), "");

  const auto& key = response.results().autocomplete().sections(0).keys(0);
  ASSERT_TRUE(key.category().has_style_attributes());
  const auto& key_style = key.category().style_attributes();
  ASSERT_EQ(key_style.attributes_size(), 1);
  EXPECT_EQ(key_style.attributes(0).value(), 2u);
  EXPECT_EQ(key_style.uint64_2(), 9u);
  EXPECT_EQ(ToHex(key_style.unknown_fields()), "E0 12 05");
  EXPECT_EQ(ToHex(key.category().unknown_fields()), "");

  const auto& query = request.server_entries(0).server_result().autocomplete_entry().query();
  EXPECT_EQ(query.style_attributes().attributes(0).key(), 1u);
  EXPECT_EQ(ToHex(query.unknown_fields()), "");

  EXPECT_EQ(ToHex(wire::SerializeBytes(request)), ToHex(bytes));

  // A copy, as the ranker makes of every entry, writes the same bytes.
  KVZAutocompletePersonalizationRequest copy(request);
  EXPECT_EQ(ToHex(wire::SerializeBytes(copy)), ToHex(bytes));
}

TEST(RankingRequestWithSearchTypes, UndeclaredPlaceResponseStatusPassesThrough) {
  const std::string bytes = RankingRequest(FromHex("08 03"));
  KVZAutocompletePersonalizationRequest request;
  ASSERT_TRUE(request.ParseFromString(bytes));
  EXPECT_FALSE(request.place_response().has_status());
  EXPECT_EQ(request.place_response().status(), kvz::search::STATUS_SUCCESS);
  EXPECT_EQ(ToHex(request.place_response().unknown_fields()), "08 03");
  EXPECT_EQ(ToHex(wire::SerializeBytes(request)),
            ToHex(RankingRequest(FromHex("08 03"), /*status_last=*/true)));
}

TEST(HeldSearchTypes, ClientContextStringListsAreTyped) {
  const auto context =
      wire::ExpectRoundTrip<kvz::geo_types::SearchClientContext>("4A 06 0A 01 61 12 01 62");
  EXPECT_EQ(context.string_lists().strings_1(0), "a");
  EXPECT_EQ(context.string_lists().strings_2(0), "b");
  EXPECT_EQ(ToHex(context.unknown_fields()), "");
}

}  // namespace
