// Every enumeration field of the later place component values and of the
// place card settings is closed: a value outside its set leaves the field
// unset and travels among the unknown fields, written back after the known
// ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "place_components/collections.pb.h"
#include "place_components/ev_charger.pb.h"
#include "place_components/guide_entry.pb.h"
#include "place_components/hiking.pb.h"
#include "place_components/linked_services.pb.h"
#include "place_components/module_configs.pb.h"
#include "place_components/place_card_config.pb.h"
#include "place_components/place_ribbon_config.pb.h"
#include "place_components/related_places.pb.h"
#include "place_components/template_place.pb.h"
#include "wire_fixture.h"

namespace {

namespace pc = kvz::place_components;
using wire::FromHex;
using wire::Reserialize;
using wire::ToHex;


struct EnumFieldRange {
  const char* field;
  wire::Reserializer reserialize;
  const char* tag;       // hex of the field's tag
  int64_t last_accepted;  // the set is 0 to last_accepted
};

const EnumFieldRange kEnumFields[] = {
    {"BusinessHoursComponentValue.operating_state",
     &Reserialize<pc::BusinessHoursComponentValue>, "30", 4},
    {"GuideEntry.kind_1", &Reserialize<pc::GuideEntry>, "08", 2},
    {"CollectionComponentValue.kind_18", &Reserialize<pc::CollectionComponentValue>,
     "90 01", 2},
    {"TemplatePlaceOptions.request_type", &Reserialize<pc::TemplatePlaceOptions>, "08", 1},
    {"TemplatePlaceOptions.data_type", &Reserialize<pc::TemplatePlaceOptions>, "10", 1},
    {"TemplatePlaceItem.item_type", &Reserialize<pc::TemplatePlaceItem>, "08", 6},
    {"EvPlug.connector_type", &Reserialize<pc::EvPlug>, "08", 10},
    {"EvPlugAvailability.plug_availability", &Reserialize<pc::EvPlugAvailability>, "18",
     2},
    {"PlaceRibbonItem.ribbon_item_type", &Reserialize<pc::PlaceRibbonItem>, "08", 11},
    {"PlaceInfosModuleConfiguration.attribution_type",
     &Reserialize<pc::PlaceInfosModuleConfiguration>, "18", 1},
    {"PlaceInfosOption.location_display_kind", &Reserialize<pc::PlaceInfosOption>, "08",
     3},
    {"PlaceInfosEntry.factoid_style", &Reserialize<pc::PlaceInfosEntry>, "10", 2},
    {"WebContentModuleConfiguration.web_module_type",
     &Reserialize<pc::WebContentModuleConfiguration>, "18", 0},
    {"TemplatePlaceModuleConfiguration.orientation",
     &Reserialize<pc::TemplatePlaceModuleConfiguration>, "20", 2},
    {"TemplatePlaceModuleConfiguration.layout_type",
     &Reserialize<pc::TemplatePlaceModuleConfiguration>, "28", 4},
    {"ModuleConfiguration.configuration_type", &Reserialize<pc::ModuleConfiguration>, "08",
     11},
    {"RelatedPlaceComponentValue.related_place_type",
     &Reserialize<pc::RelatedPlaceComponentValue>, "10", 4},
    {"ToolTipComponentValue.hike_suggestion_mode", &Reserialize<pc::ToolTipComponentValue>,
     "28", 1},
    {"ToolTipComponentValue.starting_location_kind",
     &Reserialize<pc::ToolTipComponentValue>, "30", 3},
    {"TrailHeadComponentValue.hiking_display_type",
     &Reserialize<pc::TrailHeadComponentValue>, "18", 1},
};

// Each input starts with field 99, unknown to every message here. A stored
// enumeration value is written before it (known fields come first); a refused
// one stays behind it, among the unknown fields in arrival order.
TEST(ComponentEnumFields, AcceptExactlyTheirSet) {
  const std::string unknown = "98 06 01";
  for (const EnumFieldRange& c : kEnumFields) {
    SCOPED_TRACE(c.field);
    const std::string tag = c.tag;
    for (int64_t accepted : {int64_t{0}, c.last_accepted}) {
      const std::string field = tag + " " + ToHex(wire::Varint(static_cast<uint64_t>(accepted)));
      EXPECT_EQ(ToHex(c.reserialize(FromHex(unknown + " " + field))), field + " " + unknown)
          << "value " << accepted;
    }
    for (int64_t refused : {c.last_accepted + 1, int64_t{-1}, int64_t{INT32_MIN}}) {
      const std::string input =
          unknown + " " + tag + " " + ToHex(wire::Varint(static_cast<uint64_t>(refused)));
      EXPECT_EQ(ToHex(c.reserialize(FromHex(input))), ToHex(FromHex(input)))
          << "value " << refused;
    }
  }
}

// A refused value does not overwrite a value stored earlier in the same
// message: the field keeps the earlier value, and the refused one follows it
// as an unknown field.
TEST(ComponentEnumFields, RefusedValueKeepsTheEarlierOne) {
  const auto item = wire::ParseHex<pc::TemplatePlaceItem>("08 03 08 07");
  ASSERT_TRUE(item.has_item_type());
  EXPECT_EQ(item.item_type(), pc::ITEM_TYPE_FACTOID);
  EXPECT_EQ(ToHex(wire::SerializeBytes(item)), "08 03 08 07");

  const auto type = wire::ParseHex<pc::ModuleConfiguration>("08 0C");
  EXPECT_FALSE(type.has_configuration_type());
  EXPECT_EQ(type.configuration_type(), pc::MODULE_CONFIGURATION_TYPE_UNKNOWN);
}

}  // namespace
