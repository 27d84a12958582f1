// Publisher and prototype container values: the publisher's three-valued
// kind, unknown fields written after the known ones in arrival order, and
// place references that carry their coordinates' required fields.
#include "place_components/publishers_storefront_faces.pb.h"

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

TEST(PublisherWire, KindAcceptsZeroToTwo) {
  ExpectAllKnown<pc::PublisherComponentValue>("38 02");
  ExpectAllUnknown<pc::PublisherComponentValue>("38 03");
  EXPECT_EQ(ParseHex<pc::PublisherComponentValue>("38 02").value_7(), pc::MEDIA_LINK_POSITION_BELOW);
  EXPECT_FALSE(ParseHex<pc::PublisherComponentValue>("38 03").has_value_7());

  // Field 1000 arrives first but is written after field 7.
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<pc::PublisherComponentValue>("C0 3E 05 38 01"))), "38 01 C0 3E 05");
}

TEST(PublisherWire, PlaceReferencesCarryTheirCoordinatesRequiredFields) {
  const std::string complete = FromHex(wire::kCompletePlace);
  const std::string incomplete = FromHex(wire::kPlaceWithoutLatitude);
  const std::string single_incomplete = ToHex(Nested(1, incomplete));
  const std::string listed_incomplete = ToHex(Nested(1, complete) + Nested(4, complete) + Nested(4, incomplete));
  const std::string all_complete = ToHex(Nested(1, complete) + Nested(2, "") + Nested(4, complete));
  const wire::InitCase cases[] = {
      {"no references", "28 01", true},
      {"complete references and an empty photo", all_complete.c_str(), true},
      {"field 1 lacks a latitude", single_incomplete.c_str(), false},
      {"second element of field 4 lacks a latitude", listed_incomplete.c_str(), false},
  };
  wire::ExpectCheckedParses<pc::PublisherComponentValue>(cases);
}

TEST(PrototypeContainerWire, UnknownFieldsKeepTheirArrivalOrder) {
  // Field 200 (first number of the range, no extension declared), field 199
  // (below it), then the known text_1.
  const auto entry = ParseHex<pc::PrototypeContainerEntry>("C0 0C 01 B8 0C 02 0A 01 61");
  EXPECT_EQ(entry.text_1(), "a");
  EXPECT_EQ(ToHex(SerializeBytes(entry)), "0A 01 61 C0 0C 01 B8 0C 02");
  ExpectAllUnknown<pc::PrototypeContainerComponentValue>("10 01 C0 0C 01 F8 7C 02 80 7D 03");

  // Entries keep their unknown fields when the value holding them is
  // written.
  wire::ExpectRoundTrip<pc::PrototypeContainerComponentValue>("0A 05 1A 00 B8 0C 02 0A 03 C0 0C 01");
}

}  // namespace
