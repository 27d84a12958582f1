// Wire behaviour of the place search options: the one non-zero default,
// unpacked number lists, unknown enumeration values and the held records
// whose required fields decide initialization.
#include "search/place_search_options.pb.h"

#include <gtest/gtest.h>

#include <string>

#include "wire_fixture.h"

namespace {

using kvz::search::PlaceSearchOptions;
using wire::ToHex;

TEST(PlaceSearchOptionsWire, FieldNineDefaultsToTenWithPresence) {
  PlaceSearchOptions options;
  EXPECT_EQ(options.int32_9(), 10);
  EXPECT_EQ(ToHex(wire::SerializeBytes(options)), "");
  // Setting the field to its own default still marks it present, so 48 0A is written where the
  // untouched message wrote nothing.
  options.set_int32_9(10);
  EXPECT_EQ(ToHex(wire::SerializeBytes(options)), "48 0A");
  // A value other than 10 is needed here so that Clear visibly restores the default and does not
  // merely keep it.
  options.set_int32_9(3);
  options.Clear();
  EXPECT_FALSE(options.has_int32_9());
  EXPECT_EQ(options.int32_9(), 10);
}

TEST(PlaceSearchOptionsWire, NumberListsWrittenUnpackedAndReadEitherWay) {
  // The first form repeats tag 08 for each number; the second packs three bytes under tag 0A. Both
  // must give the same list and the same unpacked output.
  for (const char* hex : {"08 01 08 02 08 03", "0A 03 01 02 03"}) {
    const PlaceSearchOptions options = wire::ParseHex<PlaceSearchOptions>(hex);
    ASSERT_EQ(options.int64_list_1_size(), 3) << hex;
    EXPECT_EQ(options.int64_list_1(2), 3);
    EXPECT_EQ(ToHex(wire::SerializeBytes(options)), "08 01 08 02 08 03") << hex;
  }
  // Place types in a packed run: 16 is kept, 3 is not a place type.
  const PlaceSearchOptions types = wire::ParseHex<PlaceSearchOptions>("3A 02 03 10");
  ASSERT_EQ(types.place_types_7_size(), 1);
  EXPECT_EQ(types.place_types_7(0), 16);
  // The rejected 3 came first inside the packed run. It is kept as a field of its own, 38 03, and
  // follows the accepted 38 10, so the original order is lost.
  EXPECT_EQ(ToHex(wire::SerializeBytes(types)), "38 10 38 03");
}

TEST(PlaceSearchOptionsWire, UndeclaredSourceIsWrittenAfterKnownFields) {
  const PlaceSearchOptions options = wire::ParseHex<PlaceSearchOptions>("B0 07 18 40 01");
  EXPECT_FALSE(options.has_search_source());
  EXPECT_TRUE(options.flag_8());
  // B0 07 is the tag of field 118 and 18 is 24, one past the last declared source.
  EXPECT_EQ(ToHex(wire::SerializeBytes(options)), "40 01 B0 07 18");
}

TEST(PlaceSearchOptionsWire, HeldRecordsWithRequiredFieldsDecideInitialization) {
  // A held record is examined only once it is present, and an empty one counts as present. In B2
  // 01 02 0A 00 the options in field 22 are fine themselves, but the empty request inside them
  // lacks its number, so the whole parse fails. The complete tagged span passes with three zeros.
  const wire::InitCase cases[] = {
      {"device location without its coordinate", "22 00", false},
      {"number pair without its numbers", "62 00", false},
      {"photo request without its number", "B2 01 02 0A 00", false},
      {"coordinate without latitude and longitude", "EA 01 00", false},
      {"empty client options", "DA 02 00", true},
      {"empty option group", "F2 02 00", true},
      {"tagged span in the list, empty", "BA 06 00", false},
      {"tagged span, empty", "D2 06 00", false},
      {"tagged span with its three fields", "D2 06 06 08 00 10 00 18 00", true},
      {"index query without its node type", "F2 06 00", false},
      {"coded text without its text", "82 07 00", false},
      {"string list pair, empty", "D2 07 00", true},
  };
  wire::ExpectCheckedParses<PlaceSearchOptions>(cases);
}

}  // namespace
