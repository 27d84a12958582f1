// Wire behaviour of the text-only components: localized names, address
// components and tokenizer results.
#include "place_components/localized_names.pb.h"

#include <gtest/gtest.h>

#include <string>

#include "wire_fixture.h"

namespace {

namespace pc = kvz::place_components;
using wire::FromHex;
using wire::ToHex;

TEST(TextComponentsWire, EmptyValuesAreZeroBytes) {
  EXPECT_EQ(ToHex(wire::SerializeBytes(pc::LocalizedNamesComponentValue())), "");
  EXPECT_EQ(ToHex(wire::SerializeBytes(pc::AddressComponentsComponentValue())), "");
  EXPECT_EQ(ToHex(wire::SerializeBytes(pc::AddressComponentEntry())), "");
  EXPECT_EQ(ToHex(wire::SerializeBytes(pc::TokenizerResultComponentValue())), "");
  EXPECT_EQ(ToHex(wire::SerializeBytes(pc::TokenizerResultEntry())), "");
  EXPECT_EQ(ToHex(wire::SerializeBytes(pc::TokenizerStringPair())), "");
}

// Empty strings are real elements, and bytes that are not UTF-8 pass as they
// are, in every text field of the family.
TEST(TextComponentsWire, EmptyAndNonUtf8TextsKeepTheirPlace) {
  const auto address = wire::ExpectRoundTrip<pc::AddressComponentsComponentValue>(
      "0A 00 0A 02 FF FE 0A 00 12 04 0A 00 12 00 12 03 0A 01 C3");
  ASSERT_EQ(address.texts_1_size(), 3);
  EXPECT_EQ(address.texts_1(0), "");
  EXPECT_EQ(address.texts_1(1), FromHex("FF FE"));
  EXPECT_EQ(address.texts_1(2), "");
  ASSERT_EQ(address.address_entries_2_size(), 2);
  EXPECT_TRUE(address.address_entries_2(0).has_text_1());
  EXPECT_TRUE(address.address_entries_2(0).has_text_2());
  EXPECT_EQ(address.address_entries_2(1).text_1(), FromHex("C3"));
  EXPECT_FALSE(address.address_entries_2(1).has_text_2());

  const auto tokens = wire::ExpectRoundTrip<pc::TokenizerResultComponentValue>(
      "0A 01 80 0A 00 12 0C 0A 00 12 08 0A 02 E0 80 12 02 C0 AF");
  ASSERT_EQ(tokens.result_entries_size(), 1);
  ASSERT_EQ(tokens.result_entries(0).string_pairs_size(), 1);
  EXPECT_EQ(tokens.result_entries(0).string_pairs(0).text_2(), FromHex("C0 AF"));
}

TEST(AddressComponentsComponentValueWire, TheTwoEntryListsStayApart) {
  // Entries arrive interleaved: 2 "a", 3 "x", 2 "b", 3 "y".
  const auto value = wire::ParseHex<pc::AddressComponentsComponentValue>(
      "12 03 0A 01 61 1A 03 0A 01 78 12 03 0A 01 62 1A 03 0A 01 79");
  ASSERT_EQ(value.address_entries_2_size(), 2);
  ASSERT_EQ(value.address_entries_3_size(), 2);
  EXPECT_EQ(value.address_entries_2(0).text_1(), "a");
  EXPECT_EQ(value.address_entries_2(1).text_1(), "b");
  EXPECT_EQ(value.address_entries_3(0).text_1(), "x");
  EXPECT_EQ(value.address_entries_3(1).text_1(), "y");
  // Written back grouped by field, each list in its own order.
  EXPECT_EQ(ToHex(wire::SerializeBytes(value)),
            "12 03 0A 01 61 12 03 0A 01 62 1A 03 0A 01 78 1A 03 0A 01 79");
}

TEST(LocalizedNamesComponentValueWire, Field1000IsAnOrdinaryUnknownField) {
  // The value has no extension range, unlike its filter; the field read
  // first is still written after field 1.
  const auto names =
      wire::ParseHex<pc::LocalizedNamesComponentValue>("C0 3E 01 0A 03 1A 01 61");
  ASSERT_EQ(names.localized_names_size(), 1);
  EXPECT_EQ(names.localized_names(0).text(), "a");
  EXPECT_EQ(ToHex(wire::SerializeBytes(names)), "0A 03 1A 01 61 C0 3E 01");
}

}  // namespace
