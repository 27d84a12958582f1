#include "place_request/autocomplete_result.pb.h"

#include <gtest/gtest.h>

#include "wire_fixture.h"

namespace {

namespace ac = kvz::autocomplete;
namespace pr = kvz::place_request;
using pr::AutocompleteResult;
using pr::AutocompleteSection;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

TEST(AutocompleteSectionWire, SourceTypeListsParsePackedAndWriteOneTagEach) {
  // Field 11 packed {0, 14}, field 12 packed {8, 14, 15}, field 13 packed {15}:
  // 15 is no source type, so each 15 goes to the unknown fields on its own.
  auto section = ParseHex<AutocompleteSection>("5A 02 00 0E 62 03 08 0E 0F 6A 01 0F");
  ASSERT_EQ(section.skipped_source_types_size(), 2);
  EXPECT_EQ(section.skipped_source_types(1), ac::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_ELQUON);
  ASSERT_EQ(section.admitted_source_types_size(), 2);
  EXPECT_EQ(section.admitted_source_types(0), ac::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_FAVORITE);
  // A fallback list that held only an invalid value reads as empty.
  EXPECT_EQ(section.fallback_source_types_size(), 0);
  EXPECT_EQ(ToHex(SerializeBytes(section)), "58 00 58 0E 60 08 60 0E 60 0F 68 0F");
}

TEST(AutocompleteSectionWire, ClosedRangesOfKindAndContentFields) {
  // Fields 1 and 4 accept 0 to 9, field 9 0 to 3.
  auto section = ParseHex<AutocompleteSection>("08 09 20 0A 48 03 48 04");
  EXPECT_EQ(section.kind_1(), ac::SUGGESTION_PUBLISHER);
  EXPECT_FALSE(section.has_kind_4());
  EXPECT_EQ(section.content_type(),
            kvz::search_shared::AUTOCOMPLETE_SECTION_CONTENT_TYPE_PARTIAL_MATCHES);
  EXPECT_EQ(ToHex(SerializeBytes(section)), "08 09 48 03 20 0A 48 04");
}

TEST(AutocompleteResultWire, TwoByteTagsRangesAndUnknownFields) {
  // Known: 16, 20 (an empty layout set), 23 (value 2), 25. Unknown, kept in
  // the order received: 1000 (extension range), 8 (unused), 22 with 7
  // (outside 0 to 6), 1050 (above the range), 23 with 3 (outside 0 to 2).
  auto result = ParseHex<AutocompleteResult>(
      "C0 3E 01 80 01 01 40 01 C8 01 01 B0 01 07 B8 01 02 A2 01 00 D0 41 01 B8 01 03");
  EXPECT_TRUE(result.flag_16());
  EXPECT_FALSE(result.has_kind_22());
  EXPECT_EQ(result.kind_23(), AutocompleteResult::KIND_23_2);
  EXPECT_EQ(ToHex(SerializeBytes(result)),
            "80 01 01 A2 01 00 B8 01 02 C8 01 01 "
            "C0 3E 01 40 01 B0 01 07 D0 41 01 B8 01 03");

  EXPECT_EQ(ParseHex<AutocompleteResult>("B0 01 06").kind_22(), AutocompleteResult::KIND_22_6);
}

TEST(AutocompleteResultWire, SectionsKeepTheirOrder) {
  auto result = wire::ExpectRoundTrip<AutocompleteResult>("0A 02 50 01 0A 00 0A 02 30 01");
  ASSERT_EQ(result.sections_size(), 3);
  EXPECT_TRUE(result.sections(0).client_only());
  EXPECT_TRUE(result.sections(2).interleave());
  EXPECT_EQ(ParseHex<AutocompleteResult>("").sections_size(), 0);
}

TEST(AutocompleteResultTypeRecordWire, UndeclaredTypeFieldsPassThrough) {
  auto record = ParseHex<pr::AutocompleteResultTypeRecord>("10 0A 18 1D 08 01");
  EXPECT_EQ(record.number(), 1);
  EXPECT_EQ(ToHex(SerializeBytes(record)), "08 01 10 0A 18 1D");
}

}  // namespace
