// Wire behaviour of the place search request, response, results and groups:
// required fields deep in the tree, the status, defaults, unknown fields and
// the nesting limit of recursive records.
#include "search/place_search.pb.h"

#include <gtest/gtest.h>

#include <string>

#include "search/option_groups.pb.h"
#include "wire_fixture.h"

namespace {

using kvz::search::IndexQueryNode;
using kvz::search::NamedUint64List;
using kvz::search::NamedValueList;
using kvz::search::PlaceSearchRequest;
using kvz::search::PlaceSearchResponse;
using kvz::search::ValueListEntry;
using wire::FromHex;
using wire::Nested;
using wire::ToHex;


// A checked parse fails exactly when a required field is missing somewhere in
// the tree, and it keeps everything it read either way.
TEST(PlaceSearchResponseWire, RequiredFieldsPropagateThroughResultsAndGroups) {
  const wire::InitCase cases[] = {
      {"empty response: no status", "", false},
      {"status only", "08 00", true},
      {"result without its place", "08 00 12 00", false},
      {"result with an empty place", "08 00 12 02 0A 00", true},
      {"grouped result without its place", "08 00 3A 04 0A 02 42 00", false},
      {"grouped result with its place", "08 00 3A 06 0A 04 42 02 0A 00", true},
      {"place coordinate without latitude and longitude", "08 00 12 04 0A 02 4A 00", false},
      {"group coordinate without latitude and longitude", "08 00 3A 04 0A 02 22 00", false},
      {"group holding a number triple", "08 00 3A 04 0A 02 12 00", true},
      {"map region holding an empty coordinate", "08 00 1A 02 4A 00", false},
      {"named number without its value", "08 00 52 03 0A 01 61", false},
      {"named number with key and value",
       "08 00 52 0C 0A 01 61 11 00 00 00 00 00 00 F8 3F", true},
      {"grouped named number without its key",
       "08 00 3A 0D 0A 0B 4A 09 11 00 00 00 00 00 00 00 00", false},
      {"result number list without its name", "08 00 12 05 0A 00 CA 06 00", false},
      {"result string pair, empty", "08 00 12 05 0A 00 E2 06 00", true},
      {"nested value list without its name",
       "08 00 12 0C 0A 00 EA 06 07 0A 01 78 12 02 2A 00", false},
      {"result options holding an empty tagged span",
       "08 00 12 08 0A 00 C2 06 03 BA 06 00", false},
  };
  wire::ExpectCheckedParses<PlaceSearchResponse>(cases);
}

TEST(PlaceSearchResponseWire, StatusOutsideTheNineValuesIsKeptUnknown) {
  PlaceSearchResponse response;
  EXPECT_FALSE(response.ParseFromString(FromHex("08 03")));
  EXPECT_FALSE(response.has_status());
  EXPECT_EQ(response.status(), kvz::search::STATUS_SUCCESS);
  EXPECT_EQ(ToHex(response.unknown_fields()), "08 03");
  EXPECT_EQ(ToHex(wire::SerializeBytes(response)), "08 03");

  EXPECT_TRUE(response.ParseFromString(FromHex("08 14")));
  EXPECT_EQ(response.status(), kvz::search::FAILED_NO_RESULT);
  EXPECT_EQ(ToHex(response.unknown_fields()), "");

  // The known status is written first, the unknown number after it.
  EXPECT_TRUE(response.ParseFromString(FromHex("08 03 08 3C")));
  EXPECT_EQ(response.status(), kvz::search::VERSION_MISMATCH);
  EXPECT_EQ(ToHex(wire::SerializeBytes(response)), "08 3C 08 03");
}

TEST(PlaceSearchResponseWire, StatusAndMatchIssueDefaultsWithPresence) {
  PlaceSearchResponse response;
  EXPECT_FALSE(response.IsInitialized());
  EXPECT_EQ(response.match_issue(), kvz::search::TIMEOUT);
  EXPECT_FALSE(response.has_match_issue());

  response.set_status(kvz::search::STATUS_SUCCESS);
  EXPECT_TRUE(response.IsInitialized());
  EXPECT_EQ(ToHex(wire::SerializeBytes(response)), "08 00");

  response.set_match_issue(kvz::search::TIMEOUT);
  EXPECT_EQ(ToHex(wire::SerializeBytes(response)), "08 00 A0 06 01");

  response.set_match_issue(kvz::search::AMBIGUOUS);
  response.Clear();
  EXPECT_FALSE(response.has_match_issue());
  EXPECT_FALSE(response.has_status());
  EXPECT_EQ(response.match_issue(), kvz::search::TIMEOUT);
  EXPECT_EQ(ToHex(wire::SerializeBytes(response)), "");
}

TEST(PlaceSearchRequestWire, FieldInExtensionRangeWrittenAfterKnownFields) {
  // Field 150 first, then a coordinate (1.0, 2.0) in field 3, then empty
  // options in field 1.
  const PlaceSearchRequest request = wire::ParseHex<PlaceSearchRequest>(
      "B0 09 01 "
      "1A 12 09 00 00 00 00 00 00 F0 3F 11 00 00 00 00 00 00 00 40 "
      "0A 00");
  EXPECT_TRUE(request.has_options());
  ASSERT_EQ(request.geo_coordinates_size(), 1);
  EXPECT_EQ(request.geo_coordinates(0).longitude(), 2.0);
  EXPECT_EQ(ToHex(wire::SerializeBytes(request)),
            "0A 00 "
            "1A 12 09 00 00 00 00 00 00 F0 3F 11 00 00 00 00 00 00 00 40 "
            "B0 09 01");
}

TEST(PlaceSearchResultWire, NumberListWrittenUnpackedAndReadPacked) {
  NamedUint64List list;
  list.set_name("x");
  list.add_values(1);
  list.add_values(300);
  EXPECT_EQ(ToHex(wire::SerializeBytes(list)), "0A 01 78 18 01 18 AC 02");

  const NamedUint64List packed = wire::ParseHex<NamedUint64List>("0A 01 78 1A 03 01 AC 02");
  ASSERT_EQ(packed.values_size(), 2);
  EXPECT_EQ(packed.values(1), 300u);
  EXPECT_EQ(ToHex(wire::SerializeBytes(packed)), "0A 01 78 18 01 18 AC 02");
}

TEST(PlaceSearchResultWire, ValueListEntryKeepsEveryFieldSet) {
  // 1.5, "s", 7, true and a nested list named "y", all in one entry.
  const ValueListEntry entry = wire::ExpectRoundTrip<ValueListEntry>(
      "09 00 00 00 00 00 00 F8 3F 12 01 73 18 07 20 01 2A 03 0A 01 79");
  EXPECT_EQ(entry.double_value(), 1.5);
  EXPECT_EQ(entry.string_value(), "s");
  EXPECT_EQ(entry.int64_value(), 7);
  EXPECT_TRUE(entry.bool_value());
  EXPECT_EQ(entry.nested_list().name(), "y");
}

// Lists nest as list > entry > list > ...; `levels` counts the sub-messages
// below the outer list, and every list is named unless it is `unnamed`.
std::string NestedValueLists(int levels, int unnamed = -1) {
  auto name = [&](int level) { return level == unnamed ? std::string() : FromHex("0A 01 78"); };
  std::string inner = levels % 2 == 0 ? name(levels) : std::string();
  for (int level = levels - 1; level >= 0; --level) {
    inner = level % 2 == 0 ? name(level) + Nested(2, inner) : Nested(5, inner);
  }
  return inner;
}

TEST(NamedValueListWire, EveryNestedListNeedsItsName) {
  // Three lists: the outer one (level 0) and two below it (levels 2 and 4).
  NamedValueList lists;
  EXPECT_TRUE(lists.ParseFromString(NestedValueLists(4)));
  EXPECT_EQ(lists.entries(0).nested_list().entries(0).nested_list().name(), "x");
  for (int unnamed : {0, 2, 4}) {
    const std::string bytes = NestedValueLists(4, unnamed);
    EXPECT_FALSE(lists.ParseFromString(bytes)) << "unnamed list at level " << unnamed;
    EXPECT_EQ(ToHex(wire::SerializeBytes(lists)), ToHex(bytes));
  }
}

std::string NestedIndexQuery(int levels) {
  std::string node = FromHex("08 00");
  for (int level = 0; level < levels; ++level) node = FromHex("08 00") + Nested(6, node);
  return node;
}

// Recursive records have no limit of their own: the parser's nesting limit of
// 100 sub-message levels is what stops them.
TEST(RecursiveRecordsWire, ParseStopsPastOneHundredLevels) {
  NamedValueList lists;
  EXPECT_TRUE(lists.ParseFromString(NestedValueLists(100)));
  EXPECT_FALSE(lists.ParsePartialFromString(NestedValueLists(101)));

  IndexQueryNode node;
  EXPECT_TRUE(node.ParseFromString(NestedIndexQuery(100)));
  EXPECT_FALSE(node.ParsePartialFromString(NestedIndexQuery(101)));
}

}  // namespace
