// Place components and component requests on the wire: payloads kept beside
// the type that selects them, closed enumerations, the extension range, int32
// sign extension, list entries in field order, and list merges.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "place_data/component_record.pb.h"
#include "wire_fixture.h"

namespace {

namespace pd = kvz::place_data;
using wire::KeptCase;
using wire::ParseHex;
using wire::Present;
using wire::Reserialize;
using wire::SerializeBytes;
using wire::ToHex;

// The type field only names a payload. Parsing does not use it to filter the value, so field 42 06
// keeps both its parts: 0A 00, the empty entity, and 32 02 20 05, a rating whose number_4 is 5.
TEST(ComponentRecordWire, ValueKeepsFieldsBesideTheSelectedOne) {
  // A rating component (type 6) whose value also carries an entity (field 1).
  const auto component = wire::ExpectRoundTrip<pd::PlaceComponent>("08 06 42 06 0A 00 32 02 20 05");
  // Must stop the test on failure, because the next lines index element 0.
  ASSERT_EQ(component.values_size(), 1);
  EXPECT_TRUE(component.values(0).has_entity());
  EXPECT_EQ(component.values(0).rating().number_4(), 5);
}

TEST(ComponentRecordWire, EnumerationFieldsAcceptExactlyTheirValues) {
  using C = pd::PlaceComponent;
  using Info = pd::PlaceComponentInfo;
  // Each row gives a label, a presence check, a rewrite function, the input, whether the field
  // should be present, and the bytes expected back. A refused number becomes an unknown field, so
  // in 08 11 10 01 type 17 (hex 11) moves behind the known status: 10 01 08 11. Where the refused
  // field stands alone, input and output are equal and only the presence flag tells the two
  // outcomes apart.
  const KeptCase cases[] = {
      {"type 114", Present<C>(&C::has_component_type), &Reserialize<C>, "08 72", true, "08 72"},
      {"type 16", Present<C>(&C::has_component_type), &Reserialize<C>, "08 10", true, "08 10"},
      {"type 17, not a component type", Present<C>(&C::has_component_type), &Reserialize<C>, "08 11 10 01", false,
       "10 01 08 11"},
      {"type 80", Present<C>(&C::has_component_type), &Reserialize<C>, "08 50", false, "08 50"},
      {"type 115", Present<C>(&C::has_component_type), &Reserialize<C>, "08 73", false, "08 73"},
      {"status 20", Present<C>(&C::has_status), &Reserialize<C>, "10 14", true, "10 14"},
      {"status 21", Present<C>(&C::has_status), &Reserialize<C>, "10 15", false, "10 15"},
      {"cacheability 2", Present<C>(&C::has_cacheability), &Reserialize<C>, "60 02", true, "60 02"},
      {"cacheability 3", Present<C>(&C::has_cacheability), &Reserialize<C>, "60 03 68 01", false, "68 01 60 03"},
      {"cache mode 1", Present<C>(&C::has_cache_mode), &Reserialize<C>, "78 01", true, "78 01"},
      {"cache mode 2", Present<C>(&C::has_cache_mode), &Reserialize<C>, "78 02 08 01", false, "08 01 78 02"},
      {"info type 17", Present<Info>(&Info::has_component_type), &Reserialize<Info>, "08 11 10 01", false,
       "10 01 08 11"},
      {"info 7: 1", Present<Info>(&Info::has_value_7), &Reserialize<Info>, "38 01", true, "38 01"},
      {"info 7: 2", Present<Info>(&Info::has_value_7), &Reserialize<Info>, "38 02 30 01", false, "30 01 38 02"},
  };
  wire::ExpectKept(cases);
  // A refused type reads as 0, not as the 17 that was on the wire.
  EXPECT_EQ(ParseHex<pd::PlaceComponent>("08 11").component_type(), 0);
}

TEST(ComponentRecordWire, UnknownFieldsFollowTheKnownOnes) {
  // 1000 and 2099 bound the extension range, 2100 lies past it; field 4 of a
  // request is not defined.
  wire::ExpectWrittenAs<pd::PlaceComponent>("C0 3E 01 98 83 01 02 A0 83 01 03 78 01",
                                            "78 01 C0 3E 01 98 83 01 02 A0 83 01 03");
  wire::ExpectWrittenAs<pd::PlaceComponentInfo>("20 09 38 01 08 01", "08 01 38 01 20 09");
}

TEST(ComponentRecordWire, NegativeInt32IsSignExtendedToTenBytes) {
  pd::PlaceComponent component;
  // Set out of number order on purpose: the output still runs 5, 6, 13 (tags 28, 30, 68).
  component.set_value_13(-1);
  component.set_value_5(-1);
  // Written as a subtraction because 2147483648 does not fit a 32-bit int. Its low 28 bits are
  // zero, giving four 80 bytes; the sign bits start in the fifth, F8.
  component.set_value_6(-2147483647 - 1);
  EXPECT_EQ(ToHex(SerializeBytes(component)),
            "28 FF FF FF FF FF FF FF FF FF 01 30 80 80 80 80 F8 FF FF FF FF 01 68 FF FF FF FF FF FF FF FF FF 01");
  // Reading keeps the low 32 bits of the ten-byte varint, which gives -1 again.
  const auto parsed = ParseHex<pd::PlaceComponent>("28 FF FF FF FF FF FF FF FF FF 01");
  EXPECT_EQ(parsed.value_5(), -1);
}

// Entries are grouped by field number, but within one list arrival order holds: "a" stays before
// "b".
TEST(ComponentRecordWire, ListEntriesAreWrittenInFieldOrder) {
  // Values (8), texts (9) and attributions (14) arrive interleaved.
  wire::ExpectWrittenAs<pd::PlaceComponent>("72 02 0A 00 42 00 4A 01 61 42 02 12 00 3A 00 4A 01 62 72 00",
                                            "3A 00 42 00 42 02 12 00 4A 01 61 4A 01 62 72 02 0A 00 72 00");

  pd::PlaceComponent target = ParseHex<pd::PlaceComponent>("08 06 42 02 0A 00");
  // Merging replaces the singular type, 6 by 1, and appends the source's two values after the
  // target's one, making three.
  target.MergeFrom(ParseHex<pd::PlaceComponent>("08 01 42 02 12 00 42 02 32 00"));
  EXPECT_EQ(target.component_type(), 1);
  ASSERT_EQ(target.values_size(), 3);
  EXPECT_EQ(ToHex(SerializeBytes(target)), "08 01 42 02 0A 00 42 02 12 00 42 02 32 00");
}

}  // namespace
