/*
 * Checks the questionnaire component value on its own and on the wire: a flag whose default is
 * true, merging of two values, a status number outside its enumeration, and a place identifier
 * that lacks part of its coordinate. Presence and value are tested separately, because a getter
 * returns the default for an unset field.
 */
#include "autocomplete/questionnaire.pb.h"

#include <gtest/gtest.h>

#include "wire_fixture.h"

namespace {

namespace ac = kvz::autocomplete;
using ac::PlaceQuestionnaireComponentValue;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

TEST(QuestionnaireComponentWire, FlagDDefaultsToTrueAndIsWrittenOnlyWhenSet) {
  PlaceQuestionnaireComponentValue value;
  EXPECT_TRUE(value.flag_d());
  EXPECT_FALSE(value.has_flag_d());
  EXPECT_EQ(SerializeBytes(value), "");

  value.set_flag_d(false);
  // 40 00 is field 8 with value 0. An explicit false has to reach the wire, since a reader that
  // finds no field 8 takes true.
  EXPECT_EQ(ToHex(SerializeBytes(value)), "40 00");
  value.Clear();
  EXPECT_TRUE(value.flag_d());
  EXPECT_EQ(SerializeBytes(value), "");
  EXPECT_FALSE(ParseHex<PlaceQuestionnaireComponentValue>("40 00").flag_d());
}

TEST(QuestionnaireComponentWire, MergeAppendsIdsMergesRecordsAndOverwritesPresentFlags) {
  PlaceQuestionnaireComponentValue target;
  target.add_place_ids()->mutable_identifier()->set_id(1);
  target.mutable_questionnaire()->set_string_a("kept");
  target.mutable_info()->set_value_a(3);
  target.set_flag_a(true);

  PlaceQuestionnaireComponentValue source;
  source.add_place_ids()->mutable_identifier()->set_id(2);
  source.mutable_questionnaire()->add_items()->set_string_a("item");
  source.mutable_info()->set_value_b(4);
  source.set_flag_d(false);

  target.MergeFrom(source);
  ASSERT_EQ(target.place_ids_size(), 2);
  // Repeated fields are appended, so the source's identifier lands at index 1, behind the
  // target's.
  EXPECT_EQ(target.place_ids(1).identifier().id(), 2u);
  EXPECT_EQ(target.questionnaire().string_a(), "kept");
  EXPECT_EQ(target.questionnaire().items_size(), 1);
  EXPECT_EQ(target.info().value_a(), 3u);
  EXPECT_EQ(target.info().value_b(), 4u);
  EXPECT_TRUE(target.flag_a());
  EXPECT_TRUE(target.has_flag_d());
  // The source's explicit false replaces the default true, while flag_a above stays true because
  // the source did not set it.
  EXPECT_FALSE(target.flag_d());
}

TEST(QuestionnaireComponentWire, StatusIsTypedAndAnUndeclaredOnePassesThrough) {
  // Status 20, then flag_a: both known, written back in place.
  auto value = wire::ExpectRoundTrip<PlaceQuestionnaireComponentValue>("08 14 20 01");
  EXPECT_EQ(value.status(), kvz::search::FAILED_NO_RESULT);
  EXPECT_TRUE(value.flag_a());

  // Status 4 is none of the nine: the field stays unset and the number is
  // written after the known fields.
  value = ParseHex<PlaceQuestionnaireComponentValue>("08 04 20 01");
  EXPECT_FALSE(value.has_status());
  EXPECT_EQ(value.status(), kvz::search::STATUS_SUCCESS);
  EXPECT_EQ(ToHex(SerializeBytes(value)), "20 01 08 04");
}

TEST(QuestionnaireComponentWire, IncompletePlaceIdentifierIsKeptButNotInitialized) {
  // A place identifier whose coordinate has a latitude only.
  const char* hex = "2A 0D 0A 0B 12 09 09 00 00 00 00 00 00 F0 3F";
  auto value = wire::ExpectRoundTrip<PlaceQuestionnaireComponentValue>(hex);
  // Field 5 holds the identifier (field 1), whose coordinate (field 2) has just the double 1.0 in
  // field 1. The missing longitude makes the whole value uninitialized, although its bytes
  // survive.
  EXPECT_FALSE(value.IsInitialized());
  EXPECT_TRUE(ac::PlaceQuestionnaireLookupParameters().IsInitialized());
}

}  // namespace
