// Validity, name lookup and name parse of the place component enumerations:
// sets with gaps accept exactly their listed numbers, sets that do not start
// at 0 reject 0, and names are spelled exactly as sent (odd spellings and
// suffixes included), also for enumerations declared inside a scope message.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "place_components/component_family_enums.pb.h"
#include "place_components/component_types.pb.h"
#include "place_components/place_card_and_shared_enums.pb.h"
#include "place_components/place_types.pb.h"
#include "place_components/transit_enums.pb.h"

namespace {

namespace pc = kvz::place_components;

// Lets enumerations of different C++ types share one table by putting the generated functions
// behind plain int and string signatures. ENUM_OPS fills the members by position, so their order
// here must match the order of its lambdas.
struct EnumOps {
  std::function<bool(int)> is_valid;
  std::function<std::string(int)> name_of;
  // The int is both input and output: the macro starts the typed value from *out and stores it
  // back whether or not the parse succeeded. A caller can therefore tell an untouched value from a
  // written one by its choice of start number.
  std::function<bool(const std::string&, int*)> parse;
};

// Enum is the generated C++ enum type; for an enumeration inside a scope
// message that is Scope_Enum at namespace scope.
#define ENUM_OPS(Enum)                                         \
  EnumOps {                                                    \
    [](int v) { return pc::Enum##_IsValid(v); },               \
        [](int v) { return std::string(pc::Enum##_Name(v)); }, \
        [](const std::string& text, int* out) {                \
          pc::Enum value = static_cast<pc::Enum>(*out);        \
          const bool ok = pc::Enum##_Parse(text, &value);      \
          *out = value;                                        \
          return ok;                                           \
        }                                                      \
  }

// The numbers first to last without the gaps.
std::set<int> Range(int first, int last, std::set<int> gaps = {}) {
  // Both ends are included: Range(0, 12, {2, 8}) walks 13 numbers and returns 11, and Range(0, 0)
  // returns just 0. If first is greater than last the result is empty, which the sweep over kSets
  // cannot take.
  std::set<int> out;
  for (int v = first; v <= last; ++v) {
    // A gap outside first to last has no effect.
    if (gaps.count(v) == 0) out.insert(v);
  }
  return out;
}

struct AcceptedSet {
  const char* what;
  EnumOps ops;
  // Must not be empty, and its order matters: the test reads the lowest number from begin() and
  // the highest from rbegin().
  std::set<int> values;
};

TEST(PlaceComponentEnums, EachEnumerationAcceptsExactlyItsSet) {
  // A number added to or dropped from one of these enumerations needs the same change in its row.
  // PlaceType has too many gaps for a handy range, so its numbers are listed one by one.
  const AcceptedSet kSets[] = {
      {"ComponentType", ENUM_OPS(ComponentType), Range(0, 114, {17, 18, 19, 35, 75, 80})},
      {"PlaceType", ENUM_OPS(PlaceType), {0,  1,  2,  4,  16, 35, 43, 44, 45, 46, 47,
                                          48, 49, 50, 51, 54, 55, 57, 61, 63, 64, 65}},
      {"SpatialLookupCategory", ENUM_OPS(SpatialLookupCategory), Range(0, 22)},
      {"SpatialPlaceLookupCategory", ENUM_OPS(SpatialPlaceLookupCategory), Range(0, 23)},
      {"SpatialEventLookupCategory", ENUM_OPS(SpatialEventLookupCategory), Range(0, 13)},
      {"Relationship", ENUM_OPS(Relationship), Range(1, 3)},
      {"HoursWeekday", ENUM_OPS(HoursWeekday), Range(0, 7)},
      {"TemplatePlaceItemType", ENUM_OPS(TemplatePlaceItemType), Range(0, 6)},
      {"EvChargerConnectorType", ENUM_OPS(EvChargerConnectorType), Range(0, 8)},
      {"PlugAvailability", ENUM_OPS(PlugAvailability), Range(0, 2)},
      {"PlacecardModuleType", ENUM_OPS(PlacecardModuleType), Range(0, 47, {13})},
      {"WebModuleType", ENUM_OPS(WebModuleType), Range(0, 0)},
      {"AmenityType", ENUM_OPS(AmenityTypeScope_AmenityType), Range(0, 62)},
      {"ButtonType", ENUM_OPS(ButtonType), Range(0, 17)},
      {"ModuleConfigurationType", ENUM_OPS(ModuleConfigurationType), Range(0, 11)},
      {"RibbonItemType", ENUM_OPS(RibbonItemType), Range(0, 11)},
      {"ShowcaseActionType", ENUM_OPS(ShowcaseActionType), Range(0, 11)},
      {"TransitArtworkUse", ENUM_OPS(TransitArtworkUse), Range(0, 12, {2, 8})},
      {"TransitArtworkType", ENUM_OPS(TransitArtworkType), Range(0, 2)},
      {"TransitStructureType", ENUM_OPS(TransitStructureTypeScope_TransitStructureType),
       Range(-1, 4)},
      {"TransitIncidentIcon", ENUM_OPS(TransitIncidentIcon), Range(0, 1)},
  };
  for (const AcceptedSet& s : kSets) {
    // The sweep goes three numbers past each end, so it meets the gaps and the nearest numbers
    // outside. Relationship, with 1 to 3, is tried from -2 to 6 and must refuse 0;
    // TransitStructureType, with -1 to 4, is tried from -4 to 7 and must accept -1. Numbers
    // farther out are not tried.
    for (int v = *s.values.begin() - 3; v <= *s.values.rbegin() + 3; ++v) {
      const bool expected = s.values.count(v) == 1;
      EXPECT_EQ(s.ops.is_valid(v), expected) << s.what << " " << v;
      // A number outside the set has no name.
      if (!expected) {
        // Names of accepted numbers are not looked up here; the next test samples them.
        EXPECT_EQ(s.ops.name_of(v), "") << s.what << " " << v;
      }
    }
  }
}

struct NameCase {
  const char* what;
  EnumOps ops;
  int value;
  const char* name;
};

TEST(PlaceComponentEnums, NamesAreSpelledAsSentBothWays) {
  // Some names occur twice, such as ADDRESS for PlaceType 57 and PlaceResultKind 3. Protobuf puts
  // value names in the scope that encloses the enumeration, so two enumerations of one package can
  // share a name only if a scope message holds at least one of them.
  const NameCase kNames[] = {
      {"ComponentType", ENUM_OPS(ComponentType), 13, "COMPONENT_TYPE_ZUNDREL"},
      {"ComponentType", ENUM_OPS(ComponentType), 77, "COMPONENT_TYPE_ISO_3166_CODE"},
      {"ComponentType", ENUM_OPS(ComponentType), 114, "COMPONENT_TYPE_PLACE_EMBEDDING"},
      {"PlaceType", ENUM_OPS(PlaceType), 0, "UNKNOWN_PLACE_TYPE"},
      {"PlaceType", ENUM_OPS(PlaceType), 57, "ADDRESS"},
      {"SpatialPlaceLookupCategory", ENUM_OPS(SpatialPlaceLookupCategory), 23,
       "SPATIAL_PLACE_LOOKUP_CATEGORY_AMUSEMENTPARK_RIDE"},
      {"SpatialEventLookupCategory", ENUM_OPS(SpatialEventLookupCategory), 13,
       "SPATIAL_EVENT_LOOKUP_CATEGORY_ORVANEEVENT"},
      {"LocalizedTransitType", ENUM_OPS(LocalizedTransitTypeScope_LocalizedTransitType), 4,
       "LINE_LOCALIZED_TRANSIT_TYPE"},
      {"PlaceResultKind", ENUM_OPS(PlaceResultKindScope_PlaceResultKind), 3, "ADDRESS"},
      {"StartingLocationKind", ENUM_OPS(StartingLocationKindScope_StartingLocationKind), 3, "AOI"},
      {"QuickLinkKind", ENUM_OPS(QuickLinkKindScope_QuickLinkKind), 1, "LINK_TYPE_QUICK_LINK"},
      {"LinkType", ENUM_OPS(LinkTypeScope_LinkType), 1, "LINK_TYPE_QUICK_LINK"},
      {"ImageOrientation", ENUM_OPS(ImageOrientationScope_ImageOrientation), 0,
       "IMAGE_TYPE_UNKNOWN"},
      {"AvatarImageType", ENUM_OPS(AvatarImageTypeScope_AvatarImageType), 3,
       "IMAGE_TYPE_DOVRIN_WIDE"},
      {"HikingDisplayColor", ENUM_OPS(HikingDisplayColorScope_HikingDisplayColor), 0, "DEFAULT"},
      {"HikeSuggestionMode", ENUM_OPS(HikeSuggestionModeScope_HikeSuggestionMode), 0, "DEFAULT"},
      {"ButtonType", ENUM_OPS(ButtonType), 10, "BUTTON_TYPE_ZUNDREL"},
      {"AmenityType", ENUM_OPS(AmenityTypeScope_AmenityType), 62,
       "ORVANE_AUTHORIZED_DROPOFF_LOCATION"},
      {"TransitStructureType", ENUM_OPS(TransitStructureTypeScope_TransitStructureType), -1,
       "TRANSIT_STRUCTURE_TYPE_UNKOWN"},
      {"TransitStructureType", ENUM_OPS(TransitStructureTypeScope_TransitStructureType), 2,
       "BUILDING"},
      {"TransitArtworkUse", ENUM_OPS(TransitArtworkUse), 10, "ARTWORK_USE_HALL"},
  };
  for (const NameCase& c : kNames) {
    EXPECT_EQ(c.ops.name_of(c.value), c.name) << c.what;
    // No row has the value 1000, so a parse that returned true without storing its result would be
    // caught. Starting from 0 would hide that for the rows whose value is 0, such as
    // UNKNOWN_PLACE_TYPE.
    int parsed = 1000;
    EXPECT_TRUE(c.ops.parse(c.name, &parsed)) << c.what << " " << c.name;
    EXPECT_EQ(parsed, c.value) << c.what << " " << c.name;
  }
}

TEST(PlaceComponentEnums, ParsingANameOfAnotherEnumerationFails) {
  struct Case {
    const char* what;
    EnumOps ops;
    const char* name;
  };
  // COMPONENT_TYPE_ZUNDREL is the name of 13, so its lower-case row shows that parsing respects
  // case.
  const Case kCases[] = {
      {"ComponentType", ENUM_OPS(ComponentType), "COMPONENT_TYPE_FOO"},
      {"ComponentType", ENUM_OPS(ComponentType), "component_type_zundrel"},
      // The correct spelling of the misspelled name is not a value.
      {"TransitStructureType", ENUM_OPS(TransitStructureTypeScope_TransitStructureType),
       "TRANSIT_STRUCTURE_TYPE_UNKNOWN"},
      // Same words, other enumeration.
      {"SpatialLookupCategory", ENUM_OPS(SpatialLookupCategory),
       "SPATIAL_PLACE_LOOKUP_CATEGORY_ZOO"},
      {"LinkType", ENUM_OPS(LinkTypeScope_LinkType), "LINK_TYPE_VINTREL_LINK"},
      {"PlaceResultKind", ENUM_OPS(PlaceResultKindScope_PlaceResultKind), "COUNTRY"},
  };
  for (const Case& c : kCases) {
    int parsed = 7;
    EXPECT_FALSE(c.ops.parse(c.name, &parsed)) << c.what << " " << c.name;
    // The macro writes the value back even after a failure, so 7 here means that the generated
    // parser left its output alone.
    EXPECT_EQ(parsed, 7) << c.what << " " << c.name;
  }
}

}  // namespace
