// Action data: kinds and extension kinds validated element by element, every
// payload kept whatever the kind says, unknown numbers in and out of the
// extension range, and group lists kept in order through merges.
#include "place_components/action_data.pb.h"

#include <gtest/gtest.h>

#include <string>

#include "wire_fixture.h"

namespace {

namespace pc = kvz::place_components;
using LinkType = pc::LinkTypeScope::LinkType;
using wire::ExpectAllKnown;
using wire::ExpectAllUnknown;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

// The fixture is empty because the typed tests need only TypeParam. Adding a message to the list
// below runs every ActionMessage test on it as well.
template <typename M>
class ActionMessage : public ::testing::Test {};
using ActionMessages =
    ::testing::Types<pc::ActionPayloadFourStrings, pc::ActionPayloadFiveStrings, pc::ActionPayloadWithKinds,
                     pc::ActionPayloadWithIcon, pc::PlaceAction, pc::PlaceActionGroup, pc::ActionDataComponentValue,
                     pc::ActionDataComponentFilter>;
// This must come after the type list and before the first TYPED_TEST, which relies on the suite
// being bound to its types.
TYPED_TEST_SUITE(ActionMessage, ActionMessages);

// A message type belongs in the list only if it declares neither field 1500 nor field 2000,
// because both must come back as unknown.
TYPED_TEST(ActionMessage, EmptyRoundTripsAndUndeclaredNumbersStayUnknown) {
  EXPECT_EQ(SerializeBytes(TypeParam()), "");
  wire::ExpectRoundTrip<TypeParam>("");
  // Field 1500 (inside the range 1000 to 1999 where the message has one) and
  // field 2000.
  ExpectAllUnknown<TypeParam>("E0 5D 01 80 7D 02");
}

TEST(PlaceActionWire, EveryPayloadIsKeptWhateverTheKind) {
  // Kind EXTENSION with a quick link payload (field 2) beside its own (4).
  const auto action = wire::ExpectRoundTrip<pc::PlaceAction>("08 03 12 02 0A 00 22 02 0A 00");
  // The payloads are independent fields, not alternatives: reading field 4 does not clear field 2,
  // and the kind does not filter them. Code that reads an action must therefore choose the payload
  // by its kind, not by presence alone.
  EXPECT_EQ(action.link_type(), pc::LinkTypeScope::LINK_TYPE_EXTENSION);
  EXPECT_TRUE(action.has_quick_link());
  EXPECT_TRUE(action.has_extension_link());
  EXPECT_FALSE(action.has_web_link());

  pc::PlaceAction copy;
  copy.CopyFrom(action);
  EXPECT_TRUE(copy.has_quick_link());
  EXPECT_TRUE(copy.has_extension_link());
}

// Kind 9 is refused, so the getter falls back to UNKNOWN and only has_link_type tells that apart
// from a stored 0. Field 6 arrives last but is known, so it is written first; the refused kind,
// 1500 and 7 follow in arrival order.
TEST(PlaceActionWire, UnknownKindAndNumbersComeBackAfterTheKnownFields) {
  const auto action = ParseHex<pc::PlaceAction>("08 09 E0 5D 01 38 01 30 02");
  EXPECT_FALSE(action.has_link_type());
  EXPECT_EQ(action.link_type(), pc::LinkTypeScope::LINK_TYPE_UNKNOWN);
  EXPECT_EQ(action.value_6(), 2u);
  EXPECT_EQ(ToHex(SerializeBytes(action)), "30 02 08 09 E0 5D 01 38 01");
  ExpectAllKnown<pc::PlaceAction>("08 04");
}

// A refused element moves to the unknown fields without disturbing its neighbours. Even when it
// came inside a packed run, it is kept as a separate varint with its own tag, so both input forms
// end in the same bytes, with 5 behind the valid elements.
TEST(ActionKindListsWire, InvalidElementsLeaveTheListAndValidOnesKeepTheirOrder) {
  struct Case {
    const char* what;
    const char* hex;
  };
  // Extension kinds accept 0 to 2: 1, 5, 2 keeps 1, 2.
  for (const Case& c : {Case{"one tag each", "18 01 18 05 18 02"}, Case{"packed", "1A 03 01 05 02"}}) {
    const auto kinds = ParseHex<pc::ActionPayloadWithKinds>(c.hex);
    ASSERT_EQ(kinds.extension_types_size(), 2) << c.what;
    EXPECT_EQ(kinds.extension_types(0), pc::EXTENSION_TYPE_RESERVATION) << c.what;
    EXPECT_EQ(kinds.extension_types(1), pc::EXTENSION_TYPE_QUEUING) << c.what;
    EXPECT_EQ(ToHex(SerializeBytes(kinds)), "18 01 18 02 18 05") << c.what;
  }
  // The filter's kinds accept 0 to 4.
  for (const Case& c : {Case{"one tag each", "08 04 08 05 08 00"}, Case{"packed", "0A 03 04 05 00"}}) {
    // Here 0 is a valid kind and must stay in the list: 4, 5, 0 keeps 4 and 0.
    const auto filter = ParseHex<pc::ActionDataComponentFilter>(c.hex);
    ASSERT_EQ(filter.values_1_size(), 2) << c.what;
    EXPECT_EQ(filter.values_1(0), pc::LinkTypeScope::LINK_TYPE_WEB_LINK) << c.what;
    EXPECT_EQ(filter.values_1(1), pc::LinkTypeScope::LINK_TYPE_UNKNOWN) << c.what;
    EXPECT_EQ(ToHex(SerializeBytes(filter)), "08 04 08 00 08 05") << c.what;
  }
}

// The target's groups a and b come first, then the source's three, the empty one included, which
// makes five.
TEST(ActionDataWire, MergingAppendsGroupsInOrder) {
  auto value = ParseHex<pc::ActionDataComponentValue>("1A 03 0A 01 61 1A 03 0A 01 62 12 01 78");
  value.MergeFrom(ParseHex<pc::ActionDataComponentValue>("1A 03 0A 01 63 1A 00 1A 04 12 02 08 01 12 01 79"));
  ASSERT_EQ(value.action_groups_size(), 5);
  const char* const texts[] = {"a", "b", "c", "", ""};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(value.action_groups(i).text_1(), texts[i]) << i;
  // Groups 3 and 4 both have an empty text_1, so only the action inside the last one proves that
  // their order was kept.
  EXPECT_EQ(value.action_groups(4).actions(0).link_type(), pc::LinkTypeScope::LINK_TYPE_QUICK_LINK);
  // Unlike the group list, text_2 is a single value, so the source's y replaces x.
  EXPECT_EQ(value.text_2(), "y");
}

}  // namespace
