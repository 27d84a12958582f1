// Wire behaviour of the place card configuration: the module list, the
// settings hub, the ribbon and place infos settings and the other module
// settings.
#include "place_components/place_card_config.pb.h"

#include <gtest/gtest.h>

#include <string>

#include "place_components/module_configs.pb.h"
#include "place_components/place_ribbon_config.pb.h"
#include "place_components/related_places.pb.h"
#include "wire_fixture.h"

namespace {

namespace pc = kvz::place_components;
using wire::Reserialize;
using wire::ToHex;

std::string ReserializeHex(wire::Reserializer reserialize, const char* hex) {
  return ToHex(reserialize(wire::FromHex(hex)));
}

// Number lists are written one tag per element; packed runs, alone or mixed
// with single elements, are read into the same list in order.
TEST(PlaceCardNumberLists, PackedInputIsWrittenBackUnpacked) {
  struct Case {
    const char* list;
    wire::Reserializer reserialize;
    const char* input;
    const char* expected;
  };
  const Case kCases[] = {
      {"PlaceRibbonItemList.numbers_1", &Reserialize<pc::PlaceRibbonItemList>,
       "0A 04 01 96 01 00", "08 01 08 96 01 08 00"},
      {"PlaceRibbonItemLabeledList.numbers_1", &Reserialize<pc::PlaceRibbonItemLabeledList>,
       "08 07 0A 02 01 02 08 09", "08 07 08 01 08 02 08 09"},
      {"BusinessInfosModuleConfiguration.numbers_1",
       &Reserialize<pc::BusinessInfosModuleConfiguration>, "0A 05 FF FF FF FF 0F",
       "08 FF FF FF FF 0F"},
      {"RelatedPlaceComponentValue.numbers_3", &Reserialize<pc::RelatedPlaceComponentValue>,
       "1A 03 03 02 01 18 00", "18 03 18 02 18 01 18 00"},
      {"BusinessInfosModuleConfiguration.numbers_1 (empty run)",
       &Reserialize<pc::BusinessInfosModuleConfiguration>, "0A 00", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(ReserializeHex(c.reserialize, c.input), ToHex(wire::FromHex(c.expected)));
  }
}

template <typename Settings>
class DefaultOneTest : public ::testing::Test {};
using SettingsWithDefaultOne =
    ::testing::Types<pc::RelatedPlaceModuleConfiguration, pc::TemplatePlaceModuleConfiguration>;
TYPED_TEST_SUITE(DefaultOneTest, SettingsWithDefaultOne);

// number_3 reads 1 while absent; presence, not the value, decides whether it
// is written.
TYPED_TEST(DefaultOneTest, Number3DefaultsToOneAndKeepsPresence) {
  TypeParam settings;
  EXPECT_FALSE(settings.has_number_3());
  EXPECT_EQ(settings.number_3(), 1);
  EXPECT_EQ(ToHex(wire::SerializeBytes(settings)), "");

  settings.set_number_3(1);
  EXPECT_EQ(ToHex(wire::SerializeBytes(settings)), "18 01");
  settings.set_number_3(0);
  EXPECT_EQ(ToHex(wire::SerializeBytes(settings)), "18 00");

  settings.set_number_1(-1);
  EXPECT_EQ(ToHex(wire::SerializeBytes(settings)), "08 FF FF FF FF FF FF FF FF FF 01 18 00");

  settings.Clear();
  EXPECT_FALSE(settings.has_number_3());
  EXPECT_EQ(settings.number_3(), 1);
  EXPECT_EQ(ToHex(wire::SerializeBytes(settings)), "");

  settings.set_number_3(0);
  settings.clear_number_3();
  EXPECT_EQ(settings.number_3(), 1);

  // Read from the wire: an explicit 0 is kept as 0.
  const auto read = wire::ParseHex<TypeParam>("18 00");
  EXPECT_TRUE(read.has_number_3());
  EXPECT_EQ(read.number_3(), 0);
}

TEST(HikingAssociationModuleConfigurationWire, DefaultTemplateIsAnEmptyBody) {
  pc::HikingAssociationModuleConfiguration hiking;
  hiking.mutable_template_place();
  EXPECT_EQ(hiking.template_place().number_3(), 1);
  EXPECT_EQ(ToHex(wire::SerializeBytes(hiking)), "0A 00");
}

TEST(PlaceRibbonWire, ItemPartsAreIndependentOfTheItemType) {
  // An hours item (type 1) with an option, a list and a labeled list.
  const auto item = wire::ExpectRoundTrip<pc::PlaceRibbonItem>(
      "08 01 12 02 10 05 1A 02 08 03 22 06 08 02 12 02 1A 00");
  EXPECT_EQ(item.ribbon_item_type(), pc::RIBBON_ITEM_TYPE_HOURS);
  EXPECT_EQ(item.option().number_2(), 5u);
  ASSERT_EQ(item.list().numbers_1_size(), 1);
  ASSERT_EQ(item.labeled_list().numbers_1_size(), 1);
  EXPECT_TRUE(item.labeled_list().localized_string().has_text());

  // Settings without a field 1 keep an arriving field 1 as unknown, after
  // field 2.
  EXPECT_EQ(ReserializeHex(&Reserialize<pc::PlaceRibbonItemOption>, "08 09 10 02"), "10 02 08 09");
  const auto entries = wire::ParseHex<pc::PlaceInfosEntryList>("0A 00 12 02 08 04");
  ASSERT_EQ(entries.entries_size(), 1);
  EXPECT_EQ(entries.entries(0).number_1(), 4u);
  EXPECT_EQ(ToHex(wire::SerializeBytes(entries)), "12 02 08 04 0A 00");
}

TEST(ModuleConfigurationValueWire, EveryPresentSettingIsKept) {
  // Type 2 (actions) with both the actions and the web content settings.
  const auto module =
      wire::ExpectRoundTrip<pc::ModuleConfiguration>("08 02 12 04 12 00 22 00");
  EXPECT_TRUE(module.value().has_actions());
  EXPECT_TRUE(module.value().has_web_content());

  // Two modules of the same type stay two, in their order.
  const auto config = wire::ExpectRoundTrip<pc::PlacecardConfiguration>(
      "0A 06 08 05 12 02 2A 00 0A 08 08 05 12 04 2A 02 08 07");
  ASSERT_EQ(config.module_configurations_size(), 2);
  EXPECT_FALSE(config.module_configurations(0).value().template_place().has_number_1());
  EXPECT_EQ(config.module_configurations(1).value().template_place().number_1(), 7);

  pc::PlacecardConfiguration empty;
  EXPECT_EQ(ToHex(wire::SerializeBytes(empty)), "");
  empty.mutable_placecard_layout();
  EXPECT_EQ(ToHex(wire::SerializeBytes(empty)), "12 00");
}

TEST(ModuleConfigurationValueWire, MergeGoesFieldByFieldThroughTheHub) {
  // Target: type 1, ribbon with one item of type 1, web content "a".
  auto target = wire::ParseHex<pc::ModuleConfiguration>(
      "08 01 12 0B 0A 04 0A 02 08 01 22 03 0A 01 61");
  // Source: type 4, ribbon with one item of type 2, empty actions.
  const auto source =
      wire::ParseHex<pc::ModuleConfiguration>("08 04 12 08 0A 04 0A 02 08 02 12 00");
  target.MergeFrom(source);
  EXPECT_EQ(target.configuration_type(), pc::MODULE_CONFIGURATION_TYPE_WEB_CONTENT);
  EXPECT_EQ(ToHex(wire::SerializeBytes(target)),
            "08 04 12 11 0A 08 0A 02 08 01 0A 02 08 02 12 00 22 03 0A 01 61");

  // A source without a type leaves the target's type alone.
  target.MergeFrom(wire::ParseHex<pc::ModuleConfiguration>("12 00"));
  EXPECT_EQ(target.configuration_type(), pc::MODULE_CONFIGURATION_TYPE_WEB_CONTENT);
}

TEST(ActionBarModuleConfigurationWire, SingleButtonMergesListAppends) {
  auto bar = wire::ParseHex<pc::ActionBarModuleConfiguration>("0A 02 08 03 12 02 08 04");
  bar.MergeFrom(
      wire::ParseHex<pc::ActionBarModuleConfiguration>("0A 03 98 06 01 12 02 08 06"));
  ASSERT_EQ(bar.buttons_size(), 2);
  EXPECT_EQ(ToHex(wire::SerializeBytes(bar)),
            "0A 05 08 03 98 06 01 12 02 08 04 12 02 08 06");
}

}  // namespace
