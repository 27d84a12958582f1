// Validity, name lookup and name parse of the generated enumerations: sparse
// enumerations accept only their listed numbers, enumerations without 0 reject
// it, and every enumeration sees only its own value names.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "geo_types/access_points.pb.h"
#include "geo_types/client_context.pb.h"
#include "geo_types/coordinates.pb.h"
#include "geo_types/device_location.pb.h"
#include "geo_types/geo_enums.pb.h"
#include "geo_types/place_identifiers.pb.h"
#include "geo_types/shared_records.pb.h"
#include "search_shared/refinement_enums.pb.h"
#include "search_shared/result_type_enums.pb.h"
#include "search_shared/road_enums.pb.h"

namespace {

// Gives every enumeration the same int-based interface, so that tables can mix enumerations whose
// generated functions are otherwise unrelated. ENUM_OPS fills it in, and the name is the
// enumeration's C++ identifier turned into text.
struct EnumOps {
  const char* name;
  std::function<bool(int)> is_valid;
  // Gives an empty string for a number that the enumeration does not list.
  std::function<std::string(int)> name_of;
  // The output is read as well as written: its current value is copied in before the parse and the
  // result is copied back afterwards. Callers must therefore initialize it, and a value left alone
  // by a failed parse comes back unchanged.
  std::function<bool(const std::string&, int*)> parse;
};

// Enum is the generated C++ enum type; for a nested enumeration that is
// Holder_Enum at namespace scope.
#define ENUM_OPS(ns, Enum)                                                   \
  EnumOps {                                                                  \
    #Enum, [](int v) { return ns::Enum##_IsValid(v); },                      \
        [](int v) { return std::string(ns::Enum##_Name(v)); },               \
        [](const std::string& text, int* out) {                              \
          ns::Enum value = static_cast<ns::Enum>(*out);                      \
          const bool ok = ns::Enum##_Parse(text, &value);                    \
          *out = value;                                                      \
          return ok;                                                         \
        }                                                                    \
  }

namespace gt = kvz::geo_types;
namespace ss = kvz::search_shared;

// These objects live at namespace scope because the case tables hold references to them. The
// lambdas capture nothing and call the generated functions directly.
const EnumOps kMapRegionProvenance = ENUM_OPS(gt, MapRegion_MapRegionProvenance);
const EnumOps kDeadReckoningState = ENUM_OPS(gt, DeviceLocation_DeadReckoningState);
const EnumOps kAccessPointProvenance = ENUM_OPS(gt, AccessPoint_AccessPointProvenance);
const EnumOps kPlaceResultType = ENUM_OPS(gt, TypedPlaceIdentifier_PlaceResultType);
const EnumOps kLocationSource = ENUM_OPS(gt, LocationSource);
const EnumOps kVehicleDisplayType = ENUM_OPS(gt, VehicleDisplayType);
const EnumOps kMediaSubtype = ENUM_OPS(gt, MediaSubtype);
const EnumOps kCodedTextCode = ENUM_OPS(gt, CodedText_Code);
const EnumOps kRecordKind = ENUM_OPS(gt, EnumListFlagRecord_Kind);
const EnumOps kClientRevisionCapability = ENUM_OPS(gt, ClientRevisionCapability);
const EnumOps kSearchRequestSource = ENUM_OPS(gt, SearchRequestSource);
// From here on the enumerations come from the search_shared namespace, so the first macro argument
// changes to ss.
const EnumOps kGeoPlaceType = ENUM_OPS(ss, GeoPlaceType);
const EnumOps kPoiCategoryCode = ENUM_OPS(ss, PoiCategoryCode);
const EnumOps kSearchResultTypeFilter = ENUM_OPS(ss, SearchResultTypeFilter);
const EnumOps kAutocompleteResultTypeFilter = ENUM_OPS(ss, AutocompleteResultTypeFilter);
const EnumOps kFormOfWay = ENUM_OPS(ss, FormOfWay);
const EnumOps kLineDirectionValidity = ENUM_OPS(ss, LineDirectionValidity);
const EnumOps kLaneMarkingType = ENUM_OPS(ss, LaneMarkingType);
const EnumOps kLaneDirection = ENUM_OPS(ss, LaneDirection);
const EnumOps kRoadLinePart = ENUM_OPS(ss, RoadLinePart);
const EnumOps kVersionLevel = ENUM_OPS(ss, VersionLevel);
const EnumOps kManeuverType = ENUM_OPS(ss, ManeuverType);
const EnumOps kConnectorType = ENUM_OPS(ss, ConnectorType);
const EnumOps kCandidateFilterReasonType = ENUM_OPS(ss, CandidateFilterReasonType);
const EnumOps kOverallFilterReasonType = ENUM_OPS(ss, OverallFilterReasonType);

// The reference avoids copying three std::function objects per row, but the EnumOps it names must
// outlive the table.
struct ValidityCase {
  const EnumOps& e;
  std::vector<int> inside;
  std::vector<int> outside;
};

TEST(EnumValues, ValidityIsExactlyTheListedNumbers) {
  // The rejected numbers are chosen next to accepted ones, at both ends and inside gaps. A check
  // that only compared against the smallest and largest value would pass 1001 for
  // kPoiCategoryCode, which lists 1000 and 1110. For kLaneDirection, 1, 2 and 4 are valid but 3
  // and 5 are not, so sums of listed values are refused.
  const ValidityCase cases[] = {
      {kGeoPlaceType, {0, 4, 16, 45, 107, 1016}, {-1, 3, 5, 15, 17, 52, 56, 108, 1015}},
      {kPoiCategoryCode, {1000, 1092, 1110}, {0, 1001, 1093, 1111}},
      {kManeuverType, {0, 39, 41, 59, 66, 80, 88}, {8, 19, 31, 40, 67, 79, 89}},
      {kLaneDirection, {0, 1, 2, 4, 128, 256}, {3, 5, 512}},
      {kLineDirectionValidity, {0, 2, 6, 255}, {3, 4, 5, 7, 254, 256}},
      {kFormOfWay, {0, 4, 6, 22}, {5, 9, 13, 16, 23}},
      {kLaneMarkingType, {1, 6, 15}, {0, 7, 14}},
      {kRoadLinePart, {1, 3}, {0, 4}},
      {kVersionLevel, {1, 3}, {0, 4}},
      {kClientRevisionCapability, {0, 8, 10, 11, 20, 29, 48}, {-1, 9, 12, 19, 21, 28, 49}},
      {kMapRegionProvenance, {1, 13}, {0, 14}},
      {kLocationSource, {1, 4}, {0, 5}},
      {kVehicleDisplayType, {1, 3}, {0, 4}},
      {kMediaSubtype, {0, 19}, {20}},
      {kPlaceResultType, {0, 5}, {-1, 6}},
      {kSearchRequestSource, {0, 23}, {24}},
      {kCodedTextCode, {0, 29}, {-1, 30}},
      {kRecordKind, {0, 2}, {3}},
      {kSearchResultTypeFilter, {3}, {4}},
      {kAutocompleteResultTypeFilter, {4}, {5}},
      {kCandidateFilterReasonType, {15300, 15305}, {0, 15299, 15306}},
      {kOverallFilterReasonType, {15400, 15408}, {0, 15399, 15409}},
  };
  for (const ValidityCase& c : cases) {
    SCOPED_TRACE(c.e.name);
    // The number is appended to the message, since the trace names only the enumeration and one
    // row tries several numbers.
    for (int v : c.inside) EXPECT_TRUE(c.e.is_valid(v)) << v;
    for (int v : c.outside) EXPECT_FALSE(c.e.is_valid(v)) << v;
  }
}

// Pairs a number with the name expected from one particular enumeration; the same number or name
// may appear in another row with a different partner.
struct NameCase {
  const EnumOps& e;
  int number;
  const char* name;  // empty: the number has no name
};

TEST(EnumValues, NameOfANumberComesFromItsOwnEnumeration) {
  // Enumerations share value names but not numbers: one name belongs to 5 in kMapRegionProvenance
  // and to 3 in kAccessPointProvenance. Gaps are covered too: 3 in kGeoPlaceType and 9 in
  // kClientRevisionCapability must give an empty name.
  const NameCase cases[] = {
      {kMapRegionProvenance, 5, "ORLISK_CURATED"},
      {kAccessPointProvenance, 3, "ORLISK_CURATED"},
      {kMapRegionProvenance, 2, "BASEMAP_CURATED"},
      {kAccessPointProvenance, 1, "BASEMAP_CURATED"},
      {kMapRegionProvenance, 0, ""},
      {kDeadReckoningState, 2, ""},
      {kGeoPlaceType, 2, "STATE"},
      {kGeoPlaceType, 3, ""},
      {kLineDirectionValidity, 255, "UNKNOWN"},
      {kManeuverType, 59, "ROUNDABOUT_EXIT_19"},
      {kClientRevisionCapability, 9, ""},
      {kPlaceResultType, 1, "BUSINESS"},
      {kCodedTextCode, 29, "CODE_29"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.e.name);
    EXPECT_EQ(c.e.name_of(c.number), c.name) << c.number;
  }
}

// One text to look up in one enumeration, with the number it should give.
struct ParseCase {
  const EnumOps& e;
  const char* text;
  // A negative number can mark failure because no row expects a negative value from a successful
  // parse.
  int number;  // -1: the text is not a value name of this enumeration
};

TEST(EnumValues, ParseSeesOnlyItsOwnNamesExactly) {
  // UNKNOWN gives 1, 0 or 255 depending on the enumeration asked. The match is exact: a change of
  // case, a trailing space, a name without its prefix, an empty text and a name from elsewhere
  // must all fail.
  const ParseCase cases[] = {
      {kMapRegionProvenance, "UNKNOWN", 1},
      {kDeadReckoningState, "UNKNOWN", 0},
      {kAccessPointProvenance, "UNKNOWN", 0},
      {kPlaceResultType, "UNKNOWN", 0},
      {kLineDirectionValidity, "UNKNOWN", 255},
      {kAccessPointProvenance, "ORLISK_CURATED", 3},
      {kGeoPlaceType, "POI", 47},
      {kGeoPlaceType, "poi", -1},
      {kGeoPlaceType, "ADDRESS", 57},
      {kPlaceResultType, "ADDRESS", 3},
      {kConnectorType, "CONNECTOR_TYPE_TESLA", 3},
      {kConnectorType, "TESLA", -1},
      {kMapRegionProvenance, "unknown", -1},
      {kDeadReckoningState, "Unknown", -1},
      {kPlaceResultType, "BUSINESS ", -1},
      {kMapRegionProvenance, "DEAD_RECKONING", -1},
      {kLocationSource, "", -1},
  };
  for (const ParseCase& c : cases) {
    // The text is quoted in the trace so that an empty string or a trailing space is visible in a
    // failure message.
    SCOPED_TRACE(std::string(c.e.name) + " \"" + c.text + "\"");
    // The starting value differs from every number in the table and from the -1 marker, so a parse
    // that wrote 0 or -1 on failure would be noticed.
    int out = -12345;
    const bool ok = c.e.parse(c.text, &out);
    // The return value and the output are checked separately, as a parse could report the right
    // status and still store a wrong number.
    EXPECT_EQ(ok, c.number >= 0);
    // A failed parse leaves the output untouched.
    EXPECT_EQ(out, c.number >= 0 ? c.number : -12345);
  }
}

}  // namespace
