/*
 * Checks the enumeration limits, list encodings and merging of the advisory messages. Most cases
 * parse short hex strings and look at whether the content lands in known or unknown fields, then
 * at the bytes written back.
 */
#include "directions/advisories.pb.h"

#include <gtest/gtest.h>

#include "wire_fixture.h"

namespace {

using kvz::directions::AdvisoryAction;
using kvz::directions::AdvisoryCard;
using kvz::directions::AdvisoryCardSet;
using kvz::directions::AdvisoryVisibility;
using kvz::directions::RestrictionZone;
using kvz::directions::RestrictionZoneSummary;
using wire::ExpectAllKnown;
using wire::ExpectAllUnknown;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

// Each limit is tested in pairs: the highest accepted number, then the next one, which must go to
// the unknown fields.
TEST(AdvisoriesWire, EnumerationsAcceptExactlyTheirRanges) {
  ExpectAllKnown<RestrictionZone>("18 02");
  ExpectAllUnknown<RestrictionZone>("18 03");
  ExpectAllKnown<AdvisoryCard>("48 01");
  ExpectAllUnknown<AdvisoryCard>("48 02");
  ExpectAllKnown<AdvisoryAction>("08 01");
  ExpectAllUnknown<AdvisoryAction>("08 02");
  for (const char* hex : {"08 03", "10 03"}) ExpectAllKnown<AdvisoryVisibility>(hex);
  // The ten-byte value is -1, which checks that the range is also closed below zero.
  for (const char* hex : {"08 04", "10 04", "10 FF FF FF FF FF FF FF FF FF 01"}) {
    ExpectAllUnknown<AdvisoryVisibility>(hex);
  }
  for (const char* hex : {"10 07", "18 07", "20 07"}) ExpectAllKnown<RestrictionZoneSummary>(hex);
  for (const char* hex : {"10 08", "18 08", "20 08"}) ExpectAllUnknown<RestrictionZoneSummary>(hex);
}

TEST(AdvisoriesWire, CardValuesAcceptPackedInputAndAreWrittenOnePerTag) {
  // Single values and a packed run of two share field 2: tag 10 carries one varint, tag 12 a
  // length and several. Both append to the same list in input order, so index 1 is the first value
  // of the run.
  const AdvisoryCard card = ParseHex<AdvisoryCard>("10 05 12 02 06 07 10 08");
  ASSERT_EQ(card.values_2_size(), 4);
  EXPECT_EQ(card.values_2(1), 6u);
  EXPECT_EQ(ToHex(SerializeBytes(card)), "10 05 10 06 10 07 10 08");
}

TEST(AdvisoriesWire, SummaryImpactsAreIndependentAndItsRangeStaysUnknown) {
  RestrictionZoneSummary summary;
  summary.set_restriction_zone_impact_3(kvz::directions::RESTRICTION_ZONE_IMPACT_CUT_THROUGH);
  EXPECT_FALSE(summary.has_restriction_zone_impact_2());
  EXPECT_FALSE(summary.has_restriction_zone_impact_4());
  EXPECT_EQ(ToHex(SerializeBytes(summary)), "18 07");

  // B8 3E is 56 + 62 * 128 = 7992 = 999 * 8, which is field 999 as a varint.
  for (const char* hex : {"B8 3E 01", "C0 3E 01", "80 4B 01", "88 4B 01"}) {  // 999 to 1201
    ExpectAllUnknown<RestrictionZoneSummary>(hex);
  }
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<RestrictionZoneSummary>("C0 3E 01 20 01"))), "20 01 C0 3E 01");
}

TEST(AdvisoriesWire, CardSetKeepsListsApartAndMergesRepeatedSingleCards) {
  // Field 3 twice (flag, then a placement), field 1, 5 and 6 once each, field 3 last.
  const AdvisoryCardSet set = ParseHex<AdvisoryCardSet>(
      "1A 02 20 01 0A 02 48 01 2A 02 20 00 1A 02 48 01 32 00 0A 00");
  // List elements that arrive apart are still appended in order, giving 48 01 and then an empty
  // card. A single card that arrives twice is merged instead: 20 01 and 48 01 end up in one body
  // of length 4.
  EXPECT_EQ(set.advisory_cards_1_size(), 2);
  EXPECT_EQ(set.advisory_cards_5_size(), 1);
  EXPECT_EQ(set.advisory_cards_6_size(), 1);
  EXPECT_TRUE(set.advisory_card_3().flag_4());
  EXPECT_EQ(set.advisory_card_3().advisory_card_placement(), AdvisoryCard::FOOTER);
  EXPECT_FALSE(set.has_advisory_card_4());
  EXPECT_EQ(ToHex(SerializeBytes(set)), "0A 02 48 01 0A 00 1A 04 20 01 48 01 2A 02 20 00 32 00");
}

}  // namespace
