// The query analysis on the wire: its initialization check through every
// record that can be incomplete, the three non-zero defaults with presence and
// Clear, closed enumerations (also inside repeated fields), packed input
// written back unpacked, and the exact bytes of its high field numbers.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "query_understanding/query_analysis.pb.h"
#include "query_understanding/query_analysis_records.pb.h"
#include "wire_fixture.h"

namespace {

namespace qu = kvz::query_understanding;
using wire::CheckCase;
using wire::ExpectAllKnown;
using wire::ExpectAllUnknown;
using wire::ExpectCheckedParses;
using wire::FromHex;
using wire::InitCase;
using wire::ParseHex;
using wire::Reserialize;
using wire::SerializeBytes;
using wire::ToHex;
using wire::WireCase;

// In the fixtures, "0A 05 22 03 0A 01 61" is a token list whose only variant
// has a text and no kind, "0A 00" alone a string pair without its second
// string, "08 01" alone an integer/float pair without its float and
// "09 00 00 00 00 00 00 F0 3F" a coordinate without longitude.
TEST(QueryAnalysis, EachCheckedFieldTakesOverTheCheckOfItsRecords) {
  // Lengths nest from the outside in. In the spell suggestion row, 4A 0B opens field 9 with 11
  // bytes, 0A 09, 0A 07 and 0A 05 descend through field 1, and 22 03 is the variant with the text
  // 61. The complete row adds 10 00 to the variant, so the lengths around it grow by two. A value
  // of 0 is enough there, because a required field is checked for presence and not for content.
  // Several true rows mirror a failing one, which ties the failure to the missing field.
  const InitCase analyses[] = {
      {"nothing set", "", true},
      {"classification string pair", "3A 04 32 02 12 00", false},
      {"classification scores only", "3A 04 2A 02 08 03", true},
      {"scored labels string pair", "42 04 2A 02 0A 00", false},
      {"scored labels string/float pairs only", "42 05 12 03 0A 01 6B", true},
      {"spell suggestion", "4A 0B 0A 09 0A 07 0A 05 22 03 0A 01 61", false},
      {"spell corrected queries 6", "4A 0B 32 09 0A 07 0A 05 22 03 0A 01 61", false},
      {"spell corrected queries 9", "4A 0B 4A 09 0A 07 0A 05 22 03 0A 01 61", false},
      {"spell suggestions 10", "4A 0B 52 09 0A 07 0A 05 22 03 0A 01 61", false},
      {"spell suggestion complete", "4A 0D 0A 0B 0A 09 0A 07 22 05 0A 01 61 10 00", true},
      {"score list entry without its double", "5A 04 0A 02 0A 00", false},
      {"score list entry complete", "5A 0D 0A 0B 0A 00 11 00 00 00 00 00 00 E0 3F", true},
      {"interpretation pair", "6A 05 82 01 02 08 01", false},
      {"typed interpretation's interpretation pair", "72 07 1A 05 82 01 02 08 01", false},
      {"match candidate set pair", "82 01 04 12 02 08 01", false},
      {"match candidate", "82 01 02 1A 00", true},
      {"tokenization 20 token list", "A2 01 09 0A 07 0A 05 22 03 0A 01 61", false},
      {"alternative tokenization token list", "B2 01 09 32 07 0A 05 22 03 0A 01 61", false},
      {"second score list entry", "C2 01 04 0A 02 0A 00", false},
      {"autocomplete entry with an incomplete place coordinate",
       "CA 01 14 12 12 9A 01 0F 0A 0D 0A 0B 12 09 09 00 00 00 00 00 00 F0 3F", false},
      {"coordinate candidate of a group", "CA 01 0F 1A 0D 0A 0B 1A 09 09 00 00 00 00 00 00 F0 3F", false},
      {"coordinate candidate in a group's list", "CA 01 0F 1A 0D 12 0B 1A 09 09 00 00 00 00 00 00 F0 3F",
       false},
      {"coordinate candidate without coordinate", "CA 01 06 1A 04 0A 02 08 04", true},
      {"address component without field 4", "D2 01 08 12 06 0A 04 08 00 1A 00", false},
      {"address component of list 4 without field 1", "D2 01 08 12 06 22 04 1A 00 22 00", false},
      {"address component string pair", "D2 01 0E 12 0C 0A 0A 08 00 12 02 0A 00 1A 00 22 00", false},
      {"address component with empty texts", "D2 01 0A 12 08 0A 06 08 00 1A 00 22 00", true},
      {"address indexed string without text", "D2 01 04 1A 02 10 05", false},
      {"tokenization 27 token list", "DA 01 09 0A 07 0A 05 22 03 0A 01 61", false},
      {"category relationship without its value", "F2 01 05 12 03 1A 01 78", false},
      {"float vector string pair", "FA 01 04 1A 02 0A 00", false},
      {"interpretation score integer/float pair", "82 02 06 0A 04 12 02 08 01", false},
      {"interpretation score string pair", "82 02 06 0A 04 22 02 0A 00", false},
      {"analysis candidate without field 6", "92 02 04 0A 02 08 01", false},
      {"analysis candidate reference without field 2", "92 02 08 0A 06 2A 02 08 01 32 00", false},
      {"analysis candidate with a complete reference", "92 02 0A 0A 08 2A 04 08 01 10 02 32 00", true},
      {"every unchecked record field, empty",
       "7A 00 8A 01 00 92 01 00 9A 01 00 AA 01 00 E2 01 00 EA 01 00 8A 02 00 9A 02 00", true},
  };
  ExpectCheckedParses<qu::QueryAnalysis>(analyses);
}

// The defaults are read from a fresh or default instance and again after Clear, so a default
// applied in just one of those places would fail the test. The wire carries none of them until a
// setter or the parser marks the field as present.
TEST(QueryAnalysisRecords, NonZeroDefaultsHoldWithoutPresenceAndAfterClear) {
  // This largest finite double is the default of value_8 and value_9, so an unset value reads
  // differently from a stored 0.0.
  constexpr double kLargest = std::numeric_limits<double>::max();

  qu::SpellCorrectionAnalysis spelling = ParseHex<qu::SpellCorrectionAnalysis>("");
  EXPECT_FALSE(spelling.has_status());
  EXPECT_EQ(spelling.status(), qu::NOT_IN_WHITE_LIST);
  spelling.set_status(qu::NOT_IN_WHITE_LIST);
  EXPECT_EQ(ToHex(SerializeBytes(spelling)), "18 01");
  // Another value goes in first, since with the default still stored the getter check after Clear
  // could not tell a reset from a value left alone.
  spelling.set_status(qu::NOT_PROCESSED);
  spelling.Clear();
  EXPECT_FALSE(spelling.has_status());
  EXPECT_EQ(spelling.status(), qu::NOT_IN_WHITE_LIST);

  // The parsed hint 5 differs from the default, so CRF after Clear has to come from the reset. The
  // default instance is read as well, to show that filling and clearing one message leaves the
  // shared instance as it was.
  qu::AddressParse parse = ParseHex<qu::AddressParse>("18 05");
  EXPECT_EQ(parse.parse_hint(), qu::JP_BUILDING);
  parse.Clear();
  EXPECT_FALSE(parse.has_parse_hint());
  EXPECT_EQ(parse.parse_hint(), qu::CRF);
  EXPECT_EQ(qu::AddressParse::default_instance().parse_hint(), qu::CRF);

  qu::QueryMatchCandidate candidate = ParseHex<qu::QueryMatchCandidate>("");
  EXPECT_EQ(SerializeBytes(candidate), "");
  EXPECT_FALSE(candidate.has_value_8());
  EXPECT_EQ(candidate.value_8(), kLargest);
  EXPECT_EQ(candidate.value_9(), kLargest);
  // Zero is not the default here, so it is written in full: tag 41 is field 8 with the eight-byte
  // wire type (8 * 8 + 1 = 65), followed by eight zero bytes. Parsing those bytes has to give a
  // present 0.0 and not the large default.
  candidate.set_value_8(0.0);
  EXPECT_EQ(ToHex(SerializeBytes(candidate)), "41 00 00 00 00 00 00 00 00");
  const auto zero = ParseHex<qu::QueryMatchCandidate>("41 00 00 00 00 00 00 00 00");
  EXPECT_TRUE(zero.has_value_8());
  EXPECT_EQ(zero.value_8(), 0.0);
  // The default itself must appear on the wire once it is set. Doubles are written low byte first,
  // so the largest one ends in EF 7F, the bytes with its exponent and sign, after tag 49 for field
  // 9.
  candidate.set_value_9(kLargest);
  EXPECT_EQ(ToHex(SerializeBytes(candidate)), "41 00 00 00 00 00 00 00 00 49 FF FF FF FF FF FF EF 7F");
  candidate.Clear();
  EXPECT_FALSE(candidate.has_value_8());
  EXPECT_FALSE(candidate.has_value_9());
  EXPECT_EQ(candidate.value_8(), kLargest);
  EXPECT_EQ(candidate.value_9(), kLargest);

  EXPECT_EQ(ParseHex<qu::QueryAnalysis>("").value_3(), 0);
}

TEST(QueryAnalysisRecords, EnumerationValuesOutsideTheirRangeGoToTheUnknownFields) {
  // Where a type has both kinds of row, the unknown one uses values just past the range and the
  // known one reaches its top, so a range that is one too wide or too narrow fails. For parse
  // hints, 0 and 31 are refused while 1 and 30 are kept: zero gets no special treatment in a
  // closed set that does not list it. A negative number takes ten bytes, so -1 is nine times FF
  // and a final 01 after tag 40.
  const CheckCase cases[] = {
      {"intent type score 15", &ExpectAllUnknown<qu::IntentTypeScore>, "08 0F"},
      {"spelling status 0", &ExpectAllUnknown<qu::SpellCorrectionAnalysis>, "18 00"},
      {"spelling status 7", &ExpectAllUnknown<qu::SpellCorrectionAnalysis>, "18 07"},
      {"spelling status 6, field 11 at 2", &ExpectAllKnown<qu::SpellCorrectionAnalysis>, "18 06 58 02"},
      {"spelling field 11 is 3", &ExpectAllUnknown<qu::SpellCorrectionAnalysis>, "58 03"},
      {"parse hints 0 and 31", &ExpectAllUnknown<qu::AddressParseAnalysis>, "08 00 08 1F"},
      {"parse hints 1 and 30", &ExpectAllKnown<qu::AddressParseAnalysis>, "08 01 08 1E"},
      {"parse rules 0 and 7", &ExpectAllUnknown<qu::AddressParseAnalysis>, "20 00 20 07"},
      {"parse rules 1 and 6", &ExpectAllKnown<qu::AddressParseAnalysis>, "20 01 20 06"},
      {"interpretation score field 3 is 4", &ExpectAllUnknown<qu::QueryInterpretationScore>, "18 04"},
      {"interpretation fields 8 and 11 at 4", &ExpectAllUnknown<qu::QueryInterpretation>, "40 04 58 04"},
      {"interpretation fields 8 and 11 at 3", &ExpectAllKnown<qu::QueryInterpretation>, "40 03 58 03"},
      {"address parse hint 0", &ExpectAllUnknown<qu::AddressParse>, "18 00"},
      {"address parse hint 31", &ExpectAllUnknown<qu::AddressParse>, "18 1F"},
      {"typed interpretation field 1 is 4", &ExpectAllUnknown<qu::TypedQueryInterpretation>, "08 04"},
      {"term record field 8 at 19 and -1", &ExpectAllUnknown<qu::QueryTermRecord>,
       "40 13 40 FF FF FF FF FF FF FF FF FF 01"},
      {"match candidate field 12 at 19", &ExpectAllUnknown<qu::QueryMatchCandidate>, "60 13"},
      {"match candidate field 12 at 0 and 18", &ExpectAllKnown<qu::QueryMatchCandidate>, "60 00 60 12"},
      {"alternative tokenizations field 5 is 3", &ExpectAllUnknown<qu::QueryAlternativeTokenizations>, "28 03"},
      {"directions shape 6", &ExpectAllUnknown<qu::DirectionsPhraseParse>, "08 06"},
      {"directions fields 3, 4 and 6 past their ranges", &ExpectAllUnknown<qu::DirectionsPhraseParse>,
       "18 07 20 03 30 03"},
      {"directions fields at the top of their ranges", &ExpectAllKnown<qu::DirectionsPhraseParse>,
       "08 05 18 06 20 02 30 02"},
      {"normalization steps 0 and 6", &ExpectAllUnknown<qu::QueryNormalization>, "30 00 30 06"},
      {"normalization steps 1 and 5", &ExpectAllKnown<qu::QueryNormalization>, "30 01 30 05"},
      {"tokenization field 2 is 8", &ExpectAllUnknown<qu::QueryTokenization>, "10 08"},
      {"tokenization field 2 is 7", &ExpectAllKnown<qu::QueryTokenization>, "10 07"},
      {"typed string pair field 3 is 3", &ExpectAllUnknown<qu::QueryTypedStringPair>, "18 03"},
      {"analysis field 12 is 8", &ExpectAllUnknown<qu::QueryAnalysis>, "60 08"},
      {"rewritten query type 24", &ExpectAllUnknown<qu::QueryAnalysis>, "B8 01 18"},
      {"rewritten query types 0 and 23", &ExpectAllKnown<qu::QueryAnalysis>, "B8 01 00 B8 01 17"},
  };
  wire::RunChecks(cases);

  // Only the elements outside the range move; the others keep their order.
  const auto term = ParseHex<qu::QueryTermRecord>("40 13 40 00 40 12");
  // The 19 that arrived first is not counted, so 0 ends up at index 0 and 18 at index 1. Code that
  // relies on positions in such a list has to expect this shift when an element is outside the
  // set.
  ASSERT_EQ(term.values_8_size(), 2);
  EXPECT_EQ(term.values_8(0), 0);
  EXPECT_EQ(term.values_8(1), 18);
  // The original order cannot be recovered from the output: 19, 0, 18 went in and 0, 18, 19 comes
  // out.
  EXPECT_EQ(ToHex(SerializeBytes(term)), "40 00 40 12 40 13");
}

TEST(QueryAnalysisRecords, PackedInputIsWrittenBackOneTagPerElement) {
  // A packed field is one length-delimited tag followed by bare elements, while the output repeats
  // a tag with the element's own wire type. The 16 bytes under 22 are the doubles 1.0 and 2.0 and
  // come back under 21, field 4 with wire type 1. Floats under 12 come back under 15, wire type 5,
  // and enumerations and integers use wire type 0. Normalization steps 1, 6, 5 come back as 1, 5,
  // 6, because 6 is outside the range.
  const WireCase cases[] = {
      {"parse hints, one out of range", &Reserialize<qu::AddressParseAnalysis>, FromHex("0A 03 00 01 1F"),
       FromHex("08 01 08 00 08 1F")},
      {"rewritten query types", &Reserialize<qu::QueryAnalysis>, FromHex("BA 01 02 01 02"),
       FromHex("B8 01 01 B8 01 02")},
      {"classifier kinds", &Reserialize<qu::QueryAnalysis>, FromHex("62 02 07 00"), FromHex("60 07 60 00")},
      {"normalization steps, one out of range", &Reserialize<qu::QueryNormalization>, FromHex("32 03 01 06 05"),
       FromHex("30 01 30 05 30 06")},
      {"alternative tokenization doubles", &Reserialize<qu::QueryAlternativeTokenizations>,
       FromHex("22 10 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 40"),
       FromHex("21 00 00 00 00 00 00 F0 3F 21 00 00 00 00 00 00 00 40")},
      {"alternative tokenization kinds", &Reserialize<qu::QueryAlternativeTokenizations>, FromHex("2A 02 02 01"),
       FromHex("28 02 28 01")},
      {"float vector", &Reserialize<qu::QueryFloatVector>, FromHex("12 08 00 00 80 3F 00 00 00 40"),
       FromHex("15 00 00 80 3F 15 00 00 00 40")},
      {"term record integers", &Reserialize<qu::QueryTermRecord>, FromHex("22 02 05 06"), FromHex("20 05 20 06")},
      {"match candidate kinds", &Reserialize<qu::QueryMatchCandidate>, FromHex("62 02 12 13"), FromHex("60 12 60 13")},
      // Unknown fields read before known ones are written after them.
      {"intent type score field 20", &Reserialize<qu::IntentTypeScore>, FromHex("A2 01 00 08 03"),
       FromHex("08 03 A2 01 00")},
      {"analysis field 40", &Reserialize<qu::QueryAnalysis>, FromHex("C0 02 01 A0 02 01"),
       FromHex("A0 02 01 C0 02 01")},
  };
  wire::ExpectWireCases(cases);
}

// A single tag byte has room for field numbers up to 15, since three bits hold the wire type and
// one marks a further byte. Field 36 as a varint is 36 * 8 = 288, which splits into a low group of
// 32 and a high group of 2, giving A0 02. Field 23 is 184, giving B8 01.
TEST(QueryAnalysis, HighFieldNumbersTakeTwoByteTags) {
  qu::QueryAnalysis flag_only;
  flag_only.set_flag_36(true);
  EXPECT_EQ(ToHex(SerializeBytes(flag_only)), "A0 02 01");

  qu::QueryAnalysis rewrites;
  // Two added elements give two tags, the same unpacked form that the packed input test expects.
  // The constants stand for the numbers 1 and 2.
  rewrites.add_rewritten_query_types(qu::NORMALIZATION);
  rewrites.add_rewritten_query_types(qu::SPELL_CORRECTION);
  EXPECT_EQ(ToHex(SerializeBytes(rewrites)), "B8 01 01 B8 01 02");

  EXPECT_EQ(SerializeBytes(qu::QueryAutocompleteAnalysis()), "");
}

}  // namespace
