// Wire behaviour of the small shared records: the named number with its two
// required fields and the pair of string lists.
#include "search/small_records.pb.h"

#include <gtest/gtest.h>

#include <string>

#include "wire_fixture.h"

namespace {

using kvz::search::StringDoubleEntry;
using kvz::search::StringListPair;
using wire::ToHex;

TEST(StringDoubleEntryWire, BothFieldsRequiredAndWrittenWhenSet) {
  StringDoubleEntry entry;
  entry.set_key("abc");
  entry.set_value(1.5);
  EXPECT_EQ(ToHex(wire::SerializeBytes(entry)), "0A 03 61 62 63 11 00 00 00 00 00 00 F8 3F");

  StringDoubleEntry no_key;
  no_key.set_value(0.0);
  EXPECT_FALSE(no_key.IsInitialized());
  EXPECT_EQ(ToHex(wire::SerializeBytes(no_key)), "11 00 00 00 00 00 00 00 00");

  no_key.set_key("");
  EXPECT_TRUE(no_key.IsInitialized());
  EXPECT_EQ(ToHex(wire::SerializeBytes(no_key)), "0A 00 11 00 00 00 00 00 00 00 00");
}

TEST(StringListPairWire, ListsStayApartAndInOrder) {
  // "a" to list 1, "b" to list 2, "c" to list 1.
  const StringListPair pair = wire::ParseHex<StringListPair>("0A 01 61 12 01 62 0A 01 63");
  ASSERT_EQ(pair.strings_1_size(), 2);
  EXPECT_EQ(pair.strings_1(1), "c");
  EXPECT_EQ(ToHex(wire::SerializeBytes(pair)), "0A 01 61 0A 01 63 12 01 62");
}

}  // namespace
