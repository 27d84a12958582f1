// The query understanding answer: its initialization check, its options, how
// two answers merge, and how its messages come into being on the heap or an
// arena (New, deep copies, merges into absent and present sub-messages).
#include <google/protobuf/arena.h>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "query_understanding/qu_answer.pb.h"
#include "query_understanding/spell_correction.pb.h"
#include "query_understanding/tokenized_query.pb.h"
#include "schema/message_construction.h"
#include "wire_fixture.h"

namespace {

namespace qu = kvz::query_understanding;
using google::protobuf::Arena;
using wire::ExpectCheckedParses;
using wire::InitCase;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

TEST(QueryUnderstanding, InitializedWhenItsIntentsPairsAndAnalysisAre) {
  const InitCase answers[] = {
      {"nothing set", "", true},
      {"string pair without its second string", "32 02 0A 00", false},
      {"integer/float pair without its float", "2A 02 08 01", false},
      {"complete pairs", "2A 07 08 01 15 00 00 80 3F 32 04 0A 00 12 00", true},
      {"first intent list: chain relationship without its value", "0A 07 1A 05 6A 03 1A 01 78", false},
      {"second intent list: chain relationship without its value", "12 07 1A 05 6A 03 1A 01 78", false},
      {"analysis: classification string pair without its first string", "1A 06 3A 04 32 02 12 00", false},
      {"options with every field", "22 12 08 01 10 01 18 01 20 01 28 01 32 00 38 03 40 17 4A 00", true},
  };
  ExpectCheckedParses<qu::QueryUnderstanding>(answers);
}

TEST(QueryUnderstanding, OptionsAreWrittenWhenPresentAndKeepOutOfRangeValuesAsUnknown) {
  qu::QueryUnderstanding answer;
  EXPECT_EQ(SerializeBytes(answer), "");
  answer.mutable_options();
  EXPECT_EQ(ToHex(SerializeBytes(answer)), "22 00");

  wire::ExpectAllUnknown<qu::QueryUnderstandingOptions>("38 04 40 18");
  wire::ExpectAllKnown<qu::QueryUnderstandingOptions>("38 00 40 00");
  const auto options = ParseHex<qu::QueryUnderstandingOptions>("38 04 40 18 08 01");
  EXPECT_FALSE(options.has_value_7());
  EXPECT_FALSE(options.has_rewritten_query_type());
  EXPECT_EQ(ToHex(SerializeBytes(options)), "08 01 38 04 40 18");
}

TEST(QueryUnderstanding, MergeAppendsListsAndMergesTheAnalysisAndOptionsFieldByField) {
  // Intents of types 1 to 3, analysis text 1 "t", options flag 1, flag 7 false.
  auto target = ParseHex<qu::QueryUnderstanding>(
      "0A 02 08 01 0A 02 08 02 0A 02 08 03 1A 03 0A 01 74 22 02 08 01 38 00");
  // Intents of types 4 and 5, analysis text 2 "s", options flag 2, a string pair, flag 7 true.
  const auto source = ParseHex<qu::QueryUnderstanding>(
      "0A 02 08 04 0A 02 08 05 1A 03 12 01 73 22 02 10 01 32 04 0A 00 12 00 38 01");
  target.MergeFrom(source);
  EXPECT_EQ(ToHex(SerializeBytes(target)),
            "0A 02 08 01 0A 02 08 02 0A 02 08 03 0A 02 08 04 0A 02 08 05 1A 06 0A 01 74 12 01 73 "
            "22 04 08 01 10 01 32 04 0A 00 12 00 38 01");

  // A flag the source lacks leaves the target's alone.
  target.MergeFrom(ParseHex<qu::QueryUnderstanding>(""));
  EXPECT_TRUE(target.flag_7());

  // Merging intents merges each present intent field into the target's.
  auto intent = ParseHex<qu::QueryIntent>("12 03 12 01 61");            // category texts "a"
  intent.MergeFrom(ParseHex<qu::QueryIntent>("12 03 12 01 62 2A 00"));  // texts "b", geo intent
  EXPECT_EQ(ToHex(SerializeBytes(intent)), "12 06 12 01 61 12 01 62 2A 00");
}

using QueryUnderstandingRoots = ::testing::Types<
    qu::QueryUnderstanding, qu::QueryUnderstandingOptions, qu::QueryAnalysis, qu::QueryIntent,
    qu::StructuredAttributeNode, qu::QueryAutocompleteAnalysis, qu::SpellCorrectionAnalysis, qu::AddressParse,
    qu::QueryMatchCandidate, qu::SpellCorrectionRequest, qu::SpellCorrectionResponse, qu::QueryTokenList>;
INSTANTIATE_TYPED_TEST_SUITE_P(QueryUnderstanding, MessageConstruction, QueryUnderstandingRoots);

// New starts from the defaults, not from the contents of the message it is called on.
TEST(QueryUnderstandingConstruction, NewStartsFromTheDefaultsOnTheHeapOrTheArena) {
  Arena arena;
  const auto parse = ParseHex<qu::AddressParse>("18 05");
  EXPECT_EQ(std::unique_ptr<qu::AddressParse>(parse.New())->parse_hint(), qu::CRF);
  EXPECT_EQ(parse.New(&arena)->parse_hint(), qu::CRF);
  const auto spelling = ParseHex<qu::SpellCorrectionAnalysis>("18 06");
  EXPECT_EQ(spelling.New(&arena)->status(), qu::NOT_IN_WHITE_LIST);
  const auto candidate = ParseHex<qu::QueryMatchCandidate>("41 00 00 00 00 00 00 00 00");
  EXPECT_EQ(candidate.New(&arena)->value_8(), std::numeric_limits<double>::max());
  const auto request = ParseHex<qu::SpellCorrectionRequest>("40 00");
  EXPECT_TRUE(request.New(&arena)->flag_8());
}

// An intent with an attribute tree, an analysis whose spell-correction record
// holds a suggestion with a token list and whose address-parse record holds a
// parse with hint 5, and options with text "o".
constexpr char kNestedAnswer[] =
    "0A 09 42 07 32 05 0A 03 0A 01 78 1A 14 4A 0B 0A 09 0A 05 0A 03 0A 01 61 18 07 D2 01 04 12 02 "
    "18 05 22 03 32 01 6F";

TEST(QueryUnderstandingConstruction, CopiesAreDeepAndLiveWhereTheCopyLives) {
  qu::QueryUnderstanding source = ParseHex<qu::QueryUnderstanding>(kNestedAnswer);

  const qu::QueryUnderstanding on_heap(source);
  Arena arena;
  auto* on_arena = Arena::CreateMessage<qu::QueryUnderstanding>(&arena);
  on_arena->CopyFrom(source);

  EXPECT_EQ(on_heap.analysis().spell_correction().suggestion().token_list().GetArena(), nullptr);
  EXPECT_EQ(on_heap.intents_1(0).attribute_intent().attribute_node().GetArena(), nullptr);
  EXPECT_EQ(on_arena->analysis().GetArena(), &arena);
  EXPECT_EQ(on_arena->analysis().spell_correction().suggestion().GetArena(), &arena);
  EXPECT_EQ(on_arena->analysis().spell_correction().suggestion().token_list().tokens(0).GetArena(), &arena);
  EXPECT_EQ(on_arena->analysis().address_parse().address_parse().GetArena(), &arena);
  EXPECT_EQ(on_arena->intents_1(0).attribute_intent().attribute_node().attribute().GetArena(), &arena);
  EXPECT_EQ(on_arena->options().GetArena(), &arena);

  // Changing the source afterwards touches neither copy.
  source.mutable_analysis()
      ->mutable_spell_correction()
      ->mutable_suggestion()
      ->mutable_token_list()
      ->mutable_tokens(0)
      ->set_text_1("changed");
  source.mutable_intents_1(0)->mutable_attribute_intent()->mutable_attribute_node()->clear_attribute();
  source.mutable_options()->set_text_6("changed");
  EXPECT_EQ(ToHex(SerializeBytes(on_heap)), ToHex(wire::FromHex(kNestedAnswer)));
  EXPECT_EQ(ToHex(SerializeBytes(*on_arena)), ToHex(wire::FromHex(kNestedAnswer)));
}

TEST(QueryUnderstandingConstruction, MergeCopiesAbsentSubMessagesOntoTheTargetArena) {
  const qu::QueryUnderstanding source = ParseHex<qu::QueryUnderstanding>(kNestedAnswer);
  Arena arena;
  auto* target = Arena::CreateMessage<qu::QueryUnderstanding>(&arena);
  target->MergeFrom(source);
  EXPECT_EQ(ToHex(SerializeBytes(*target)), ToHex(wire::FromHex(kNestedAnswer)));
  EXPECT_EQ(target->analysis().GetArena(), &arena);
  EXPECT_EQ(target->analysis().spell_correction().suggestion().GetArena(), &arena);
  EXPECT_EQ(target->analysis().address_parse().address_parse().GetArena(), &arena);
  EXPECT_EQ(target->options().GetArena(), &arena);

  qu::QueryUnderstanding on_heap;
  on_heap.MergeFrom(*target);
  EXPECT_EQ(on_heap.analysis().spell_correction().suggestion().GetArena(), nullptr);
  EXPECT_EQ(ToHex(SerializeBytes(on_heap)), ToHex(wire::FromHex(kNestedAnswer)));
}

TEST(QueryUnderstandingConstruction, MergeIntoPresentSubMessagesKeepsThemAndMergesFieldByField) {
  // Analysis: suggestion with value 3 set to 7; address parse with hint 5.
  auto target = ParseHex<qu::QueryUnderstanding>("1A 0D 4A 04 0A 02 18 07 D2 01 04 12 02 18 05");
  const qu::SpellSuggestion* suggestion_before = &target.analysis().spell_correction().suggestion();
  const qu::AddressParse* parse_before = &target.analysis().address_parse().address_parse();

  // Analysis: suggestion with value 4 (a float) set to 1.0; address parse with text 5 "p".
  target.MergeFrom(
      ParseHex<qu::QueryUnderstanding>("1A 11 4A 07 0A 05 25 00 00 80 3F D2 01 05 12 03 2A 01 70"));
  EXPECT_EQ(&target.analysis().spell_correction().suggestion(), suggestion_before);
  EXPECT_EQ(&target.analysis().address_parse().address_parse(), parse_before);
  EXPECT_EQ(target.analysis().spell_correction().suggestion().value_3(), 7u);
  EXPECT_EQ(target.analysis().spell_correction().suggestion().value_4(), 1.0f);
  EXPECT_EQ(target.analysis().address_parse().address_parse().parse_hint(), qu::JP_BUILDING);
  EXPECT_EQ(target.analysis().address_parse().address_parse().text_5(), "p");

  // A present hint of the source replaces the target's; an absent one does not.
  target.MergeFrom(ParseHex<qu::QueryUnderstanding>("1A 05 D2 01 02 12 00"));
  EXPECT_EQ(target.analysis().address_parse().address_parse().parse_hint(), qu::JP_BUILDING);
  target.MergeFrom(ParseHex<qu::QueryUnderstanding>("1A 07 D2 01 04 12 02 18 01"));
  EXPECT_EQ(target.analysis().address_parse().address_parse().parse_hint(), qu::CRF);
  EXPECT_TRUE(target.analysis().address_parse().address_parse().has_parse_hint());
}

}  // namespace
