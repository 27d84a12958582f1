// Wire behaviour of the accolades filter and of the forward info value.
#include "place_components/refresh_forward.pb.h"

#include <gtest/gtest.h>

#include "wire_fixture.h"

namespace {

namespace pc = kvz::place_components;
using wire::ToHex;

TEST(AccoladesComponentFilterWire, FalseFlagIsPresentAndWritten) {
  pc::AccoladesComponentFilter filter;
  EXPECT_EQ(ToHex(wire::SerializeBytes(filter)), "");
  filter.set_flag_1(false);
  EXPECT_EQ(ToHex(wire::SerializeBytes(filter)), "08 00");

  // An extension-range field read first is written after the flag.
  const auto read = wire::ParseHex<pc::AccoladesComponentFilter>("C0 3E 07 08 01");
  EXPECT_TRUE(read.flag_1());
  EXPECT_EQ(ToHex(wire::SerializeBytes(read)), "08 01 C0 3E 07");
}

TEST(ForwardInfoComponentValueWire, RepeatedSingularFieldMergesListFieldAppends) {
  // Field 1 twice: identifier {id 5}, then result type 3 (ADDRESS).
  // Field 2 twice: two separate elements.
  const auto info = wire::ParseHex<pc::ForwardInfoComponentValue>(
      "0A 04 0A 02 08 05 12 02 10 01 0A 02 10 03 12 02 10 04");
  ASSERT_TRUE(info.has_place_identifier());
  EXPECT_EQ(info.place_identifier().identifier().id(), 5u);
  EXPECT_EQ(info.place_identifier().result_type(),
            kvz::geo_types::TypedPlaceIdentifier::ADDRESS);
  ASSERT_EQ(info.place_identifiers_size(), 2);
  EXPECT_EQ(info.place_identifiers(0).result_type(),
            kvz::geo_types::TypedPlaceIdentifier::BUSINESS);
  EXPECT_EQ(info.place_identifiers(1).result_type(),
            kvz::geo_types::TypedPlaceIdentifier::TRANSIT);
  EXPECT_EQ(ToHex(wire::SerializeBytes(info)),
            "0A 06 0A 02 08 05 10 03 12 02 10 01 12 02 10 04");
}

}  // namespace
