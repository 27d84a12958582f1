// Direction intents, their items and EV connector records on the wire:
// closed enumerations at both ends of their ranges, the encodings of every
// field, and items that stay independent through merges.
#include <gtest/gtest.h>

#include <string>

#include "place_data/direction_intent_ev.pb.h"
#include "wire_fixture.h"

namespace {

namespace pd = kvz::place_data;
using wire::KeptCase;
using wire::ParseHex;
using wire::Present;
using wire::Reserialize;
using wire::SerializeBytes;
using wire::ToHex;

// Rows come in pairs, the last accepted value and the one after it, so a range that grows or
// shrinks breaks one of the two. The rejected rows put a known field after the rejected one: with
// a single field in the input, a value moved to the end would look the same as one left in place.
// The -1 row needs ten bytes because a negative enumeration value is sign-extended to 64 bits
// before it is written as a varint.
TEST(DirectionIntentWire, EnumerationFieldsAcceptExactlyTheirRanges) {
  using DI = pd::DirectionIntent;
  using Item = pd::DirectionIntentItem;
  using Ev = pd::EvConnectorSpec;
  // A rejected value moves, with its tag, behind the known fields.
  const KeptCase cases[] = {
      {"intent 3: 6 is the last value", Present<DI>(&DI::has_value_3), &Reserialize<DI>, "18 06", true, "18 06"},
      {"intent 3: 7", Present<DI>(&DI::has_value_3), &Reserialize<DI>, "18 07 0A 00", false, "0A 00 18 07"},
      {"intent 3: -1", Present<DI>(&DI::has_value_3), &Reserialize<DI>,
       "18 FF FF FF FF FF FF FF FF FF 01 12 00", false, "12 00 18 FF FF FF FF FF FF FF FF FF 01"},
      {"item 2: 6", Present<Item>(&Item::has_value_2), &Reserialize<Item>, "10 06", true, "10 06"},
      {"item 2: 7", Present<Item>(&Item::has_value_2), &Reserialize<Item>, "10 07 18 01", false, "18 01 10 07"},
      {"connector 1: 8", Present<Ev>(&Ev::has_connector_type), &Reserialize<Ev>, "08 08", true, "08 08"},
      {"connector 1: 9", Present<Ev>(&Ev::has_connector_type), &Reserialize<Ev>, "08 09 18 02", false, "18 02 08 09"},
      {"connector 2: 3", Present<Ev>(&Ev::has_value_2), &Reserialize<Ev>, "10 03", true, "10 03"},
      {"connector 2: 4", Present<Ev>(&Ev::has_value_2), &Reserialize<Ev>, "10 04 18 02", false, "18 02 10 04"},
      {"connector 4: 10", Present<Ev>(&Ev::has_value_4), &Reserialize<Ev>, "20 0A", true, "20 0A"},
      {"connector 4: 11", Present<Ev>(&Ev::has_value_4), &Reserialize<Ev>, "20 0B 28 01", false, "28 01 20 0B"},
      {"connector 5: 3", Present<Ev>(&Ev::has_value_5), &Reserialize<Ev>, "28 03", true, "28 03"},
      {"connector 5: 4", Present<Ev>(&Ev::has_value_5), &Reserialize<Ev>, "28 04 20 01", false, "20 01 28 04"},
  };
  wire::ExpectKept(cases);
}

TEST(DirectionIntentWire, RejectedValueLeavesAnEarlierValueInPlace) {
  // For a repeated occurrence of a singular field the last one normally wins. Here the second
  // occurrence is 9, one past the range, so it goes to the unknown fields and the stored 3
  // survives. Writing gives 08 03 from the field and then 08 09 from the unknown bytes, which
  // happens to equal the input.
  const pd::EvConnectorSpec connector = ParseHex<pd::EvConnectorSpec>("08 03 08 09");
  EXPECT_EQ(connector.connector_type(), 3);
  EXPECT_EQ(ToHex(connector.unknown_fields()), "08 09");
  EXPECT_EQ(ToHex(SerializeBytes(connector)), "08 03 08 09");

  // With no earlier value to keep, the rejected 7 leaves the field absent, and the getter gives
  // the default 0 rather than 7.
  const pd::DirectionIntent absent = ParseHex<pd::DirectionIntent>("18 07");
  EXPECT_FALSE(absent.has_value_3());
  EXPECT_EQ(absent.value_3(), 0);
}

TEST(DirectionIntentWire, FieldsAreWrittenInNumberOrderWithTheirEncodings) {
  // The setters run from the highest field to the lowest, so the ascending tags 0A, 10, 18 in the
  // output can come only from the writer's ordering and not from the order of the calls.
  pd::DirectionIntentItem item;
  item.set_value_3(4294967295u);
  item.set_value_2(kvz::geo_types::RESOLVED_ITEM_TYPE_SCHOOL);
  item.set_text_1("");
  // An empty but present text is written; the maximal uint32 takes five bytes.
  EXPECT_EQ(ToHex(SerializeBytes(item)), "0A 00 10 06 18 FF FF FF FF 0F");
  const auto parsed = ParseHex<pd::DirectionIntentItem>("0A 00 10 06 18 FF FF FF FF 0F");
  EXPECT_TRUE(parsed.has_text_1());
  EXPECT_EQ(parsed.value_3(), 4294967295u);

  // Again set from field 5 down to field 1. The bytes also pin the numbers behind the constants:
  // CONNECTOR_TYPE_MENNEKES is 8, LEVEL_ONE 1, CONNECTOR_TYPE_NACS_DC 10 (0A) and LEVEL_THREE 3.
  pd::EvConnectorSpec connector;
  connector.set_value_5(kvz::place_components::LEVEL_THREE);
  connector.set_value_4(kvz::search_shared::CONNECTOR_TYPE_NACS_DC);
  connector.set_value_3(4294967295u);
  connector.set_value_2(kvz::place_components::LEVEL_ONE);
  connector.set_connector_type(kvz::place_components::CONNECTOR_TYPE_MENNEKES);
  EXPECT_EQ(ToHex(SerializeBytes(connector)), "08 08 10 01 18 FF FF FF FF 0F 20 0A 28 03");

  // The first item holds the text "a" in three bytes, the second holds 1 in its field 2, and field
  // 3 of the intent itself is 2.
  const std::string intent = "0A 03 0A 01 61 12 02 10 01 18 02";
  EXPECT_EQ(ToHex(SerializeBytes(wire::ExpectRoundTrip<pd::DirectionIntent>(intent))), intent);
}

TEST(DirectionIntentWire, EmptyMessagesAreZeroBytesAndReadTheirDefaults) {
  EXPECT_EQ(SerializeBytes(pd::DirectionIntent()), "");
  EXPECT_EQ(SerializeBytes(pd::DirectionIntentItem()), "");
  EXPECT_EQ(SerializeBytes(pd::EvConnectorSpec()), "");

  const auto intent = ParseHex<pd::DirectionIntent>("");
  EXPECT_FALSE(intent.has_item_1() || intent.has_item_2() || intent.has_value_3());
  // Reading through an absent item is allowed: the getter returns the default item, whose text is
  // empty, and does not make the item present.
  EXPECT_EQ(intent.item_1().text_1(), "");
  EXPECT_EQ(intent.value_3(), 0);
  const auto connector = ParseHex<pd::EvConnectorSpec>("");
  EXPECT_EQ(connector.connector_type(), 0);
  EXPECT_EQ(connector.value_3(), 0u);
}

TEST(DirectionIntentWire, ItemsStayIndependentThroughMerges) {
  // Only the second item, with an unknown field 9 of its own.
  pd::DirectionIntent source = ParseHex<pd::DirectionIntent>("12 05 0A 01 62 48 01");
  EXPECT_EQ(ToHex(SerializeBytes(source)), "12 05 0A 01 62 48 01");

  pd::DirectionIntent target;
  target.MergeFrom(source);
  EXPECT_FALSE(target.has_item_1());
  ASSERT_TRUE(target.has_item_2());
  // Changing the source after the merge shows that the target owns a copy of the item. If the two
  // shared it, the "b" (62) expected below would read "changed".
  source.mutable_item_2()->set_text_1("changed");
  EXPECT_EQ(ToHex(SerializeBytes(target)), "12 05 0A 01 62 48 01");

  // Into a present item the merge goes field by field: the text is replaced,
  // the item's number kept; the source's rejected value 7 of field 3 follows
  // as an unknown field.
  pd::DirectionIntent present = ParseHex<pd::DirectionIntent>("12 05 0A 01 61 18 05");
  present.MergeFrom(ParseHex<pd::DirectionIntent>("12 05 0A 01 62 10 02 18 07"));
  EXPECT_FALSE(present.has_value_3());
  // The item's length grows from 5 to 7: three bytes of replaced text, two for field 2 from the
  // source and two for the kept field 3. The trailing 18 07 belongs to the intent, not to the
  // item.
  EXPECT_EQ(ToHex(SerializeBytes(present)), "12 07 0A 01 62 10 02 18 05 18 07");
}

}  // namespace
