/*
 * Checks how a route and its name entry pass between bytes and accessors: defaults, accepted
 * enumeration numbers, packed lists and undeclared fields. Bytes are parsed and written again, and
 * the output may differ from the input: lists change to their declared encoding, and fields that
 * were not stored move behind the known ones.
 */
#include "directions/route.pb.h"

#include <gtest/gtest.h>

#include "wire_fixture.h"

namespace {

using kvz::directions::Route;
using kvz::directions::RouteLabeledUintList;
using kvz::directions::RouteNameEntry;
using wire::ExpectAllKnown;
using wire::ExpectAllUnknown;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

TEST(RouteNameEntryWire, MinusOneDefaultIsNotWrittenUntilSet) {
  RouteNameEntry entry;
  EXPECT_EQ(entry.value_2(), -1);
  EXPECT_EQ(SerializeBytes(entry), "");
  entry.set_value_2(-1);
  // The value equals the default but is now present, and as a sign-extended varint it fills ten
  // bytes.
  EXPECT_EQ(ToHex(SerializeBytes(entry)), "10 FF FF FF FF FF FF FF FF FF 01");
  entry.Clear();
  EXPECT_FALSE(entry.has_value_2());
  EXPECT_EQ(entry.value_2(), -1);
}

TEST(RouteWire, EnumerationsAcceptExactlyTheirRanges) {
  // Fields 1 (0 to 6), 8 (0 to 5), 10 (0 and 1), 73, 77 and 78 (0 to 7), 80 (0 to 2).
  for (const char* hex : {"08 06", "40 05", "50 01", "C8 04 07", "E8 04 07", "F0 04 07", "82 05 01 02"}) {
    ExpectAllKnown<Route>(hex);
  }
  for (const char* hex : {"08 07", "40 06", "50 02", "C8 04 08", "E8 04 08", "F0 04 08", "80 05 03",
                          "40 FF FF FF FF FF FF FF FF FF 01"}) {
    ExpectAllUnknown<Route>(hex);
  }
  const Route route = ParseHex<Route>("08 07 40 06");
  // 7 and 6 are one past the accepted ends, so both fields stay absent.
  EXPECT_FALSE(route.has_transport_type());
  EXPECT_FALSE(route.has_route_type());
}

TEST(RouteWire, PackedEnumerationSplitsOutInvalidElements) {
  // Field 80 holding 1, 5, 2: 5 is outside 0 to 2 and leaves the run as a plain varint.
  const Route route = ParseHex<Route>("82 05 03 01 05 02");
  ASSERT_EQ(route.values_80_size(), 2);
  EXPECT_EQ(route.values_80(1), Route::FIELD_80_VALUE_2);
  // The packed length drops from 3 to 2, and the rejected element follows under 80 05, the varint
  // tag of field 80.
  EXPECT_EQ(ToHex(SerializeBytes(route)), "82 05 02 01 02 80 05 05");
}

TEST(RouteWire, PackedFieldsAcceptBothEncodingsAndAreWrittenPacked) {
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<Route>("80 05 01 80 05 00"))), "82 05 02 01 00");
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<Route>("B0 01 07 B2 01 02 08 09"))), "B2 01 03 07 08 09");
  // 129 takes two varint bytes, 81 01, so the packed length is 2 although the list has one
  // element.
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<Route>("88 05 81 01"))), "8A 05 02 81 01");
  // The labelled list of a route is the other way round: written one tag each.
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<RouteLabeledUintList>("12 02 01 02"))), "10 01 10 02");
}

TEST(RouteWire, ExtensionRangeAndUndeclaredNumbersComeBackAfterField91) {
  // Fields 10100 and 950 (extension range), 11 and 92 (undeclared), then 91.
  const Route route = ParseHex<Route>("A0 F7 04 01 B0 3B 01 58 01 E0 05 01 DA 05 01 61");
  EXPECT_EQ(route.string_91(), "a");
  // Fields that were not stored keep their arrival order, 10100, 950, 11, 92, and are not sorted
  // by number.
  EXPECT_EQ(ToHex(SerializeBytes(route)), "DA 05 01 61 A0 F7 04 01 B0 3B 01 58 01 E0 05 01");
}

}  // namespace
