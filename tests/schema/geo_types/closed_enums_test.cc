// Closed enumerations on the wire: a number outside a field's enumeration is
// not stored; the whole field goes to the unknown fields and is written back
// after the known fields. In repeated fields, packed or not, each bad element
// goes there on its own and the good ones keep their order.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "geo_types/access_points.pb.h"
#include "geo_types/addresses.pb.h"
#include "geo_types/client_context.pb.h"
#include "geo_types/coordinates.pb.h"
#include "geo_types/device_location.pb.h"
#include "geo_types/localized_strings.pb.h"
#include "geo_types/place_identifiers.pb.h"
#include "geo_types/shared_records.pb.h"
#include "place_request/viewport_info.pb.h"
#include "wire_fixture.h"

namespace {

namespace gt = kvz::geo_types;
using wire::ToHex;

// What a parse kept of one enumeration field.
struct Kept {
  std::vector<int> values;  // the stored value(s), empty when absent
  // Stays 0 for repeated fields, whose reader does not set it. For an absent optional field it
  // shows the default, for example 1 after a rejected map region provenance.
  int read = 0;             // what the accessor reads (optional fields)
  std::string unknown;      // hex of the unknown fields
  std::string written;      // hex of the serialized message
};

template <typename M>
using Reader = std::function<void(const M&, Kept&)>;

// Wraps a field reader into a function from hex to Kept. The result no longer names the message
// type, which lets one table mix cases of different messages. Callers must name M, since it cannot
// be deduced from a lambda.
template <typename M>
std::function<Kept(std::string_view)> Parse(Reader<M> read) {
  // The reader is captured by value because the returned function outlives this call, where read
  // is a local parameter.
  return [read](std::string_view hex) {
    const M m = wire::ParseHex<M>(hex);
    Kept k;
    read(m, k);
    k.unknown = ToHex(m.unknown_fields());
    k.written = ToHex(wire::SerializeBytes(m));
    return k;
  };
}

// Readers of one optional or repeated enumeration field of a message.
#define OPTIONAL_FIELD(Type, field)                             \
  Parse<Type>([](const Type& m, Kept& k) {                      \
    if (m.has_##field()) k.values.push_back(m.field());         \
    k.read = m.field();                                         \
  })

// The loop sees only elements that passed the enumeration check, and holding them as int lets Kept
// serve fields of different enumerations. The field argument must be the accessor's exact name.
#define REPEATED_FIELD(Type, field)                             \
  Parse<Type>([](const Type& m, Kept& k) {                      \
    for (int v : m.field()) k.values.push_back(v);              \
  })

// One row of the optional table: a parse function bound to a field, and bytes holding that field
// once and nothing else. The loop relies on this when it expects the whole input back, either as
// unknown fields or as the written message.
struct OptionalCase {
  const char* what;
  std::function<Kept(std::string_view)> parse;
  const char* hex;
  bool stored;
  // For a stored number this is the number itself. For a rejected one it is the field's default,
  // which is 1 in rows such as location source 0 and vehicle display 4.
  int reads;  // the value the field reads after the parse
};

// Several fields have a pair of rows around their upper limit, such as address form 2, stored, and
// 3, rejected, so that a limit moved by one fails in either direction.
TEST(ClosedEnums, OptionalFieldsRejectNumbersOutsideTheirEnumeration) {
  const auto region = OPTIONAL_FIELD(gt::MapRegion, provenance);
  const auto viewport = OPTIONAL_FIELD(kvz::place_request::ViewportInfo, map_type);
  const auto source = OPTIONAL_FIELD(gt::DeviceLocation, source);
  const auto dead_reckoning = OPTIONAL_FIELD(gt::DeviceLocation, dead_reckoning_state);
  const auto coarse = OPTIONAL_FIELD(gt::CoarseLocationInfo, coarse_location_type);
  const auto alphabet = OPTIONAL_FIELD(gt::PhoneticName, phonetic_alphabet);
  const auto junction = OPTIONAL_FIELD(gt::PhoneticName, junction_word);
  const auto sub_premise = OPTIONAL_FIELD(gt::SubPremise, sub_premise_type);
  const auto form = OPTIONAL_FIELD(gt::FormattedAddress, form);
  const auto direction = OPTIONAL_FIELD(gt::AccessPoint, direction);
  const auto ap_provenance = OPTIONAL_FIELD(gt::AccessPoint, provenance);
  const auto kind_11 = OPTIONAL_FIELD(gt::AccessPoint, kind_11);
  const auto kind_14 = OPTIONAL_FIELD(gt::AccessPoint, kind_14);
  const auto display = OPTIONAL_FIELD(gt::VehicleContext, display_type);
  const auto connection = OPTIONAL_FIELD(gt::VehicleContext, device_connection);
  const auto nad = OPTIONAL_FIELD(gt::VehicleContext, nad_state);
  const auto code = OPTIONAL_FIELD(gt::CodedText, code);
  // Both identifier messages reject result type 6 but fall back differently: this one then reads
  // 1, the typed one 0. The default has to be stated for each row and cannot be derived from the
  // number.
  const auto id_type = OPTIONAL_FIELD(gt::PlaceIdentifier, result_type);
  const auto typed_type = OPTIONAL_FIELD(gt::TypedPlaceIdentifier, result_type);
  const auto origin = OPTIONAL_FIELD(gt::SearchOriginInfo, source);
  const auto enum_a = OPTIONAL_FIELD(gt::SearchClientContext, enum_a);
  const auto enum_b = OPTIONAL_FIELD(gt::SearchClientContext, enum_b);
  const auto vehicle = OPTIONAL_FIELD(gt::SearchClientContext, vehicle_display_type);
  // This enumeration has holes: 9, 12, 21 and 28 are rejected although 29 is stored, so comparing
  // with a highest number would not do.
  const auto revision = OPTIONAL_FIELD(gt::SearchClientContext, client_revision_capability);
  const auto unit = OPTIONAL_FIELD(gt::SearchClientContext, preferred_distance_unit);

  // The hex reads as a tag, then a varint: 50 0E is field 10 with 14, and 80 01 03 is field 16
  // with 3, since the tag 16 * 8 = 128 needs two bytes.
  const OptionalCase cases[] = {
      {"provenance 0 (no value 0)", region, "50 00", false, 1},
      {"provenance 14", region, "50 0E", false, 1},
      {"provenance -1", region, "50 FF FF FF FF FF FF FF FF FF 01", false, 1},
      {"provenance 13", region, "50 0D", true, 13},
      {"map type 5", viewport, "18 05", false, 0},
      {"map type 4", viewport, "18 04", true, 4},
      {"location source 0", source, "10 00", false, 1},
      {"location source 5", source, "10 05", false, 1},
      {"location source 4", source, "10 04", true, 4},
      {"dead reckoning 2", dead_reckoning, "68 02", false, 0},
      {"dead reckoning 1", dead_reckoning, "68 01", true, 1},
      {"coarse location 3", coarse, "08 03", false, 0},
      {"phonetic alphabet 3", alphabet, "28 03", false, 0},
      {"junction word 4", junction, "30 04", false, 0},
      {"junction word 3", junction, "30 03", true, 3},
      {"sub-premise type 4", sub_premise, "08 04", false, 0},
      {"address form 3", form, "80 01 03", false, 0},
      {"address form 2", form, "80 01 02", true, 2},
      {"access direction 5", direction, "18 05", false, 0},
      {"access provenance 5", ap_provenance, "20 05", false, 0},
      {"access kind 11 = 5", kind_11, "58 05", false, 0},
      {"access kind 14 = 5", kind_14, "70 05", false, 0},
      {"access kind 14 = 4", kind_14, "70 04", true, 4},
      {"vehicle display 0", display, "08 00", false, 1},
      {"vehicle display 4", display, "08 04", false, 1},
      {"vehicle display 3", display, "08 03", true, 3},
      {"device connection 3", connection, "28 03", false, 0},
      {"nad state 4", nad, "38 04", false, 0},
      {"coded text 30", code, "08 1E", false, 0},
      {"coded text 29", code, "08 1D", true, 29},
      {"identifier result type 6", id_type, "90 03 06", false, 1},
      {"typed result type 6", typed_type, "10 06", false, 0},
      {"typed result type 5", typed_type, "10 05", true, 5},
      {"search source 24", origin, "50 18", false, 0},
      {"search source 23", origin, "50 17", true, 23},
      {"client enum 10 = 2", enum_a, "50 02", false, 0},
      {"client enum 14 = 2", enum_b, "70 02", false, 0},
      {"client enum 14 = 1", enum_b, "70 01", true, 1},
      {"client vehicle display 0", vehicle, "80 01 00", false, 1},
      {"client revision 9 (gap)", revision, "B0 01 09", false, 0},
      {"client revision 12 (gap)", revision, "B0 01 0C", false, 0},
      {"client revision 21 (gap)", revision, "B0 01 15", false, 0},
      {"client revision 28 (gap)", revision, "B0 01 1C", false, 0},
      {"client revision 49", revision, "B0 01 31", false, 0},
      {"client revision 29", revision, "B0 01 1D", true, 29},
      {"distance unit 3", unit, "80 02 03", false, 0},
  };
  for (const OptionalCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Kept k = c.parse(c.hex);
    // Passing the expected text through bytes and back gives it the formatting of ToHex, so only
    // different bytes can fail the comparisons.
    const std::string hex = ToHex(wire::FromHex(c.hex));
    EXPECT_EQ(k.values.size(), c.stored ? 1u : 0u);
    EXPECT_EQ(k.read, c.reads);
    EXPECT_EQ(k.unknown, c.stored ? "" : hex);
    // Holds for both outcomes: a lone field comes back byte for byte whether it was stored or kept
    // aside.
    EXPECT_EQ(k.written, hex);
  }
}

TEST(ClosedEnums, BadValueLeavesAnEarlierValueInPlace) {
  // Provenance 5, then 14: the field keeps 5, the 14 is kept aside and
  // written after the known fields.
  const Kept k = OPTIONAL_FIELD(gt::MapRegion, provenance)("50 0E 50 05 50 0E 58 01");
  EXPECT_EQ(k.values, std::vector<int>{5});
  EXPECT_EQ(k.written, "50 05 58 01 50 0E 50 0E");
}

// Unlike the optional table, a row spells out the written bytes, because writing may reorder
// elements or change their encoding.
struct RepeatedCase {
  const char* what;
  std::function<Kept(std::string_view)> parse;
  const char* hex;
  // The accepted elements in input order; empty when every element was rejected.
  std::vector<int> values;
  const char* unknown;
  const char* written;
};

TEST(ClosedEnums, RepeatedFieldsMoveEachBadElementOnItsOwn) {
  // Parsing takes packed and unpacked input for the same field, so both forms of 1, 7, 2 in the
  // table give identical results.
  const auto input_types = REPEATED_FIELD(gt::VehicleContext, input_types);
  const auto engine_types = REPEATED_FIELD(gt::VehicleContext, engine_types);
  const auto kinds = REPEATED_FIELD(gt::EnumListFlagRecord, kinds);
  // This field is written packed, as one E2 01 run of its good numbers. The result types below
  // differ: they arrive packed under D2 01 and leave as separate D0 01 elements.
  const auto capabilities = REPEATED_FIELD(gt::SearchClientContext, client_revision_capabilities);
  const auto result_types = REPEATED_FIELD(gt::SearchClientContext, result_types);
  const auto resolved = REPEATED_FIELD(gt::SearchClientContext, resolved_item_types_a);
  const auto enum_values = REPEATED_FIELD(gt::SearchClientContext, enum_values);

  // A worked row: E2 01 04 0C 02 31 03 is a packed run of 12, 2, 49 and 3. The numbers 2 and 3
  // stay in a run of length 2; 12 and 49 follow as E0 01 0C and E0 01 31.
  const RepeatedCase cases[] = {
      {"input types, unpacked", input_types, "40 01 40 07 40 02", {1, 2}, "40 07",
       "40 01 40 02 40 07"},
      {"input types, packed", input_types, "42 03 01 07 02", {1, 2}, "40 07",
       "40 01 40 02 40 07"},
      {"engine types, all bad", engine_types, "6A 02 05 06", {}, "68 05 68 06",
       "68 05 68 06"},
      {"record kinds", kinds, "08 00 08 03 08 02", {0, 2}, "08 03", "08 00 08 02 08 03"},
      // The packed field keeps its run for the good numbers; each bad one is
      // an unpacked element of the same number among the unknown fields.
      {"capabilities, packed run with a gap", capabilities, "E2 01 03 01 09 30", {1, 48},
       "E0 01 09", "E2 01 02 01 30 E0 01 09"},
      {"capabilities, two bad of four", capabilities, "E2 01 04 0C 02 31 03", {2, 3},
       "E0 01 0C E0 01 31", "E2 01 02 02 03 E0 01 0C E0 01 31"},
      {"result types, packed", result_types, "D2 01 03 00 06 05", {0, 5}, "D0 01 06",
       "D0 01 00 D0 01 05 D0 01 06"},
      {"resolved item types", resolved, "90 01 07 90 01 06", {6}, "90 01 07",
       "90 01 06 90 01 07"},
      {"two-valued list", enum_values, "88 02 02 88 02 01", {1}, "88 02 02",
       "88 02 01 88 02 02"},
  };
  for (const RepeatedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Kept k = c.parse(c.hex);
    EXPECT_EQ(k.values, c.values);
    // The rejected elements must also keep their arrival order, such as 5 before 6 in the engine
    // types row.
    EXPECT_EQ(k.unknown, ToHex(wire::FromHex(c.unknown)));
    EXPECT_EQ(k.written, ToHex(wire::FromHex(c.written)));
  }
}

}  // namespace
