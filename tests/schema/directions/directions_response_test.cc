/*
 * Checks the wire behaviour of the directions response by parsing short hex messages and comparing
 * what is written back. The tests cover presence, enumeration ranges, merging of sub-messages and
 * numbers the message does not declare.
 */
#include "directions/directions_response.pb.h"

#include <gtest/gtest.h>

#include "wire_fixture.h"

namespace {

using kvz::directions::DirectionsResponse;
using wire::ExpectAllKnown;
using wire::ExpectAllUnknown;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

TEST(DirectionsResponseWire, PresenceDecidesWhatIsWritten) {
  DirectionsResponse response;
  EXPECT_EQ(SerializeBytes(response), "");
  // Tag A0 01 is field 20. False is written because presence decides, not the value.
  response.set_flag_20(false);
  EXPECT_EQ(ToHex(SerializeBytes(response)), "A0 01 00");
}

TEST(DirectionsResponseWire, EnumerationsAcceptExactlyTheirRanges) {
  for (const char* hex : {"18 06", "20 01", "28 05", "90 01 01"}) ExpectAllKnown<DirectionsResponse>(hex);
  // The last entry is -1 in field 3, rejected like the values just past each range.
  for (const char* hex : {"18 07", "20 02", "28 06", "90 01 02", "18 FF FF FF FF FF FF FF FF FF 01"}) {
    ExpectAllUnknown<DirectionsResponse>(hex);
  }
  // Field 18 takes packed input too and is written one tag per element.
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<DirectionsResponse>("90 01 01 90 01 02 92 01 02 00 03"))),
            "90 01 01 90 01 00 90 01 02 90 01 03");
}

TEST(DirectionsResponseWire, TheTwoCounterRecordsAreIndependent) {
  // Field 8 is in both messages and merges member by member, so its length grows from 2 to 4.
  // Field 19 is in the source alone and must not mix with it.
  DirectionsResponse destination = ParseHex<DirectionsResponse>("42 02 08 01");
  const DirectionsResponse source = ParseHex<DirectionsResponse>("42 02 10 02 9A 01 02 18 03");
  destination.MergeFrom(source);
  EXPECT_EQ(ToHex(SerializeBytes(destination)), "42 04 08 01 10 02 9A 01 02 18 03");
  destination.Clear();
  EXPECT_FALSE(destination.has_response_counters_8());
  EXPECT_FALSE(destination.has_response_counters_19());
}

TEST(DirectionsResponseWire, ExtensionRangeAndUndeclaredNumbersComeBackAfterField20) {
  for (const char* hex : {"A8 01 01", "B8 3E 01", "C0 3E 01", "80 4B 01", "88 4B 01"}) {  // 21, 999 to 1201
    ExpectAllUnknown<DirectionsResponse>(hex);
  }
  // Field 1000 arrives first and leaves last; fields 20 and 1 are put in number order.
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<DirectionsResponse>("C0 3E 01 A0 01 01 08 02"))),
            "08 02 A0 01 01 C0 3E 01");
}

}  // namespace
