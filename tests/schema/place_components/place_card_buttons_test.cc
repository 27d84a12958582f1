// Place card buttons and layout: enumeration fields validated by range or,
// for the module type, by its value set with the gap at 13; the button cycle
// to the parser's nesting limit; and lists kept in order through merges.
#include "place_components/place_card_buttons.pb.h"

#include <gtest/gtest.h>

#include <string>

#include "wire_fixture.h"

namespace {

namespace pc = kvz::place_components;
using wire::ExpectAllKnown;
using wire::ExpectAllUnknown;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

constexpr int kParserNestingLimit = 100;

TEST(PlaceCardEnumerations, EachFieldAcceptsExactlyItsValues) {
  for (const char* hex : {"08 00", "08 0C", "08 0E", "08 2F"}) ExpectAllKnown<pc::LayoutModule>(hex);
  for (const char* hex : {"08 0D", "08 30", "08 FF FF FF FF FF FF FF FF FF 01"}) {
    ExpectAllUnknown<pc::LayoutModule>(hex);
  }
  ExpectAllKnown<pc::PlacecardButton>("08 11");
  ExpectAllUnknown<pc::PlacecardButton>("08 12");
  ExpectAllKnown<pc::PlacecardButtonGroup>("08 01");
  ExpectAllUnknown<pc::PlacecardButtonGroup>("08 02");
  ExpectAllKnown<pc::PlacecardLayoutSection>("18 02 28 01");
  for (const char* hex : {"18 03", "28 02"}) ExpectAllUnknown<pc::PlacecardLayoutSection>(hex);

  // Module type 13 lies inside 0 to 47 but is no value: absent, and written
  // back after the known fields.
  const auto module = ParseHex<pc::LayoutModule>("08 0D 20 01");
  EXPECT_FALSE(module.has_module_type());
  EXPECT_EQ(module.module_type(), pc::MODULE_TYPE_UNKNOWN);
  EXPECT_EQ(ToHex(SerializeBytes(module)), "20 01 08 0D");
}

// A directions button whose group (of kind GROUP) holds a call button and a
// group button; that one's group holds a share button.
constexpr char kNestedButtons[] =
    "08 09 1A 14 08 01 1A 10 1A 02 08 04 1A 0A 08 08 1A 06 1A 04 1A 02 08 03";

TEST(PlacecardButtonWire, NestedGroupsRoundTripWithTheirStructure) {
  const auto button = wire::ExpectRoundTrip<pc::PlacecardButton>(kNestedButtons);
  EXPECT_EQ(button.button_type(), pc::BUTTON_TYPE_DIRECTIONS);
  const auto& inner = button.group().content().buttons();
  ASSERT_EQ(inner.size(), 2);
  EXPECT_EQ(inner[0].button_type(), pc::BUTTON_TYPE_CALL);
  EXPECT_FALSE(inner[0].has_group());
  ASSERT_EQ(inner[1].group().content().buttons_size(), 1);
  EXPECT_EQ(inner[1].group().content().buttons(0).button_type(), pc::BUTTON_TYPE_SHARE);

  // Merging a button into itself merges the groups and their contents and
  // appends the inner buttons.
  pc::PlacecardButton merged = button;
  merged.MergeFrom(button);
  EXPECT_EQ(merged.group().group_button_type(), pc::GROUP_BUTTON_TYPE_GROUP);
  ASSERT_EQ(merged.group().content().buttons_size(), 4);
  EXPECT_EQ(merged.group().content().buttons(3).group().content().buttons_size(), 1);
}

// A button with `levels` messages below it, linked through field 3 at every
// level: button > group > content > button > ...
std::string ButtonChain(int levels) {
  std::string bytes;
  for (int i = 0; i < levels; ++i) bytes = wire::Nested(3, bytes);
  return bytes;
}

TEST(PlacecardButtonWire, ParsesToTheNestingLimitAndFailsOnePast) {
  const std::string at_limit = ButtonChain(kParserNestingLimit);
  pc::PlacecardButton deep;
  ASSERT_TRUE(deep.ParsePartialFromString(at_limit));
  EXPECT_EQ(SerializeBytes(deep), at_limit);
  // 100 levels: 33 group/content/button rounds, then one more group.
  const pc::PlacecardButton* button = &deep;
  for (int round = 0; round < 33; ++round) {
    ASSERT_EQ(button->group().content().buttons_size(), 1) << round;
    button = &button->group().content().buttons(0);
  }
  EXPECT_TRUE(button->has_group());
  EXPECT_FALSE(button->group().has_content());

  pc::PlacecardButton too_deep;
  EXPECT_FALSE(too_deep.ParsePartialFromString(ButtonChain(kParserNestingLimit + 1)));
}

TEST(PlacecardLayoutWire, SectionsAndModulesKeepTheirOrder) {
  EXPECT_EQ(SerializeBytes(pc::PlacecardLayoutComponentValue()), "");
  // Fields 1999 (in the range, no extension declared) and 2000.
  ExpectAllUnknown<pc::PlacecardLayoutComponentValue>("F8 7C 01 82 7D 01 78");

  // One section for the second platform with modules TITLE and ACTION_BAR
  // and a module text; merged with two sections of one string each.
  auto layout = wire::ExpectRoundTrip<pc::PlacecardLayoutComponentValue>(
      "0A 0E 18 01 22 02 08 01 22 06 08 2F 12 02 0A 00");
  layout.MergeFrom(ParseHex<pc::PlacecardLayoutComponentValue>("0A 03 0A 01 61 0A 03 0A 01 62"));
  ASSERT_EQ(layout.sections_size(), 3);
  EXPECT_EQ(layout.sections(0).platform_type(), pc::PLATFORM_TYPE_FENQUAR);
  EXPECT_EQ(layout.sections(0).modules(1).module_type(), pc::MODULE_TYPE_ACTION_BAR);
  EXPECT_TRUE(layout.sections(0).modules(1).module_text().has_text_1());
  EXPECT_EQ(layout.sections(1).texts_1(0), "a");
  EXPECT_EQ(layout.sections(2).texts_1(0), "b");
}

}  // namespace
