/*
 * Checks the byte layout of AutocompleteEntry against hex literals: known fields come out in
 * ascending field number whatever order they arrived in, and fields or enum values outside the
 * schema follow them. A test parses bytes with ParseHex, reads the typed accessors and compares
 * the serialized form through ToHex, so a changed field number or type shows up as different
 * bytes.
 */
#include "autocomplete/autocomplete_entry.pb.h"

#include <gtest/gtest.h>

#include "wire_fixture.h"

namespace {

namespace ac = kvz::autocomplete;
using ac::AutocompleteEntry;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

// A BUSINESS entry that also carries query content, fields out of order.
constexpr const char* kTwoPayloads = "2A 02 10 07 22 03 0A 01 61 18 01";
// The same three fields in ascending order: field 3 (18 01), field 4 (22 03 0A 01 61) and field 5
// (2A 02 10 07).
constexpr const char* kTwoPayloadsSorted = "18 01 22 03 0A 01 61 2A 02 10 07";

TEST(AutocompleteEntryWire, TwoContentPayloadsSurviveParseCopyMergeAndSerialize) {
  const auto parsed = ParseHex<AutocompleteEntry>(kTwoPayloads);
  EXPECT_EQ(parsed.entry_type(), ac::BUSINESS);
  ASSERT_TRUE(parsed.has_query());
  ASSERT_TRUE(parsed.has_business());
  EXPECT_EQ(parsed.query().text(), "a");
  EXPECT_EQ(parsed.business().id(), 7u);
  EXPECT_EQ(ToHex(SerializeBytes(parsed)), kTwoPayloadsSorted);

  const AutocompleteEntry copied(parsed);
  EXPECT_EQ(ToHex(SerializeBytes(copied)), kTwoPayloadsSorted);
  AutocompleteEntry assigned;
  assigned = parsed;
  EXPECT_EQ(ToHex(SerializeBytes(assigned)), kTwoPayloadsSorted);

  // Merging keeps the target's other content and merges the business
  // content field by field.
  AutocompleteEntry target;
  target.mutable_business()->set_value_a(3);
  target.mutable_publisher()->set_flag_a(true);
  target.MergeFrom(parsed);
  // Field 5 grows from two to four bytes because id 7 joins the target's value_a 3; field 13 (6A
  // 02 20 01) is the target's publisher flag.
  EXPECT_EQ(ToHex(SerializeBytes(target)), "18 01 22 03 0A 01 61 2A 04 10 07 18 03 6A 02 20 01");
}

TEST(AutocompleteEntryWire, UnknownFieldsInAndOutsideExtensionRangeFollowKnownFields) {
  // Field 500 (inside 100..10099) and field 30 (outside the range)
  // interleaved with fields 3, 12 and 21.
  auto entry = ParseHex<AutocompleteEntry>("A0 1F 01 18 02 62 02 0A 00 F0 01 02 A8 01 05");
  EXPECT_EQ(entry.entry_type(), ac::ADDRESS);
  EXPECT_EQ(entry.value_b(), 5u);
  // Unknown fields keep their order of arrival, so field 500 (A0 1F) stays ahead of field 30 (F0
  // 01).
  EXPECT_EQ(ToHex(SerializeBytes(entry)), "18 02 62 02 0A 00 A8 01 05 A0 1F 01 F0 01 02");

  // The content messages with extension ranges behave the same.
  wire::ExpectRoundTrip<ac::AutocompleteBusinessEntry>("10 01 80 F1 04 01");
}

TEST(AutocompleteEntryWire, ValuesOutsideEnumerationsGoToUnknownFields) {
  struct Case {
    const char* name;
    const char* hex;
  };
  const Case cases[] = {
      {"entry type 10", "18 0A"},
      {"cell type 5", "78 05"},
      {"show results mode 2", "22 02 10 02"},
      {"resolved item type 7", "52 02 08 07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto entry = wire::ExpectRoundTrip<AutocompleteEntry>(c.hex);
    EXPECT_FALSE(entry.has_entry_type());
    // An unset entry type also reads as QUERY, so has_entry_type() is what tells a rejected value
    // from a real QUERY.
    EXPECT_EQ(entry.entry_type(), ac::QUERY);
    EXPECT_FALSE(entry.has_cell_type());
    EXPECT_FALSE(entry.query().has_show_results_mode());
    EXPECT_FALSE(entry.client_resolved().has_resolved_item_type());
  }
  // The highest values are accepted.
  auto edge = ParseHex<AutocompleteEntry>("18 09 78 04 52 02 08 06");
  EXPECT_EQ(edge.entry_type(), ac::PUBLISHER);
  EXPECT_EQ(edge.cell_type(), 4);
  EXPECT_EQ(edge.client_resolved().resolved_item_type(), 6);
}

}  // namespace
