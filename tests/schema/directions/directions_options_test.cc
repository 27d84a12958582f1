/*
 * Checks how the directions request options and their smaller option records behave on the wire.
 * Each test builds a message through setters or parses it from hex, then looks at the getters, the
 * presence flags and the bytes written back. Enumeration values outside a field's list are
 * expected in the unknown fields, which come after the known fields on output. That makes the byte
 * order of mixed input change in a predictable way, and several expected strings depend on it.
 */
#include "directions/directions_options.pb.h"

#include <gtest/gtest.h>

#include "wire_fixture.h"

namespace {

using kvz::directions::AvoidOptions;
using kvz::directions::DirectionsOptions;
using kvz::directions::FlagSetRecord;
using kvz::directions::InstructionKind;
using kvz::directions::TransitOptions;
using kvz::directions::TransitPaymentOption;
using wire::ExpectAllKnown;
using wire::ExpectAllUnknown;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;
using wire::kMinusOne;

TEST(DirectionsOptionsWire, DefaultsReadWhileUnsetAndAreWrittenOnceSet) {
  DirectionsOptions options;
  EXPECT_EQ(SerializeBytes(options), "");
  EXPECT_TRUE(options.flag_3());
  EXPECT_TRUE(options.flag_12());
  EXPECT_EQ(options.traffic_speed_source(), DirectionsOptions::STATIC_SPEEDS);
  EXPECT_EQ(options.value_15(), 800000u);
  EXPECT_EQ(options.route_request_purpose(), 0);

  // Tag 78 is field 15. 800000 splits into 7-bit groups 0, 106 and 48, lowest first; with the
  // continuation bit on the first two that gives 80 EA 30.
  options.set_value_15(800000);
  EXPECT_EQ(ToHex(SerializeBytes(options)), "78 80 EA 30");
  // Field 3 is set after field 15 but written before it, because output follows field numbers and
  // not the order of the setter calls.
  options.set_flag_3(true);
  EXPECT_EQ(ToHex(SerializeBytes(options)), "18 01 78 80 EA 30");

  options.set_flag_12(false);
  options.set_traffic_speed_source(DirectionsOptions::LIVE_SPEEDS);
  options.Clear();
  EXPECT_FALSE(options.has_value_15());
  EXPECT_TRUE(options.flag_12());
  EXPECT_EQ(options.traffic_speed_source(), DirectionsOptions::STATIC_SPEEDS);
  EXPECT_EQ(options.value_15(), 800000u);

  FlagSetRecord flags;
  EXPECT_EQ(SerializeBytes(flags), "");
  EXPECT_TRUE(flags.flag_2());
  TransitOptions transit;
  EXPECT_TRUE(transit.flag_12());
  transit.set_flag_12(false);
  transit.Clear();
  EXPECT_TRUE(transit.flag_12());
}

TEST(DirectionsOptionsWire, SpeedSourceOutsideOneToThreeGoesToUnknownFields) {
  // The elements are all std::string because a braced list in a range-for needs one common type.
  // Zero is among the rejected values since this list starts at 1.
  for (const std::string& hex : {std::string("40 00"), std::string("40 04"), "40 " + std::string(kMinusOne)}) {
    ExpectAllUnknown<DirectionsOptions>(hex);
    const DirectionsOptions options = ParseHex<DirectionsOptions>(hex);
    EXPECT_FALSE(options.has_traffic_speed_source());
    EXPECT_EQ(options.traffic_speed_source(), DirectionsOptions::STATIC_SPEEDS);
  }
  ExpectAllKnown<DirectionsOptions>("40 01");
  ExpectAllKnown<DirectionsOptions>("40 03");
  // Read first, written back after field 40.
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<DirectionsOptions>("40 04 C0 02 01"))), "C0 02 01 40 04");
}

// Each accepted value is the top of its range and the rejected one is the next number. F8 01 is
// field 31, so 0D and 0E test 13 and 14.
TEST(DirectionsOptionsWire, SingleEnumerationFieldsAcceptTheirRanges) {
  for (const char* hex : {"08 06", "38 02", "F8 01 0D"}) ExpectAllKnown<DirectionsOptions>(hex);
  for (const char* hex : {"08 07", "38 03", "F8 01 0E"}) ExpectAllUnknown<DirectionsOptions>(hex);
  for (const char* hex : {"40 03", "58 02"}) ExpectAllKnown<TransitOptions>(hex);
  for (const char* hex : {"40 04", "58 03"}) ExpectAllUnknown<TransitOptions>(hex);
  ExpectAllKnown<TransitPaymentOption>("10 01");
  ExpectAllUnknown<TransitPaymentOption>("10 02");
}

struct RepeatedEnumCase {
  const char* input;     // valid and invalid elements, unpacked or packed
  const char* expected;  // valid elements one tag each, then the rejected ones
};

TEST(DirectionsOptionsWire, RepeatedEnumerationsKeepValidElementsInOrder) {
  // A packed run is judged element by element. In 82 01 03 01 07 02 the elements are 1, 7 and 2; 1
  // and 2 stay in the field, and 7 becomes a separate 80 01 07 at the end.
  const RepeatedEnumCase options_cases[] = {
      {"80 01 06 80 01 07 80 01 00", "80 01 06 80 01 00 80 01 07"},           // field 16, 0 to 6
      {"82 01 03 01 07 02", "80 01 01 80 01 02 80 01 07"},                    // field 16 packed
      {"A0 01 00 A0 01 01 A0 01 04 A0 01 05", "A0 01 01 A0 01 04 A0 01 00 A0 01 05"},  // 20, 1 to 4
      {"A2 01 02 04 02", "A0 01 04 A0 01 02"},                                // field 20 packed
      {"B0 02 01 B0 02 02 B0 02 00", "B0 02 01 B0 02 00 B0 02 02"},           // field 38, 0 and 1
  };
  for (const RepeatedEnumCase& c : options_cases) {
    EXPECT_EQ(ToHex(SerializeBytes(ParseHex<DirectionsOptions>(c.input))), c.expected) << c.input;
  }
  const DirectionsOptions kinds = ParseHex<DirectionsOptions>("A2 01 03 04 09 01");
  // The run holds 4, 9 and 1. The 9 leaves no hole, so 1 moves up to index 1. ASSERT stops the
  // test before the indexed reads if the size is wrong.
  ASSERT_EQ(kinds.instruction_kinds_size(), 2);
  EXPECT_EQ(kinds.instruction_kinds(0), kvz::directions::SPOKEN);
  EXPECT_EQ(kinds.instruction_kinds(1), kvz::directions::SIGN);

  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<TransitOptions>("32 03 05 06 00"))), "30 05 30 00 30 06");
  // The elements arrive as 1, 0, 0, 2. Both zeros are kept, duplicates included, and then 1 and 2
  // follow in arrival order.
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<AvoidOptions>("10 01 10 00 12 02 00 02"))), "10 00 10 00 10 01 10 02");
}

TEST(DirectionsOptionsWire, TransitExtensionRangeAndNegativePaymentValue) {
  for (const char* hex : {"B0 3B 01", "B8 3E 01", "C0 3E 01"}) ExpectAllUnknown<TransitOptions>(hex);  // 950, 999, 1000
  // Field 950 is read first but has no declared field to go to, so it is written after field 12.
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<TransitOptions>("B0 3B 01 60 00"))), "60 00 B0 3B 01");

  TransitPaymentOption payment;
  payment.set_value_1(-1);
  EXPECT_EQ(ToHex(SerializeBytes(payment)), "08 " + std::string(kMinusOne));
}

}  // namespace
