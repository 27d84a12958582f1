// Accolades, expert content and place embeddings: unknown numbers inside and
// outside the 200 to 699 range, the expert content kind, a negative int32,
// and place references that carry their coordinates' required fields.
#include "place_components/accolades_embeddings.pb.h"

#include <gtest/gtest.h>

#include <string>

#include "wire_fixture.h"

namespace {

namespace pc = kvz::place_components;
using wire::ExpectAllKnown;
using wire::ExpectAllUnknown;
using wire::FromHex;
using wire::Nested;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

TEST(AccoladesWire, UndeclaredNumbersComeBackAfterTheLists) {
  EXPECT_EQ(SerializeBytes(pc::AccoladesComponentValue()), "");
  // Field 300 (inside 200 to 699, no extension declared) and field 1000.
  ExpectAllUnknown<pc::AccoladesComponentValue>("E0 12 01 C0 3E 02");
  ExpectAllUnknown<pc::ExpertContentComponentValue>("E0 12 01 C0 3E 02");
  ExpectAllUnknown<pc::Accolade>("C0 3E 02");
  ExpectAllUnknown<pc::ExpertContentItem>("C0 3E 02");

  // One accolade with an entry, between the two unknown fields.
  const auto value = ParseHex<pc::AccoladesComponentValue>("E0 12 01 0A 06 1A 02 10 07 20 01 C0 3E 02");
  EXPECT_EQ(value.accolades(0).entries(0).value_2(), 7u);
  EXPECT_TRUE(value.accolades(0).flag_4());
  EXPECT_EQ(ToHex(SerializeBytes(value)), "0A 06 1A 02 10 07 20 01 E0 12 01 C0 3E 02");
}

TEST(ExpertContentWire, KindAcceptsZeroToTwoAndNegativeNumbersTakeTenBytes) {
  for (const char* hex : {"08 00", "08 02", "20 FF FF FF FF FF FF FF FF FF 01"}) {
    ExpectAllKnown<pc::ExpertContentItem>(hex);
  }
  ExpectAllUnknown<pc::ExpertContentItem>("08 03");
  const auto item = ParseHex<pc::ExpertContentItem>("08 03 20 FF FF FF FF FF FF FF FF FF 01");
  EXPECT_FALSE(item.has_expert_content_type());
  EXPECT_EQ(item.expert_content_type(), pc::EXPERT_CONTENT_TYPE_UNKNOWN);
  EXPECT_EQ(item.value_4(), -1);
  // Field 4 as eleven bytes, then the refused kind.
  EXPECT_EQ(ToHex(SerializeBytes(item)), "20 FF FF FF FF FF FF FF FF FF 01 08 03");
}

TEST(ExpertContentWire, PlaceReferenceCarriesItsCoordinatesRequiredFields) {
  const std::string complete = ToHex(Nested(1, Nested(6, FromHex(wire::kCompletePlace))));
  const std::string incomplete = ToHex(Nested(1, Nested(6, FromHex(wire::kPlaceWithoutLatitude))));
  const std::string both = complete + " " + incomplete;
  const wire::InitCase cases[] = {
      {"item without a place", "0A 02 10 01", true},
      {"item with a complete place", complete.c_str(), true},
      {"second item's place lacks a latitude", both.c_str(), false},
  };
  wire::ExpectCheckedParses<pc::ExpertContentComponentValue>(cases);
}

TEST(PlaceEmbeddingWire, VectorsKeepTheirOrderThroughParseMergeAndCopy) {
  // Three vectors told apart by their source (field 3): 2, 0, 1.
  const auto value = wire::ExpectRoundTrip<pc::PlaceEmbeddingComponentValue>("0A 02 18 02 0A 02 18 00 0A 02 18 01");
  ASSERT_EQ(value.embedding_vectors_size(), 3);
  pc::PlaceEmbeddingComponentValue merged(value);
  merged.MergeFrom(value);
  ASSERT_EQ(merged.embedding_vectors_size(), 6);
  const int sources[] = {2, 0, 1, 2, 0, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(merged.embedding_vectors(i).source(), sources[i]) << i;
}

}  // namespace
