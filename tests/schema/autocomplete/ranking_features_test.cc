/*
 * Checks the wire bytes, defaults and presence flags of the ranking features, action info and log
 * record messages. The tests either set fields and compare the serialized hex, or parse hex and
 * compare getters and the bytes written back. Two rules recur: a field that defaults to -1 must
 * still tell unset from set, and enumeration numbers without a named value must survive as unknown
 * fields. Each test builds its own messages, so no state passes between them.
 */
#include "autocomplete/ranking_features.pb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "autocomplete/log_record.pb.h"
#include "wire_fixture.h"

namespace {

namespace ac = kvz::autocomplete;
using ac::AutocompleteActionInfo;
using ac::AutocompleteLogRecord;
using ac::AutocompleteRankingFeatures;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;
using wire::kMinusOne;

// Presence is tracked apart from the value: age reads -1 before and after set_age(-1), but bytes
// appear only once the setter has marked it present.
TEST(RankingFeaturesWire, AgeDefaultsToMinusOneAndIsWrittenOnlyWhenSet) {
  AutocompleteRankingFeatures features;
  EXPECT_EQ(features.age(), -1);
  EXPECT_FALSE(features.has_age());
  EXPECT_EQ(features.source_type(), ac::AUTOCOMPLETE_SOURCE_TYPE_UNKNOWN);
  EXPECT_EQ(features.poi_open_state(), ac::OPEN_STATE_CURRENTLY_CLOSED);
  EXPECT_EQ(SerializeBytes(features), "");

  // Field 12 as a varint has the tag 12 * 8 + 0 = 96, hex 60. A negative int32 is sign-extended to
  // 64 bits, so its varint takes ten bytes.
  features.set_age(-1);
  EXPECT_EQ(ToHex(SerializeBytes(features)), std::string("60 ") + kMinusOne);

  features.set_age(40);
  features.set_distance_to_suggestion(300);
  features.set_is_prominent(true);
  // Clear has to put -1 back into age, whereas the distance goes back to 0.
  features.Clear();
  EXPECT_EQ(features.age(), -1);
  EXPECT_EQ(features.distance_to_suggestion(), 0);
  EXPECT_EQ(SerializeBytes(features), "");
}

// Merging goes by the presence of the source field, not by comparing its value with the default:
// an absent age leaves 7 in place, a present -1 overwrites it.
TEST(RankingFeaturesWire, MergeTakesAPresentMinusOneAndKeepsValueWhenAbsent) {
  AutocompleteRankingFeatures target;
  target.set_age(7);

  AutocompleteRankingFeatures absent;
  target.MergeFrom(absent);
  EXPECT_EQ(target.age(), 7);

  AutocompleteRankingFeatures minus_one;
  minus_one.set_age(-1);
  target.MergeFrom(minus_one);
  EXPECT_TRUE(target.has_age());
  EXPECT_EQ(target.age(), -1);
}

TEST(RankingFeaturesWire, FieldEncodings) {
  struct Case {
    const char* name;
    std::function<void(AutocompleteRankingFeatures&)> set;
    const char* hex;
  };
  // A tag is the field number times 8 plus the wire type, itself written as a varint. Field 16 as
  // a double gives 16 * 8 + 1 = 129, which no longer fits in seven bits and becomes 81 01.
  // Fixed-width values are little-endian, so 0.5 ends in E0 3F.
  const Case cases[] = {
      {"field 3 double", [](auto& f) { f.set_fraction_of_match(0.5); },
       "19 00 00 00 00 00 00 E0 3F"},
      {"field 16 two-byte tag", [](auto& f) { f.set_atlo_suggest_contact_relevance_score(1.0); },
       "81 01 00 00 00 00 00 00 F0 3F"},
      {"field 27 double", [](auto& f) { f.set_distance_to_suggestion_from_viewport_center(2.0); },
       "D9 01 00 00 00 00 00 00 00 40"},
      {"field 32 bool", [](auto& f) { f.set_contact_with_home_location(true); }, "80 02 01"},
      {"field 38 float", [](auto& f) { f.set_prefix_last_token_match_cover(1.0f); },
       "B5 02 00 00 80 3F"},
      {"field 48 bool", [](auto& f) { f.set_prefix_token_is_number_second_query_token(true); },
       "80 03 01"},
      {"negative int32 field 4", [](auto& f) { f.set_distance_to_suggestion(-1); },
       "20 FF FF FF FF FF FF FF FF FF 01"},
      {"ascending order", [](auto& f) {
         // Field 15 is set before field 1, so the expected bytes show that output follows field
         // numbers, not the order of the setter calls.
         f.set_poi_open_state(ac::OPEN_STATE_IS_CLOSING_SOON);
         f.set_source_type(ac::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_ELQUON);
       },
       "08 0E 78 04"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AutocompleteRankingFeatures features;
    c.set(features);
    EXPECT_EQ(ToHex(SerializeBytes(features)), c.hex);
    wire::ExpectRoundTrip<AutocompleteRankingFeatures>(c.hex);
  }
}

TEST(RankingFeaturesWire, ValuesOutsideEnumerationsGoToUnknownFields) {
  // Source type 15, open state 5, result type 4, cell type 5, show mode 2.
  auto features =
      ParseHex<AutocompleteRankingFeatures>("08 0F 78 05 68 04 B8 01 05 D0 01 02 10 01");
  EXPECT_FALSE(features.has_source_type());
  EXPECT_FALSE(features.has_poi_open_state());
  EXPECT_FALSE(features.has_result_type());
  EXPECT_FALSE(features.has_result_cell_type());
  EXPECT_FALSE(features.has_show_results_mode());
  EXPECT_TRUE(features.shown_to_user());
  // Field 2 came last in the input but is written first, because known fields precede the unknown
  // ones, which keep their order of arrival.
  EXPECT_EQ(ToHex(SerializeBytes(features)), "10 01 08 0F 78 05 68 04 B8 01 05 D0 01 02");

  // The highest values are still valid.
  auto edge = ParseHex<AutocompleteRankingFeatures>("08 0E 78 04");
  EXPECT_EQ(edge.source_type(), ac::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_ELQUON);
  EXPECT_EQ(edge.poi_open_state(), ac::OPEN_STATE_IS_CLOSING_SOON);
}

TEST(ActionInfoWire, ActionTypesWrittenOneTagEachAndPackedRunAccepted) {
  // A packed run of 1, 4 (outside the enumeration) and 3.
  auto info = ParseHex<AutocompleteActionInfo>("22 03 01 04 03");
  // The 4 in the middle of the run does not enter the list, so 3 moves up to index 1. On output
  // the 4 is a separate varint under the same tag 20, now behind the 3.
  ASSERT_EQ(info.action_types_size(), 2);
  EXPECT_EQ(info.action_types(0), AutocompleteActionInfo::SEARCH);
  EXPECT_EQ(info.action_types(1), AutocompleteActionInfo::TAP_PUBLISHER_COLLECTIONS);
  EXPECT_EQ(ToHex(SerializeBytes(info)), "20 01 20 03 20 04");
}

TEST(LogRecordWire, ThreeFieldsDefaultToMinusOne) {
  AutocompleteLogRecord record;
  EXPECT_EQ(record.value_a(), -1);
  EXPECT_EQ(record.value_b(), -1);
  EXPECT_EQ(record.value_c(), -1);
  EXPECT_EQ(SerializeBytes(record), "");

  record.set_value_a(-1);
  EXPECT_EQ(ToHex(SerializeBytes(record)), std::string("20 ") + kMinusOne);

  record.set_value_b(3);
  record.set_value_c(4);
  record.Clear();
  EXPECT_EQ(record.value_a(), -1);
  EXPECT_EQ(record.value_b(), -1);
  EXPECT_EQ(record.value_c(), -1);
  EXPECT_EQ(SerializeBytes(record), "");
}

TEST(LogRecordWire, MergeTakesAPresentMinusOne) {
  AutocompleteLogRecord target;
  target.set_value_b(5);
  target.MergeFrom(AutocompleteLogRecord());
  EXPECT_EQ(target.value_b(), 5);

  AutocompleteLogRecord minus_one;
  minus_one.set_value_b(-1);
  target.MergeFrom(minus_one);
  EXPECT_TRUE(target.has_value_b());
  EXPECT_EQ(target.value_b(), -1);
}

TEST(LogRecordWire, FieldEncodings) {
  AutocompleteLogRecord record;
  record.set_value_d(-1);
  EXPECT_EQ(ToHex(SerializeBytes(record)), std::string("58 ") + kMinusOne);

  // 2^40 is five groups of seven zero bits, each written as 80, and then bit 5 of the sixth group,
  // hex 20. The status is field 16, hence the two-byte tag 80 01.
  record.set_value_d(int64_t{1} << 40);
  record.set_response_status(AutocompleteLogRecord::KVZ_RESPONSE_STATUS_RANKER_MODULE_DISABLED);
  EXPECT_EQ(ToHex(SerializeBytes(record)), "58 80 80 80 80 80 20 80 01 05");

  // Features records are written in order, each as its own length-delimited
  // run.
  AutocompleteLogRecord listed;
  // The empty middle record still takes its place in the list as 1A 00, so the third record keeps
  // its index.
  listed.add_ranking_features()->set_shown_to_user(true);
  listed.add_ranking_features();
  listed.add_ranking_features()->set_age(2);
  EXPECT_EQ(ToHex(SerializeBytes(listed)), "1A 02 10 01 1A 00 1A 02 60 02");
}

TEST(LogRecordWire, ValuesOutsideEnumerationsGoToUnknownFieldsAndReadZero) {
  // Trigger 4, keypress status 5, response status 7.
  auto record = ParseHex<AutocompleteLogRecord>("28 04 30 05 80 01 07");
  EXPECT_FALSE(record.has_trigger());
  EXPECT_EQ(record.trigger(), AutocompleteLogRecord::AC_LOG_TRIGGER_UNKNOWN);
  EXPECT_FALSE(record.has_keypress_status());
  EXPECT_FALSE(record.has_response_status());
  EXPECT_EQ(ToHex(SerializeBytes(record)), "28 04 30 05 80 01 07");
}

}  // namespace
