// Scalar encodings and field layout: zigzag sint32, fixed-width sfixed32,
// float and double, negative int32/int64 as ten-byte varints, unsigned
// maxima, and the tags and order in which fields are written.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "geo_types/access_points.pb.h"
#include "geo_types/addresses.pb.h"
#include "geo_types/coordinates.pb.h"
#include "geo_types/counter_records.pb.h"
#include "geo_types/device_location.pb.h"
#include "geo_types/key_values.pb.h"
#include "geo_types/localized_strings.pb.h"
#include "geo_types/place_identifiers.pb.h"
#include "geo_types/shared_records.pb.h"
#include "wire_fixture.h"

namespace {

namespace gt = kvz::geo_types;
using wire::ToHex;

// The field's message and value types are hidden in the function, so that integer, float and
// double rows share one array. The function gets the row as an argument to reach the expected hex.
struct ScalarCase {
  const char* what;
  std::function<void(const ScalarCase&)> check;
  const char* hex;
};

// One scalar field: writing `value` gives `hex`, and parsing `hex` reads
// `value` back.
template <typename M, typename V>
ScalarCase Scalar(const char* what, void (M::*set)(V), V (M::*get)() const, V value,
                  const char* hex) {
  // V is deduced from the setter, the getter and the value, and all three must agree exactly. That
  // is why the table passes 1.0f for a float field and numeric_limits of the matching unsigned
  // type for the maxima; a plain 1.0 or -1 there would not compile.
  return {what,
          [set, get, value](const ScalarCase& c) {
            M m;
            (m.*set)(value);
            EXPECT_EQ(ToHex(wire::SerializeBytes(m)), c.hex);
            const M parsed = wire::ParseHex<M>(c.hex);
            EXPECT_EQ((parsed.*get)(), value);
            // Bytes with an undeclared field number or a mismatched wire type would end up here,
            // so an empty result shows that the declared field consumed all of them.
            EXPECT_EQ(parsed.unknown_fields(), "");
          },
          hex};
}

// The two ends of the range are the zigzag extremes: the minimum maps to 4294967295 and the
// maximum to 4294967294, so both fit in five bytes.
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

TEST(Encodings, IntegerFields) {
  // Zigzag maps -1 to 1 and 1 to 2, so small negative numbers stay short. Plain int32 sign-extends
  // to 64 bits, and 64 bits in groups of seven need ten bytes. For the int32 minimum the low 28
  // bits are zero, giving four 80 bytes; the next group has bits 31 to 34 set, which is 78, or F8
  // with the continuation bit.
  const ScalarCase cases[] = {
      // sint32: zigzag.
      Scalar("sint32 -1", &gt::PhoneticName::set_value_a, &gt::PhoneticName::value_a, -1,
             "20 01"),
      Scalar("sint32 1", &gt::PhoneticName::set_value_a, &gt::PhoneticName::value_a, 1,
             "20 02"),
      Scalar("sint32 min", &gt::PhoneticName::set_value_a, &gt::PhoneticName::value_a, kMin32,
             "20 FF FF FF FF 0F"),
      Scalar("sint32 max", &gt::PhoneticName::set_value_a, &gt::PhoneticName::value_a, kMax32,
             "20 FE FF FF FF 0F"),
      // sfixed32: four little-endian bytes.
      Scalar("sfixed32 -1", &gt::FixedPointRegion::set_value_d,
             &gt::FixedPointRegion::value_d, -1, "25 FF FF FF FF"),
      // int32 and int64: a negative value is sign-extended to ten bytes.
      Scalar("int32 -1 (device location 4)", &gt::DeviceLocation::set_value_b,
             &gt::DeviceLocation::value_b, -1, "20 FF FF FF FF FF FF FF FF FF 01"),
      Scalar("int32 -2 (device location 10)", &gt::DeviceLocation::set_value_h,
             &gt::DeviceLocation::value_h, -2, "50 FE FF FF FF FF FF FF FF FF 01"),
      Scalar("int32 -1 (identifier 3)", &gt::PlaceIdentifier::set_value_a,
             &gt::PlaceIdentifier::value_a, -1, "18 FF FF FF FF FF FF FF FF FF 01"),
      Scalar("int32 -1 (venue 7)", &gt::VenueIdentifiers::set_number_7,
             &gt::VenueIdentifiers::number_7, -1, "38 FF FF FF FF FF FF FF FF FF 01"),
      Scalar("int32 min (vehicle 11)", &gt::VehicleContext::set_number_11,
             &gt::VehicleContext::number_11, kMin32, "58 80 80 80 80 F8 FF FF FF FF 01"),
      Scalar("int32 -1 (triple 3)", &gt::Int32TripleRecord::set_value_c,
             &gt::Int32TripleRecord::value_c, -1, "18 FF FF FF FF FF FF FF FF FF 01"),
      // Unsigned maxima stay unsigned.
      Scalar("uint32 max", &gt::Uint32Record::set_value, &gt::Uint32Record::value,
             std::numeric_limits<uint32_t>::max(), "08 FF FF FF FF 0F"),
      Scalar("uint32 max (identifier 5)", &gt::PlaceIdentifier::set_value_c,
             &gt::PlaceIdentifier::value_c, std::numeric_limits<uint32_t>::max(),
             "28 FF FF FF FF 0F"),
      Scalar("uint64 max", &gt::NamedCount::set_count, &gt::NamedCount::count,
             std::numeric_limits<uint64_t>::max(), "10 FF FF FF FF FF FF FF FF FF 01"),
      // float and double: four and eight little-endian bytes.
      Scalar("float 1.0", &gt::Uint64FloatRecord::set_value_b, &gt::Uint64FloatRecord::value_b,
             1.0f, "15 00 00 80 3F"),
      Scalar("double 1.5", &gt::DoubleUint32Record::set_value_a,
             &gt::DoubleUint32Record::value_a, 1.5, "09 00 00 00 00 00 00 F8 3F"),
      Scalar("double pair 1.5", &gt::DoublePairRecord::set_value_a,
             &gt::DoublePairRecord::value_a, 1.5, "09 00 00 00 00 00 00 F8 3F"),
      Scalar("double -2.0", &gt::NamedScore::set_score, &gt::NamedScore::score, -2.0,
             "11 00 00 00 00 00 00 00 C0"),
  };
  for (const ScalarCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.check(c);
  }
}

TEST(Encodings, NegativeRepeatedInt64TakesTenBytes) {
  // A0 06 is field 100, since 0x20 + 6 * 128 = 800 = 100 * 8. The tag is repeated before each
  // element, so the list is not packed, and 5 takes one byte where -1 takes ten.
  gt::StructuredAddress address;
  address.add_values(-1);
  address.add_values(5);
  EXPECT_EQ(ToHex(wire::SerializeBytes(address)),
            "A0 06 FF FF FF FF FF FF FF FF FF 01 A0 06 05");
}

TEST(Encodings, DoubleKeysSurviveBitForBit) {
  // These values are compared as integers, because ordinary comparison cannot check them: NaN is
  // unequal to itself, and -0.0 equals 0.0 although the bits differ.
  for (uint64_t bits : {uint64_t{0x8000000000000000},    // -0.0
                        uint64_t{0x7FF8000000000123},    // NaN with a payload
                        uint64_t{0xFFF0000000000000}}) {  // -infinity
    SCOPED_TRACE(bits);
    gt::DoubleDoublePair pair;
    pair.set_key(std::bit_cast<double>(bits));
    gt::DoubleDoublePair parsed;
    // Only the key is set, so the partial parse is used: it does not demand that required fields
    // are present. The assertion stops the test before a key from a failed parse is compared.
    ASSERT_TRUE(parsed.ParsePartialFromString(wire::SerializeBytes(pair)));
    EXPECT_EQ(std::bit_cast<uint64_t>(parsed.key()), bits);
  }
  // Starts from bytes instead of a double: 23 01 00 00 00 00 F8 7F is the NaN 7FF8000000000123
  // with its low byte first, and its payload must come back unchanged.
  EXPECT_EQ(ToHex(wire::SerializeBytes(wire::ParseHex<gt::DoubleDoublePair>(
                "09 23 01 00 00 00 00 F8 7F"))),
            "09 23 01 00 00 00 00 F8 7F");
}

TEST(Encodings, FormattedAddressLinesAndTwoByteFormTag) {
  gt::FormattedAddress address;
  // The form is set first but written last, because it is field 16 and the lines are field 11 (tag
  // 5A). Field 16 is the first number whose tag needs two bytes, 80 01. The lengths 09 and 0B
  // count the nine and eleven letters.
  address.set_form(gt::SHORT);
  address.add_lines("AAAAAAAAA");
  address.add_lines("BBBBBBBBBBB");
  EXPECT_EQ(ToHex(wire::SerializeBytes(address)),
            "5A 09 41 41 41 41 41 41 41 41 41 "
            "5A 0B 42 42 42 42 42 42 42 42 42 42 42 80 01 01");
}

TEST(Encodings, FieldsAreWrittenInNumberOrder) {
  // Set out of order; written in field-number order with their tags.
  gt::StructuredAddress address;
  // Field 100 is set first and must come out last. The two field 14 entries keep the order in
  // which they were added, "a" before "b", even though another field is set between them.
  address.add_values(5);
  address.set_component_20("t");
  address.add_components_17("c");
  // The address owns the new element and the pointer only fills it in. It is written as 9A 01 04
  // 08 01 12 00: field 19, four bytes long, with the empty text still present as 12 00.
  gt::SubPremise* floor = address.add_sub_premises();
  floor->set_sub_premise_type(gt::FLOOR);
  floor->set_text("");
  address.set_component_18("r");
  address.set_component_15("o");
  address.add_components_14("a");
  address.set_component_13("m");
  address.add_components_14("b");
  EXPECT_EQ(ToHex(wire::SerializeBytes(address)),
            "6A 01 6D 72 01 61 72 01 62 7A 01 6F 8A 01 01 63 92 01 01 72 "
            "9A 01 04 08 01 12 00 A2 01 01 74 A0 06 05");
  EXPECT_TRUE(address.IsInitialized());

  // Field numbers jump from 5 to 50, so the tags grow from one byte (08, 28) to two (90 03, 98 03,
  // A2 03) within the same message.
  gt::PlaceIdentifier id;
  id.set_text("t");
  id.set_flag(true);
  id.set_result_type(gt::TypedPlaceIdentifier::SETTLEMENT);
  id.set_value_c(2);
  id.set_id(1);
  EXPECT_EQ(ToHex(wire::SerializeBytes(id)), "08 01 28 02 90 03 02 98 03 01 A2 03 01 74");

  // Fields 11 to 15 are set from last to first. NONE is 0 and still appears as 58 00, because it
  // was set explicitly.
  gt::AccessPoint point;
  point.set_number_15(4);
  point.set_kind_14(gt::ENTRY_EXIT);
  point.set_kind_13(gt::EXIT);
  point.set_kind_12(gt::ENTRY);
  point.set_kind_11(gt::NONE);
  EXPECT_EQ(ToHex(wire::SerializeBytes(point)), "58 00 60 01 68 02 70 03 78 04");

  // The two repeated enumerations, fields 8 and 13, are written as a tag and a number like single
  // fields, not as packed lists. Field 14 still has a one-byte tag; field 16 does not.
  gt::VehicleContext vehicle;
  vehicle.set_flag_16(true);
  vehicle.set_flag_14(true);
  vehicle.add_engine_types(gt::CAR_ENGINE_TYPE_ELECTRIC);
  vehicle.add_input_types(gt::TOUCHPAD);
  EXPECT_EQ(ToHex(wire::SerializeBytes(vehicle)), "40 02 68 03 70 01 80 01 01");

  // Mixes single, repeated and nested fields. The nested count is 1A 05 followed by its five
  // bytes, 0A 01 6E 10 01, and it lands between field 2 and field 4 although it was added before
  // the texts.
  gt::CountListRecord counts;
  counts.set_text_b("d");
  counts.set_value_a(2);
  gt::NamedCount* named = counts.add_named_counts();
  named->set_name("n");
  named->set_count(1);
  counts.add_texts("b");
  counts.add_texts("c");
  counts.set_text_a("a");
  EXPECT_EQ(ToHex(wire::SerializeBytes(counts)),
            "0A 01 61 12 01 62 12 01 63 1A 05 0A 01 6E 10 01 20 02 2A 01 64");
}

}  // namespace
