// Bounds boxes, enrichment and place showcases: fixed-width floats, range
// checks of the suppression reason, avatar image type and showcase action,
// unknown fields written after the known ones, and 64-bit values.
#include "place_components/showcase_enrichment.pb.h"

#include <gtest/gtest.h>

#include <string>

#include "wire_fixture.h"

namespace {

namespace pc = kvz::place_components;
using wire::ExpectAllKnown;
using wire::ExpectAllUnknown;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

TEST(BoundsBoxWire, FloatsAreFourFixedBytes) {
  pc::BoundsBox3D box;
  box.set_value_2(1.0f);
  EXPECT_EQ(ToHex(SerializeBytes(box)), "15 00 00 80 3F");
  box.set_value_4(0.1f);
  const auto parsed = wire::ExpectRoundTrip<pc::BoundsBox3D>(ToHex(SerializeBytes(box)));
  EXPECT_EQ(parsed.value_4(), 0.1f);
  EXPECT_NE(static_cast<double>(parsed.value_4()), 0.1);

  // A point and two corners, each of three doubles held in Point3D.
  const auto cornered = wire::ExpectRoundTrip<pc::BoundsBox3D>(
      "0A 09 09 00 00 00 00 00 00 F0 3F 2A 0D 0A 00 12 09 19 00 00 00 00 00 00 00 C0");
  EXPECT_EQ(cornered.point().value_1(), 1.0);
  EXPECT_TRUE(cornered.corners().has_point_1());
  EXPECT_EQ(cornered.corners().point_2().value_3(), -2.0);
}

TEST(EnrichmentWire, EnumerationFieldsAcceptTheirRangesOnly) {
  ExpectAllKnown<pc::EnrichmentEntry>("20 09");
  ExpectAllUnknown<pc::EnrichmentEntry>("20 0A");
  EXPECT_EQ(ParseHex<pc::EnrichmentEntry>("20 09").suppression_reason(),
            pc::PLACECARD_ENRICHMENT_SUPPRESSION_REASON_UQV_PHOTOS_UNSUPPORTED);
  EXPECT_FALSE(ParseHex<pc::EnrichmentEntry>("20 0A").has_suppression_reason());

  ExpectAllKnown<pc::ShowcaseItem>("08 04");
  ExpectAllUnknown<pc::ShowcaseItem>("08 05");
  ExpectAllKnown<pc::ShowcaseAction>("08 0B");
  ExpectAllUnknown<pc::ShowcaseAction>("08 0C");
  // Value 0 is present and written.
  const auto action = ParseHex<pc::ShowcaseAction>("08 00");
  EXPECT_TRUE(action.has_action_type());
  EXPECT_EQ(ToHex(SerializeBytes(action)), "08 00");
}

TEST(EnrichmentWire, UnknownFieldsOfEntriesSurviveTheirHolder) {
  for (const char* hex : {"08 01", "C0 3E 01"}) {
    ExpectAllUnknown<pc::SearchEnrichmentComponentFilter>(hex);
    ExpectAllUnknown<pc::EnrichmentDataComponentFilter>(hex);
  }
  EXPECT_EQ(SerializeBytes(pc::SearchEnrichmentComponentFilter()), "");
  // An entry with fields 1000 and 1999 (inside its range, no extension
  // declared) ahead of its text_2, then the holder's own text_2.
  const auto data = ParseHex<pc::EnrichmentDataComponentValue>("0A 09 C0 3E 01 F8 7C 02 12 01 61 12 01 62");
  EXPECT_EQ(data.entries(0).text_2(), "a");
  EXPECT_EQ(ToHex(SerializeBytes(data)), "0A 09 12 01 61 C0 3E 01 F8 7C 02 12 01 62");
}

TEST(ShowcaseWire, ItemsListsAndUnusedNumbers) {
  EXPECT_EQ(SerializeBytes(pc::PlaceShowcase()), "");
  // Two items and no other field: two field 5 records in list order.
  const auto showcase = wire::ExpectRoundTrip<pc::PlaceShowcase>("2A 02 08 01 2A 02 50 01");
  ASSERT_EQ(showcase.items_size(), 2);
  EXPECT_EQ(showcase.items(0).image_type(), pc::AvatarImageTypeScope::IMAGE_TYPE_AVATAR_SQUARE);
  EXPECT_TRUE(showcase.items(1).flag_10());

  // Item field 9 is not used: it comes back after field 11.
  const auto item = ParseHex<pc::ShowcaseItem>("48 07 5A 02 18 01 50 01");
  EXPECT_EQ(item.embeddings_size(), 1);
  EXPECT_EQ(ToHex(SerializeBytes(item)), "50 01 5A 02 18 01 48 07");

  pc::PlaceShowcase all_bits;
  all_bits.set_value_6(UINT64_MAX);
  EXPECT_EQ(ToHex(SerializeBytes(all_bits)), "30 FF FF FF FF FF FF FF FF FF 01");
  EXPECT_EQ(ParseHex<pc::PlaceShowcase>("30 FF FF FF FF FF FF FF FF FF 01").value_6(), UINT64_MAX);
}

}  // namespace
