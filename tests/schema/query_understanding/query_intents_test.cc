// Query intents on the wire: the initialization check through every intent
// field, independent intent fields whatever the intent type says, closed
// enumerations, repeated fields in both encodings, and the attribute tree up
// to the parser's nesting limit.
#include <gtest/gtest.h>

#include <string>

#include "query_understanding/business_intents.pb.h"
#include "query_understanding/query_intents.pb.h"
#include "wire_fixture.h"

namespace {

namespace qu = kvz::query_understanding;
using wire::CheckCase;
using wire::ExpectAllKnown;
using wire::ExpectAllUnknown;
using wire::ExpectCheckedParses;
using wire::ExpectWrittenAs;
using wire::FromHex;
using wire::InitCase;
using wire::ParseHex;
using wire::Reserialize;
using wire::SerializeBytes;
using wire::ToHex;
using wire::WireCase;

// In the fixtures, "07 0A 05 22 03 0A 01 61" is a token list whose only
// variant has the text "a" and no kind, and "09 09 00 00 00 00 00 00 F0 3F" a
// coordinate with its latitude (1.0) and no longitude.
TEST(QueryIntent, EachIntentFieldTakesOverTheChecksOfWhatItHolds) {
  // The boolean in each row is whether the bytes make an initialized message. Take "12 04 5A 02 10
  // 05": tag 12 opens field 2, the category intent, with 4 bytes; 5A opens its field 11 with 2
  // bytes; and 10 05 sets that item's field 2 to 5. Field 1, the required text, is missing, so the
  // outermost intent fails. The row for a grandchild's attribute goes deepest: intent field 8,
  // node field 6, two child nodes in field 3, an attribute and its token list, which shows that
  // the check recurses through the tree.
  const InitCase intents[] = {
      {"no intent field", "", true},
      {"category item without its text", "12 04 5A 02 10 05", false},
      {"category item with an empty text", "12 04 5A 02 0A 00", true},
      {"category token list", "12 09 1A 07 0A 05 22 03 0A 01 61", false},
      {"chain relationship without its value", "1A 05 6A 03 1A 01 78", false},
      {"chain relationship with its value", "1A 04 6A 02 08 07", true},
      {"business coordinate without longitude", "22 0B 22 09 09 00 00 00 00 00 00 F0 3F", false},
      {"business coordinate complete", "22 14 22 12 09 00 00 00 00 00 00 F0 3F 11 00 00 00 00 00 00 00 40",
       true},
      {"geo token list", "2A 09 12 07 0A 05 22 03 0A 01 61", false},
      {"geo coordinate", "2A 0B 32 09 09 00 00 00 00 00 00 F0 3F", false},
      {"geo region 7 point", "2A 0D 3A 0B 4A 09 09 00 00 00 00 00 00 F0 3F", false},
      {"geo region 10 point", "2A 0D 52 0B 4A 09 09 00 00 00 00 00 00 F0 3F", false},
      {"geo address sub-premise without its text", "2A 07 5A 05 9A 01 02 08 01", false},
      {"proximity token list", "32 09 12 07 0A 05 22 03 0A 01 61", false},
      {"location region 1 point", "3A 0D 0A 0B 4A 09 09 00 00 00 00 00 00 F0 3F", false},
      {"location coordinate", "3A 0B 12 09 09 00 00 00 00 00 00 F0 3F", false},
      {"location region 9 point", "3A 0D 4A 0B 4A 09 09 00 00 00 00 00 00 F0 3F", false},
      {"attribute token list", "42 09 1A 07 0A 05 22 03 0A 01 61", false},
      {"attribute of a grandchild node", "42 11 32 0F 1A 0D 1A 0B 0A 09 1A 07 0A 05 22 03 0A 01 61", false},
      {"search filter's implicit query coordinate",
       "52 11 0A 0F 32 0D 1A 0B 12 09 09 00 00 00 00 00 00 F0 3F", false},
      {"transit token list", "62 09 12 07 0A 05 22 03 0A 01 61", false},
      {"phone number token list", "6A 09 12 07 0A 05 22 03 0A 01 61", false},
      {"keyword token list", "7A 09 12 07 0A 05 22 03 0A 01 61", false},
      {"boolean token list", "8A 01 09 1A 07 0A 05 22 03 0A 01 61", false},
      {"client-resolved and direction intents", "4A 05 0A 01 68 10 01 5A 07 0A 05 0A 03 0A 01 78", true},
  };
  ExpectCheckedParses<qu::QueryIntent>(intents);

  // The check is on presence, not content.
  const InitCase string_pairs[] = {
      {"two empty strings", "0A 00 12 00", true},
      {"first string only", "0A 00", false},
      {"second string only", "12 00", false},
  };
  ExpectCheckedParses<qu::QueryStringPair>(string_pairs);
  // Tag 15 is field 2 as a fixed 32-bit value, and 00 00 80 3F is the float 1.0 in little-endian
  // order. Without those five bytes the pair lacks a required field.
  const InitCase number_pairs[] = {
      {"both numbers", "08 01 15 00 00 80 3F", true},
      {"integer only", "08 01", false},
  };
  ExpectCheckedParses<qu::QueryInt32FloatPair>(number_pairs);
  // The text is required while the repeated values may be absent, so two values cannot make up for
  // a missing text.
  const InitCase indexed_strings[] = {
      {"text only", "0A 00", true},
      {"values without text", "10 01 10 02", false},
  };
  ExpectCheckedParses<qu::AddressParseIndexedString>(indexed_strings);
}

TEST(QueryIntent, IntentFieldsAreKeptWhateverTheIntentTypeSays) {
  // An intent with nothing set serializes to no bytes at all, so a default type costs nothing on
  // the wire.
  EXPECT_EQ(SerializeBytes(qu::QueryIntent()), "");

  // A geo intent type carrying a category intent and no geo intent.
  const auto mismatched = wire::ExpectRoundTrip<qu::QueryIntent>("08 04 12 03 0A 01 63");
  // Type 4 and the category intent are read independently: the parser neither drops the category
  // intent because the type is geo nor creates an empty geo intent to match it. Code that reads
  // intents therefore has to test the presence of the field itself.
  EXPECT_EQ(mismatched.intent_type(), qu::INTENT_TYPE_GEO);
  EXPECT_TRUE(mismatched.has_category_intent());
  EXPECT_FALSE(mismatched.has_geo_intent());

  // No type and three intents: keyword, client-resolved, boolean.
  const auto several = wire::ExpectRoundTrip<qu::QueryIntent>("4A 00 7A 00 8A 01 00");
  // Tags 4A, 7A and 8A 01 are fields 9, 15 and 17, each followed by the length 0. An empty
  // sub-message still counts as present, and setting one intent field does not clear another, as
  // it would if they shared a oneof.
  EXPECT_FALSE(several.has_intent_type());
  EXPECT_TRUE(several.has_client_resolved_intent());
  EXPECT_TRUE(several.has_keyword_intent());
  EXPECT_TRUE(several.has_boolean_intent());

  // An intent type past INTENT_TYPE_BOOLEAN is kept after the known fields.
  const auto unknown_type = ParseHex<qu::QueryIntent>("08 0F 70 05");
  // The accepted types end at 14, so 15 leaves the field unset and the getter falls back to its
  // default. A caller that looks at intent_type() alone cannot tell this from a message without a
  // type.
  EXPECT_FALSE(unknown_type.has_intent_type());
  EXPECT_EQ(unknown_type.intent_type(), qu::INTENT_TYPE_UNKNOWN);
  // The input had 08 0F first. Known fields are written before the unknown bytes, so field 1 now
  // follows field 14 although its number is lower.
  EXPECT_EQ(ToHex(SerializeBytes(unknown_type)), "70 05 08 0F");
}

TEST(QueryIntents, EnumerationValuesOutsideTheirRangeGoToTheUnknownFields) {
  // Many rows come in pairs around the end of a range: the last declared value must be understood
  // and the next one must end up in the unknown fields. The -1 row needs ten value bytes because a
  // negative enumeration value is sign-extended to 64 bits before it is written as a varint.
  // Storing function pointers lets rows for different message types share one array.
  const CheckCase cases[] = {
      {"intent type 15", &ExpectAllUnknown<qu::QueryIntent>, "08 0F"},
      {"intent type 14", &ExpectAllKnown<qu::QueryIntent>, "08 0E"},
      {"relationship type 3", &ExpectAllUnknown<qu::QueryTypedStringId>, "10 03"},
      {"relationship type 2", &ExpectAllKnown<qu::QueryTypedStringId>, "10 02"},
      {"navigational type 3", &ExpectAllUnknown<qu::QueryBusinessIntent>, "28 03"},
      {"navigational type 2", &ExpectAllKnown<qu::QueryBusinessIntent>, "28 02"},
      {"location kind 4", &ExpectAllUnknown<qu::QueryLocationIntent>, "18 04"},
      {"location kind 3", &ExpectAllKnown<qu::QueryLocationIntent>, "18 03"},
      {"location field 4, not declared", &ExpectAllUnknown<qu::QueryLocationIntent>, "20 01"},
      {"attribute operator 3", &ExpectAllUnknown<qu::StructuredAttributeNode>, "10 03"},
      {"attribute operator 2", &ExpectAllKnown<qu::StructuredAttributeNode>, "10 02"},
      {"attribute field 7 is 13", &ExpectAllUnknown<qu::StructuredAttribute>, "38 0D"},
      {"attribute field 7 is -1", &ExpectAllUnknown<qu::StructuredAttribute>, "38 FF FF FF FF FF FF FF FF FF 01"},
      {"attribute field 7 is 0", &ExpectAllKnown<qu::StructuredAttribute>, "38 00"},
      {"attribute field 7 is 12", &ExpectAllKnown<qu::StructuredAttribute>, "38 0C"},
      {"resolved item 7", &ExpectAllUnknown<qu::QueryClientResolvedIntent>, "10 07"},
      {"resolved item 6", &ExpectAllKnown<qu::QueryClientResolvedIntent>, "10 06"},
      {"transit kind 3", &ExpectAllUnknown<qu::QueryTransitIntent>, "20 03"},
      {"transit kind 2", &ExpectAllKnown<qu::QueryTransitIntent>, "20 02"},
      {"boolean operator 3", &ExpectAllUnknown<qu::QueryBooleanIntent>, "08 03"},
      {"boolean field 2 is 13", &ExpectAllUnknown<qu::QueryBooleanIntent>, "10 0D"},
      {"boolean field 2 is 12", &ExpectAllKnown<qu::QueryBooleanIntent>, "10 0C"},
      {"filter mode 2", &ExpectAllUnknown<qu::QueryBooleanIntent>, "28 02"},
      {"operator 2, field 2 at 0, filter mode 1", &ExpectAllKnown<qu::QueryBooleanIntent>, "08 02 10 00 28 01"},
  };
  wire::RunChecks(cases);

  // The undeclared value 2 in field 5 is not stored in the field, so presence stays false and the
  // getter gives the default. The same holds for value 3 in the business intent below.
  const auto boolean = ParseHex<qu::QueryBooleanIntent>("28 02");
  EXPECT_FALSE(boolean.has_filter_mode());
  EXPECT_EQ(boolean.filter_mode(), qu::BOOLEAN_FILTER_OTHER_INTERPRETATIONS);
  const auto business = ParseHex<qu::QueryBusinessIntent>("28 03");
  EXPECT_FALSE(business.has_navigational_type());
  EXPECT_EQ(business.navigational_type(), qu::DEFAULT);

  // The unused field 4 of a location intent is written back after field 6.
  ExpectWrittenAs<qu::QueryLocationIntent>("20 05 30 01", "30 01 20 05");
}

TEST(CategoryRelationship, KindsOutsideTheRangeLeaveTheListAndFollowTheKnownFields) {
  // Both inputs carry the kinds 1, 12 and 3 in field 2: the first with a tag 10 before each value,
  // the second as one packed run of three bytes under tag 12. The expectations are the same for
  // both, because the encoding must not affect which kinds survive.
  for (const char* in : {"08 07 10 01 10 0C 10 03", "08 07 12 03 01 0C 03"}) {
    SCOPED_TRACE(in);
    const auto relationship = ParseHex<qu::CategoryRelationship>(in);
    // The size has to be asserted, not just expected, since the indexed reads below would
    // otherwise run past the end of a shorter list.
    ASSERT_EQ(relationship.relationship_kinds_size(), 2);
    EXPECT_EQ(relationship.relationship_kinds(0), qu::DIFFERENT_FROM);
    EXPECT_EQ(relationship.relationship_kinds(1), qu::CHILD_OF);
    // Even when 12 came from the packed run, it is kept as a separate varint with its own tag, not
    // as a length-delimited run.
    EXPECT_EQ(ToHex(relationship.unknown_fields()), "10 0C");
    // The kinds went in as 1, 12, 3 and come out as 1, 3, 12. A value outside the range loses its
    // place in the list, so positions are not stable across a parse and a write.
    EXPECT_EQ(ToHex(SerializeBytes(relationship)), "08 07 10 01 10 03 10 0C");
  }
}

TEST(QueryIntents, RepeatedNumbersAreWrittenOneTagPerElementAndReadPacked) {
  // The first hex string of a row is the input and the second the expected output. In the first
  // row, 4A 0B announces 11 packed bytes for field 9: one for the value 1 and ten for -1. The
  // output repeats tag 48 before each value. In the row that mixes both forms, 3 is read alone and
  // then 1 and 2 from the run, which appends to the list instead of replacing it.
  const WireCase cases[] = {
      {"category field 9", &Reserialize<qu::QueryCategoryIntent>, FromHex("4A 0B 01 FF FF FF FF FF FF FF FF FF 01"),
       FromHex("48 01 48 FF FF FF FF FF FF FF FF FF 01")},
      {"chain field 11", &Reserialize<qu::QueryChainIntent>, FromHex("5A 02 01 02"), FromHex("58 01 58 02")},
      {"business field 6", &Reserialize<qu::QueryBusinessIntent>, FromHex("32 02 01 02"), FromHex("30 01 30 02")},
      {"business field 6, packed run after one element", &Reserialize<qu::QueryBusinessIntent>,
       FromHex("30 03 32 02 01 02"), FromHex("30 03 30 01 30 02")},
      {"indexed string field 2", &Reserialize<qu::AddressParseIndexedString>,
       FromHex("0A 00 12 0B 05 FF FF FF FF FF FF FF FF FF 01"),
       FromHex("0A 00 10 05 10 FF FF FF FF FF FF FF FF FF 01")},
  };
  wire::ExpectWireCases(cases);
}

TEST(QueryIntents, RepeatedStringsKeepTheirOrderAndTheirEmptyStrings) {
  const auto category = wire::ExpectRoundTrip<qu::QueryCategoryIntent>("12 00 12 01 61 12 00 22 00");
  // Tag 12 occurs three times, twice with length 0. Each occurrence adds an element, so the empty
  // strings count towards the size and keep their positions.
  ASSERT_EQ(category.texts_2_size(), 3);
  EXPECT_EQ(category.texts_2(0), "");
  EXPECT_EQ(category.texts_2(1), "a");
  EXPECT_EQ(category.texts_2(2), "");
  EXPECT_EQ(category.texts_4_size(), 1);
  // Tag 82 01 is field 16, holding "b", "" and "a" in that order, so sorting or removing empty
  // strings would break the round trip.
  wire::ExpectRoundTrip<qu::QueryIntent>("82 01 01 62 82 01 00 82 01 01 61");
}

TEST(StructuredAttributeTree, ChildrenKeepTheirOrderAtEveryLevel) {
  // AND of: (attribute "a", OR of "x" and "y"), attribute "b".
  const auto root = wire::ExpectRoundTrip<qu::StructuredAttributeNode>(
      "10 01 1A 15 0A 03 0A 01 61 10 02 1A 05 0A 03 0A 01 78 1A 05 0A 03 0A 01 79 1A 05 0A 03 0A "
      "01 62");
  EXPECT_EQ(root.attribute_operator(), qu::STRUCTURED_ATTRIBUTE_OPERATOR_AND);
  ASSERT_EQ(root.child_nodes_size(), 2);
  // The first child takes 15 in hexadecimal, that is 21 bytes: 5 for its attribute, 2 for its
  // operator and 7 for each of its two children. One node can thus hold an attribute and an
  // operator with children at the same time.
  const qu::StructuredAttributeNode& first = root.child_nodes(0);
  EXPECT_EQ(first.attribute().text_1(), "a");
  EXPECT_EQ(first.attribute_operator(), qu::STRUCTURED_ATTRIBUTE_OPERATOR_OR);
  ASSERT_EQ(first.child_nodes_size(), 2);
  EXPECT_EQ(first.child_nodes(0).attribute().text_1(), "x");
  EXPECT_EQ(first.child_nodes(1).attribute().text_1(), "y");
  EXPECT_EQ(root.child_nodes(1).attribute().text_1(), "b");
}

TEST(StructuredAttributeTree, ParsesUpToTheNestingLimitAndFailsOnePast) {
  // This is protobuf's default recursion limit. The root message is not counted against it, so 100
  // levels below the root still parse.
  constexpr int kParserNestingLimit = 100;
  // A node with `levels` levels of single children below it; the innermost
  // has the operator AND.
  const auto nested = [](int levels) {
    std::string bytes = wire::FromHex("10 01");
    // The message is built from the inside out, because each length prefix has to cover everything
    // nested in it. Each turn wraps the bytes so far as field 3, the child list, of a new parent;
    // with 0 levels the result is just the operator node.
    for (int i = 0; i < levels; ++i) bytes = wire::Nested(3, bytes);
    return bytes;
  };
  const std::string at_limit = nested(kParserNestingLimit);
  qu::StructuredAttributeNode deep;
  // The partial parse leaves out the check for required fields, so the result depends on whether
  // the bytes can be read, here on their depth.
  ASSERT_TRUE(deep.ParsePartialFromString(at_limit));
  int depth = 0;
  // The walk goes down while there is exactly one child and stops at the innermost node, which has
  // none. It counts steps, not nodes: 101 nodes including the root give a depth of 100.
  for (const qu::StructuredAttributeNode* node = &deep; node->child_nodes_size() == 1;
       node = &node->child_nodes(0)) {
    ++depth;
  }
  EXPECT_EQ(depth, kParserNestingLimit);
  EXPECT_EQ(SerializeBytes(deep), at_limit);

  qu::StructuredAttributeNode too_deep;
  // One more wrapping than the input that parsed above is enough to make the parse fail.
  EXPECT_FALSE(too_deep.ParsePartialFromString(nested(kParserNestingLimit + 1)));
}

}  // namespace
