// Tokenized queries and spell correction on the wire: the required fields of
// token variants and spans seen through every holder, closed enumerations,
// the two non-zero defaults and the order of lists.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "query_understanding/spell_correction.pb.h"
#include "query_understanding/tokenized_query.pb.h"
#include "wire_fixture.h"

namespace {

namespace qu = kvz::query_understanding;
using wire::CheckCase;
using wire::ExpectCheckedParses;
using wire::InitCase;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

TEST(TokenizedQuery, IncompleteVariantsAndSpansLeaveTheListAndItsHoldersUninitialized) {
  // In "0A 07 22 05 0A 01 61 10 01" the list's field 1 holds a token of 7 bytes, whose field 4
  // holds a variant of 5 bytes: the text "a" and kind 1. Dropping the last two bytes removes the
  // required kind, and the failure travels up through token and list. Spans in field 5 need both
  // of their values in the same way. The last row shows that one incomplete token fails the list
  // even when an earlier one is complete.
  const InitCase lists[] = {
      {"empty list", "", true},
      {"token without variants or span", "0A 00", true},
      {"variant with text and kind", "0A 07 22 05 0A 01 61 10 01", true},
      {"variant without kind", "0A 05 22 03 0A 01 61", false},
      {"variant without text", "0A 04 22 02 10 03", false},
      {"span with both values", "0A 06 2A 04 08 01 10 02", true},
      {"span without its second value", "0A 04 2A 02 08 01", false},
      {"first token complete, second not", "0A 00 0A 04 2A 02 10 02", false},
  };
  ExpectCheckedParses<qu::QueryTokenList>(lists);

  // The same incomplete variant is placed under a suggestion (field 1) and under a corrected query
  // (field 5), since each path to a token list has to pass the check on. The last row holds a
  // scored string with just an empty text, which is enough for it.
  const InitCase responses[] = {
      {"suggestion with a complete list", "0A 0B 0A 09 0A 07 22 05 0A 01 61 10 01", true},
      {"suggestion with a variant without kind", "0A 09 0A 07 0A 05 22 03 0A 01 61", false},
      {"corrected query with a variant without kind", "2A 09 0A 07 0A 05 22 03 0A 01 61", false},
      {"corrected query with scored strings only", "2A 04 22 02 0A 00", true},
  };
  ExpectCheckedParses<qu::SpellCorrectionResponse>(responses);

  // The location context takes over its coordinate's check and, through the
  // viewport's region, the check of every region point; the text context and
  // the string pair lists have nothing to check.
  const InitCase requests[] = {
      {"complete coordinate", "12 14 0A 12 09 00 00 00 00 00 00 F0 3F 11 00 00 00 00 00 00 00 40", true},
      {"coordinate without longitude", "12 0B 0A 09 09 00 00 00 00 00 00 F0 3F", false},
      {"region point without longitude", "12 0F 1A 0D 0A 0B 4A 09 09 00 00 00 00 00 00 F0 3F", false},
      {"text context and both pair lists", "1A 02 0A 00 32 02 0A 00 52 02 0A 00", true},
  };
  ExpectCheckedParses<qu::SpellCorrectionRequest>(requests);
}

TEST(TokenizedQuery, VariantKindOutsideItsRangeIsKeptAfterTheKnownFields) {
  // Kind 4 is one past the last accepted value. Because the kind is required, moving it to the
  // unknown fields leaves the variant uninitialized, even though its bytes did contain a kind.
  const auto variant = ParseHex<qu::QueryTokenVariant>("10 04 0A 01 61");
  EXPECT_FALSE(variant.has_variant_type());
  // The default is what the getter returns for an absent kind, so a reader has to ask
  // has_variant_type() to tell it from a kind that was sent.
  EXPECT_EQ(variant.variant_type(), qu::READING);
  EXPECT_FALSE(variant.IsInitialized());
  EXPECT_EQ(ToHex(SerializeBytes(variant)), "0A 01 61 10 04");

  wire::ExpectAllKnown<qu::QueryTokenVariant>("0A 00 10 03");
  wire::ExpectAllUnknown<qu::QueryTokenVariant>("10 FF FF FF FF FF FF FF FF FF 01");
}

TEST(TokenizedQuery, NegativeSpanValuesAreTenByteVarints) {
  qu::QueryTokenSpan span;
  span.set_value_1(-1);
  span.set_value_2(INT_MIN);
  EXPECT_TRUE(span.IsInitialized());
  // A negative int32 is sign-extended to 64 bits, which takes ten groups of 7 bits. For INT_MIN
  // the lowest 31 bits are zero: four groups give 80 each, the fifth holds three zero bits and
  // four sign bits and gives F8, four full groups give FF, and the top bit gives 01.
  const char* const hex = "08 FF FF FF FF FF FF FF FF FF 01 10 80 80 80 80 F8 FF FF FF FF 01";
  EXPECT_EQ(ToHex(SerializeBytes(span)), hex);

  const auto back = ParseHex<qu::QueryTokenSpan>(hex);
  EXPECT_EQ(back.value_1(), -1);
  EXPECT_EQ(back.value_2(), INT_MIN);
}

TEST(TokenizedQuery, TokensAndVariantsKeepTheirOrder) {
  // Token "b" with the variants "y" (kind 3) and "x" (kind 0), token "a", text "q".
  const auto list = wire::ExpectRoundTrip<qu::QueryTokenList>(
      "0A 11 0A 01 62 22 05 0A 01 79 10 03 22 05 0A 01 78 10 00 0A 03 0A 01 61 12 01 71");
  // The order on the wire is sorted by neither text nor kind: "b" comes before "a", and "y" with
  // kind 3 before "x" with kind 0. A container that sorted its elements would fail here.
  ASSERT_EQ(list.tokens_size(), 2);
  EXPECT_EQ(list.tokens(0).text_1(), "b");
  ASSERT_EQ(list.tokens(0).variants_size(), 2);
  EXPECT_EQ(list.tokens(0).variants(0).text_1(), "y");
  EXPECT_EQ(list.tokens(0).variants(0).variant_type(), qu::NUMERIC_TO_CHAR);
  EXPECT_EQ(list.tokens(0).variants(1).text_1(), "x");
  EXPECT_EQ(list.tokens(1).text_1(), "a");
  // An absent value reads as 0, so its presence has to be checked separately from its value.
  EXPECT_FALSE(list.tokens(1).has_value_3());
  EXPECT_EQ(list.tokens(1).value_3(), 0);
  EXPECT_EQ(list.text_2(), "q");
}

TEST(SpellCorrection, DefaultsReadWithoutPresenceAndComeBackAfterClear) {
  qu::SpellCorrectionResponse response;
  EXPECT_EQ(SerializeBytes(response), "");
  EXPECT_FALSE(response.has_status());
  EXPECT_EQ(response.status(), qu::NOT_IN_WHITE_LIST);
  // Presence is tracked apart from the value: after this call the status reads the same as before,
  // but it is now set.
  response.set_status(qu::NOT_IN_WHITE_LIST);
  EXPECT_EQ(ToHex(SerializeBytes(response)), "10 01");  // present, so written at its default
  response.set_status(qu::SPELL_CORRECTED);
  // Clearing has to restore the declared default of 1. Plain zeroing would leave status 0, which
  // is not a declared value.
  response.Clear();
  EXPECT_FALSE(response.has_status());
  EXPECT_EQ(response.status(), qu::NOT_IN_WHITE_LIST);

  qu::SpellCorrectionRequest request = ParseHex<qu::SpellCorrectionRequest>("");
  EXPECT_FALSE(request.has_flag_8());
  EXPECT_TRUE(request.flag_8());
  // This flag defaults to true, so false has to be written explicitly; if it were left out as a
  // zero value, the receiver would read true.
  request.set_flag_8(false);
  EXPECT_EQ(ToHex(SerializeBytes(request)), "40 00");
  const auto back = ParseHex<qu::SpellCorrectionRequest>("40 00");
  EXPECT_TRUE(back.has_flag_8());
  EXPECT_FALSE(back.flag_8());
  // The flag goes back to true, not to false, and is absent again.
  request.Clear();
  EXPECT_FALSE(request.has_flag_8());
  EXPECT_TRUE(request.flag_8());
}

TEST(SpellCorrection, EnumerationValuesOutsideTheirRangeGoToTheUnknownFields) {
  // The response status accepts 1 to 6, so 0 is out of range there, whereas field 7 of the request
  // accepts 0. Treating zero as valid for all enumerations would therefore be wrong.
  const CheckCase cases[] = {
      {"status 0", &wire::ExpectAllUnknown<qu::SpellCorrectionResponse>, "10 00"},
      {"status 7", &wire::ExpectAllUnknown<qu::SpellCorrectionResponse>, "10 07"},
      {"status 1", &wire::ExpectAllKnown<qu::SpellCorrectionResponse>, "10 01"},
      {"status 6", &wire::ExpectAllKnown<qu::SpellCorrectionResponse>, "10 06"},
      {"response field 8 is 3", &wire::ExpectAllUnknown<qu::SpellCorrectionResponse>, "40 03"},
      {"response field 8 is 2", &wire::ExpectAllKnown<qu::SpellCorrectionResponse>, "40 02"},
      {"request field 7 is 3", &wire::ExpectAllUnknown<qu::SpellCorrectionRequest>, "38 03"},
      {"request field 9 is 3", &wire::ExpectAllUnknown<qu::SpellCorrectionRequest>, "48 03"},
      {"request field 9 is -1", &wire::ExpectAllUnknown<qu::SpellCorrectionRequest>,
       "48 FF FF FF FF FF FF FF FF FF 01"},
      {"request fields 7 and 9 at 0 and 2", &wire::ExpectAllKnown<qu::SpellCorrectionRequest>, "38 00 48 02"},
  };
  wire::RunChecks(cases);

  // An unknown status read before a known field is written after it, and the
  // status reads its default.
  const auto response = ParseHex<qu::SpellCorrectionResponse>("10 07 18 05");
  EXPECT_FALSE(response.has_status());
  EXPECT_EQ(response.status(), qu::NOT_IN_WHITE_LIST);
  EXPECT_EQ(ToHex(SerializeBytes(response)), "18 05 10 07");

  const auto request = ParseHex<qu::SpellCorrectionRequest>("38 03");
  // The undeclared value 3 leaves field 7 unset, so the debug scope reads as its default.
  EXPECT_FALSE(request.has_value_7());
  EXPECT_EQ(request.value_7(), qu::SpellCorrectionDebugModeScope::NONE);
}

TEST(SpellCorrection, SuggestionsCorrectedQueriesAndScoredStringsKeepTheirOrder) {
  // Suggestions with value 3 set to 1 and 2; a corrected query with the scored
  // strings "b" and "a"; a second corrected query with flag 2.
  const auto response = wire::ExpectRoundTrip<qu::SpellCorrectionResponse>(
      "0A 02 18 01 0A 02 18 02 2A 0A 22 03 0A 01 62 22 03 0A 01 61 2A 02 10 01");
  // Sizes are asserted before the elements are read, as an index past the end must not be used.
  ASSERT_EQ(response.suggestions_size(), 2);
  EXPECT_EQ(response.suggestions(0).value_3(), 1u);
  EXPECT_EQ(response.suggestions(1).value_3(), 2u);
  ASSERT_EQ(response.corrected_queries_size(), 2);
  // The first corrected query has 10 bytes, two scored strings of 5 bytes each. They stay in wire
  // order, "b" before "a", and the second query's flag is not mixed into the first.
  ASSERT_EQ(response.corrected_queries(0).scored_strings_size(), 2);
  EXPECT_EQ(response.corrected_queries(0).scored_strings(0).text_1(), "b");
  EXPECT_EQ(response.corrected_queries(0).scored_strings(1).text_1(), "a");
  EXPECT_TRUE(response.corrected_queries(1).flag_2());
}

}  // namespace
