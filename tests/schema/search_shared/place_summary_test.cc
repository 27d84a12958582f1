/*
 * Checks the wire format of the place summary messages by parsing hex fixtures, writing them back
 * and comparing bytes. Fixtures that come back as they went in run through ExpectRoundTrip, which
 * also hands back the parsed message for field checks; inputs that change order or packing go
 * through ParseHex and SerializeBytes with a separate expected string. Later tests build nested
 * layout sets through mutable accessors to see how a missing coordinate value affects
 * initialization, then cover merging, enum names and enum value counts. The tests share read-only
 * tables but no mutable state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "geo_types/place_identifiers.pb.h"
#include "search_shared/place_summary_enums.pb.h"
#include "search_shared/place_summary_layouts.pb.h"
#include "search_shared/place_summary_text.pb.h"
#include "search_shared/place_summary_units.pb.h"
#include "wire_fixture.h"

namespace {

using namespace kvz::search_shared;
using wire::ExpectRoundTrip;
using wire::FromHex;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::Tag;
using wire::ToHex;
using wire::kCompletePlace;
using wire::kPlaceWithoutLatitude;

TEST(PlaceSummaryUnitWire, Fixtures) {
  struct Case {
    const char* what;
    const char* hex;
  };
  // These inputs are already in the form the serializer produces: known fields ascending, with
  // unrecognized ones after them. A new entry that breaks this order cannot come back unchanged
  // and needs an explicit expected string instead.
  const Case cases[] = {
      {"kind with its empty content", "08 01 12 00"},
      {"kind without its content", "08 0D"},
      {"distance content beside hours content", "08 03 22 03 08 AC 02 32 00"},
      {"negative int32 takes ten bytes", "A8 06 FF FF FF FF FF FF FF FF FF 01"},
      {"nested unit", "08 01 B2 06 02 08 02"},
      {"field-less content keeps what arrives inside it", "12 02 08 05"},
      {"address and containment kinds", "3A 02 08 04 82 01 02 08 04"},
  };
  for (const Case& c : cases) {
    // The trace adds the case's description to a failure, which would otherwise point at the same
    // line for the whole table.
    SCOPED_TRACE(c.what);
    ExpectRoundTrip<PlaceSummaryLayoutUnit>(c.hex);
  }

  // B2 06 is the two-byte tag of field 102 with wire type 2: 102 * 8 + 2 = 818. The length 02 then
  // covers the inner 08 02, so the outer unit has kind 1 and the nested one kind 2.
  const auto nested = ParseHex<PlaceSummaryLayoutUnit>("08 01 B2 06 02 08 02");
  EXPECT_EQ(nested.unit_type(), PLACE_SUMMARY_LAYOUT_UNIT_TYPE_NAME);
  ASSERT_TRUE(nested.has_nested_unit());
  EXPECT_EQ(nested.nested_unit().unit_type(), PLACE_SUMMARY_LAYOUT_UNIT_TYPE_CATEGORY);

  // A negative int32 is sign-extended to 64 bits before it is encoded. At seven bits per byte that
  // gives nine bytes of FF for 63 bits and a final 01 for the last bit.
  const auto negative = ParseHex<PlaceSummaryLayoutUnit>("A8 06 FF FF FF FF FF FF FF FF FF 01");
  EXPECT_EQ(negative.int32_101(), -1);

  // Two contents sit side by side here, which shows that setting one does not clear the other. AC
  // 02 decodes as 44 + 2 * 128 = 300.
  const auto both = ParseHex<PlaceSummaryLayoutUnit>("08 03 22 03 08 AC 02 32 00");
  EXPECT_EQ(both.distance_unit().uint64_1(), 300u);
  EXPECT_TRUE(both.has_hours_unit());
}

TEST(PlaceSummaryUnitWire, EveryContentFieldIsKnownAndKept) {
  // Content of every kind (fields 2 to 39), sent in descending field order.
  // Known fields are written back in ascending order while unknown ones keep
  // their arrival order, so an ascending result shows that all 38 are known.
  std::string descending, ascending;
  // A tag with wire type 2 followed by a zero byte is a present but empty length-delimited field.
  // Such an entry is valid for a message and for a string alike, so the loop needs no knowledge of
  // the content types.
  for (int field = 39; field >= 2; --field) descending += Tag(field, 2) + std::string(1, '\0');
  for (int field = 2; field <= 39; ++field) ascending += Tag(field, 2) + std::string(1, '\0');
  descending = FromHex("08 0D") + descending;

  PlaceSummaryLayoutUnit unit;
  // The input starts with the kind (08 0D), so field 1 stays first in the expected bytes too, and
  // the comparison below is about the order of the contents alone.
  ASSERT_TRUE(unit.ParsePartialFromString(descending));
  EXPECT_EQ(ToHex(SerializeBytes(unit)), ToHex(FromHex("08 0D") + ascending));
  EXPECT_TRUE(unit.has_name_unit());
  EXPECT_TRUE(unit.has_string_unit());
  EXPECT_TRUE(unit.has_enrichment_marker_unit());
}

TEST(PlaceSummaryUnitWire, OutOfRangeValuesGoToUnknownFields) {
  // unit_type 39 is one past the last kind.
  const auto unit = ExpectRoundTrip<PlaceSummaryLayoutUnit>("08 27");
  // Hex 27 is 39. The closed enum refuses it, so the field reads as unset although its bytes
  // survive in the unknown fields.
  EXPECT_FALSE(unit.has_unit_type());
  // After a known field, the unknown value is written last.
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<PlaceSummaryLayoutUnit>("08 27 A8 06 05"))), "A8 06 05 08 27");

  // Hours states: packed input is written back unpacked; an out-of-range
  // element leaves the list alone and comes back last.
  const auto packed = ParseHex<PlaceSummaryHoursUnit>("12 02 04 05");
  // 12 is field 2 with wire type 2, so 04 and 05 arrive as one packed block. On output each
  // element gets its own tag 10, which is field 2 as a varint.
  ASSERT_EQ(packed.hours_states_size(), 2);
  EXPECT_EQ(packed.hours_states(0), HOURS_STATE_CURRENTLY_OPEN);
  EXPECT_EQ(packed.hours_states(1), HOURS_STATE_OPENING_SOON);
  EXPECT_EQ(ToHex(SerializeBytes(packed)), "10 04 10 05");
  const auto mixed = ParseHex<PlaceSummaryHoursUnit>("10 04 10 08 10 05");
  // The 8 arrives between 4 and 5 but is moved behind both on output, so the position of an
  // unrecognized element within the list is not preserved.
  EXPECT_EQ(mixed.hours_states_size(), 2);
  EXPECT_EQ(ToHex(SerializeBytes(mixed)), "10 04 10 05 10 08");

  // Address types run from 0 to 4, so 5 is the first value outside them.
  const auto address = ParseHex<PlaceSummaryAddressUnit>("08 05");
  EXPECT_FALSE(address.has_address_type());
  EXPECT_EQ(ToHex(SerializeBytes(address)), "08 05");
}

TEST(PlaceSummaryTextWire, Fixtures) {
  struct Case {
    const char* what;
    const char* hex;
  };
  // In the first case 0A 00 is a string of length zero. It must be written back, since a field
  // that is set to an empty value differs from one that was not set.
  const Case text_cases[] = {
      {"present empty string", "0A 00"},
      {"number, flag and string in field order", "20 01 28 01 32 01 61"},
      {"two runs in list order", "1A 02 08 01 1A 02 08 02"},
      {"style attributes element", "42 00"},
  };
  for (const Case& c : text_cases) {
    SCOPED_TRACE(c.what);
    ExpectRoundTrip<PlaceSummaryFormattedText>(c.hex);
  }
  // Tag 1A is field 3; its two occurrences become two list elements, and their order on the wire
  // is the order of the indexes.
  const auto runs = ParseHex<PlaceSummaryFormattedText>("1A 02 08 01 1A 02 08 02");
  ASSERT_EQ(runs.runs_size(), 2);
  EXPECT_EQ(runs.runs(0).format_type(), PLACE_SUMMARY_FORMAT_TYPE_BOLD);
  EXPECT_EQ(runs.runs(1).format_type(), PLACE_SUMMARY_FORMAT_TYPE_ITALICS);

  EXPECT_EQ(ParseHex<PlaceSummaryFormatRun>("08 04").format_type(), PLACE_SUMMARY_FORMAT_TYPE_TAPPABLE_ENTITY);
  // An entity id with no bytes in it still counts as present.
  EXPECT_TRUE(ExpectRoundTrip<PlaceSummaryFormatRun>("22 00").has_entity_id());
  const auto bad = ExpectRoundTrip<PlaceSummaryFormatRun>("08 05");
  EXPECT_FALSE(bad.has_format_type());
}

TEST(PlaceSummaryLayoutWire, Fixtures) {
  // Use case types end at 3, so 3 is read as a value while the 4 tried next leaves the field
  // unset.
  const auto set = ExpectRoundTrip<PlaceSummaryLayoutSet>("08 03");
  EXPECT_EQ(set.use_case_type(), PLACE_SUMMARY_USE_CASE_TYPE_SEARCH_HOME);
  EXPECT_FALSE(ExpectRoundTrip<PlaceSummaryLayoutSet>("08 04").has_use_case_type());

  // The packed list 01 02 under tag 22 comes back as two separate entries with tag 20, the same
  // field 4 with the varint wire type.
  const auto layout = ParseHex<PlaceSummaryLayout>("22 02 01 02");
  ASSERT_EQ(layout.trailing_entity_types_size(), 2);
  EXPECT_EQ(ToHex(SerializeBytes(layout)), "20 01 20 02");
  // 0C is 12, one past the last trailing entity type. The known field 3 (18 0B) moves to the
  // front, the valid list element follows, and the refused element ends up last.
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<PlaceSummaryLayout>("20 01 20 0C 18 0B"))), "18 0B 20 01 20 0C");

  // Place types of a template assignment (field 3): 4 is kept in the list, 3
  // is no place type and stays among the unknown fields.
  const auto assignment = ExpectRoundTrip<PlaceSummaryTemplateAssignment>("18 04 18 03");
  ASSERT_EQ(assignment.place_types_size(), 1);
  EXPECT_EQ(assignment.place_types(0), kvz::place_components::SUB_ADMINISTRATIVE_AREA);
  EXPECT_EQ(ToHex(assignment.unknown_fields()), "18 03");
  // The accessor ends in an underscore because template is a C++ keyword and the protobuf
  // generator adds one to avoid the clash.
  EXPECT_TRUE(ExpectRoundTrip<PlaceSummaryTemplateAssignment>("12 00").has_template_());

  // A message without any set field serializes to zero bytes, whereas 12 00 holds one empty text
  // and therefore counts as a list of size 1.
  EXPECT_EQ(SerializeBytes(PlaceSummaryTextAssignment()), "");
  EXPECT_EQ(ExpectRoundTrip<PlaceSummaryTextAssignment>("12 00").texts_size(), 1);

  // Set -> template assignment -> template -> layout -> line -> unit, each
  // length-delimited with the tags of its field.
  const auto deep = ExpectRoundTrip<PlaceSummaryLayoutSet>(
      "08 01 12 0E 12 0C 12 08 12 06 0A 04 08 01 12 00 18 03");
  // The lengths nest as 0E, 0C, 08, 06 and 04. The trailing 18 03 lies inside the template's 12
  // bytes but after the layout's 8, so it is the template type and not part of the layout.
  const auto& unit = deep.template_assignments(0).template_().layouts(0).lines(0).units(0);
  EXPECT_TRUE(unit.has_name_unit());
  EXPECT_EQ(deep.template_assignments(0).template_().template_type(), PLACE_SUMMARY_LAYOUT_TEMPLATE_TYPE_RICH);
}

// Each builder puts kPlaceWithoutLatitude at a different depth of a layout set.
struct DeepPlace {
  // Printed as the trace when a case fails.
  const char* path;
  // Adds the path down to one place identifier in the given set and returns a pointer to it. The
  // set owns the place, so the pointer must not outlive the set.
  std::function<kvz::geo_types::TypedPlaceIdentifier*(PlaceSummaryLayoutSet&)> place;
};

PlaceSummaryLayoutUnit* DeepUnit(PlaceSummaryLayoutSet& set) {
  // The add_ calls append new elements, so a second call on the same set returns a unit in a
  // second template assignment, not the first unit again.
  return set.add_template_assignments()->mutable_template_()->add_layouts()->add_lines()->add_units();
}

// The paths go through repeated fields, singular messages and units nested in units, so the
// initialization check has to recurse through each of these kinds.
const DeepPlace kDeepPlaces[] = {
    {"template assignment place",
     [](PlaceSummaryLayoutSet& s) { return s.add_template_assignments()->add_place_ids(); }},
    {"text assignment place", [](PlaceSummaryLayoutSet& s) { return s.add_text_assignments()->add_place_ids(); }},
    {"run of a text assignment",
     [](PlaceSummaryLayoutSet& s) { return s.add_text_assignments()->add_texts()->add_runs()->mutable_entity_id(); }},
    {"run of a unit's text",
     [](PlaceSummaryLayoutSet& s) { return DeepUnit(s)->mutable_string_unit()->add_runs()->mutable_entity_id(); }},
    {"run of a nested unit's text",
     [](PlaceSummaryLayoutSet& s) {
       // Goes two levels into nested_unit, so the unit type is followed through itself more than
       // once.
       return DeepUnit(s)
           ->mutable_nested_unit()
           ->mutable_nested_unit()
           ->mutable_string_unit()
           ->add_runs()
           ->mutable_entity_id();
     }},
};

TEST(PlaceSummaryLayoutInit, CoordinateDeepInsideDecidesInitialization) {
  for (const DeepPlace& c : kDeepPlaces) {
    SCOPED_TRACE(c.path);
    PlaceSummaryLayoutSet set;
    set.set_use_case_type(PLACE_SUMMARY_USE_CASE_TYPE_AUTOCOMPLETE);
    kvz::geo_types::TypedPlaceIdentifier* place = c.place(set);
    // The partial parse succeeds without the required latitude; a full parse of the same bytes
    // would fail before the place was in position.
    ASSERT_TRUE(place->ParsePartialFromString(FromHex(kPlaceWithoutLatitude)));
    wire::ExpectOnlyPartialParseAccepts(set);

    // Completing the coordinate makes the whole set initialized.
    PlaceSummaryLayoutSet fixed;
    // A fresh set is used because the builder appends: running it again on the first set would
    // leave the incomplete place there.
    kvz::geo_types::TypedPlaceIdentifier* complete = c.place(fixed);
    ASSERT_TRUE(complete->ParsePartialFromString(FromHex(kCompletePlace)));
    EXPECT_TRUE(fixed.IsInitialized());
    // ParseFromString also checks required fields, so its success confirms that the completed
    // bytes pass a full parse.
    EXPECT_TRUE(fixed.ParseFromString(SerializeBytes(fixed)));
  }
}

TEST(PlaceSummaryLayoutMerge, NestedUnitsAndListsMergeInPlace) {
  // The nested unit has length 04 in the target and 05 in the source. Merged, it holds 4 + 5 = 9
  // bytes, as no field occurs in both.
  auto target = ParseHex<PlaceSummaryLayoutUnit>("08 01 B2 06 04 08 02 12 00");
  const auto source = ParseHex<PlaceSummaryLayoutUnit>("B2 06 05 A8 06 07 1A 00");
  target.MergeFrom(source);
  // The source's nested unit merges into the target's: kind 2 and its name
  // content stay, the category content and the number are added.
  EXPECT_EQ(ToHex(SerializeBytes(target)), "08 01 B2 06 09 08 02 12 00 1A 00 A8 06 07");

  auto text = ParseHex<PlaceSummaryFormattedText>("0A 01 61 1A 02 08 01");
  // Both kinds of merge show here: the singular string "a" is replaced by "b", while the source's
  // run is appended after the target's.
  text.MergeFrom(ParseHex<PlaceSummaryFormattedText>("0A 01 62 1A 02 08 02"));
  EXPECT_EQ(ToHex(SerializeBytes(text)), "0A 01 62 1A 02 08 01 1A 02 08 02");
}

TEST(PlaceSummaryEnums, NamesAreMatchedExactly) {
  // The generated names carry the schema's spelling letter for letter, so the strings here must
  // match the enumerators as declared.
  EXPECT_EQ(PlaceSummaryUseCaseType_Name(PLACE_SUMMARY_USE_CASE_TYPE_UNKNONWN),
            "PLACE_SUMMARY_USE_CASE_TYPE_UNKNONWN");
  EXPECT_EQ(PlaceSummaryLayoutTemplateType_Name(PLACE_SUMMARY_LAYOUT_TEMPLATE_TYPE_UKNOWN),
            "PLACE_SUMMARY_LAYOUT_TEMPLATE_TYPE_UKNOWN");
  EXPECT_EQ(PlaceSummaryPlatformType_Name(PLATFORM_TYPE_ANY), "PLATFORM_TYPE_ANY");

  PlaceSummaryUseCaseType use_case = PLACE_SUMMARY_USE_CASE_TYPE_SEARCH;
  // A failed parse returns false and leaves the output variable alone. It starts at a value other
  // than the one parsed next, so both the untouched and the overwritten state can be seen.
  EXPECT_FALSE(PlaceSummaryUseCaseType_Parse("PLACE_SUMMARY_USE_CASE_TYPE_UNKNOWN", &use_case));
  EXPECT_EQ(use_case, PLACE_SUMMARY_USE_CASE_TYPE_SEARCH);
  EXPECT_TRUE(PlaceSummaryUseCaseType_Parse("PLACE_SUMMARY_USE_CASE_TYPE_UNKNONWN", &use_case));
  EXPECT_EQ(use_case, PLACE_SUMMARY_USE_CASE_TYPE_UNKNONWN);

  PlaceSummaryLayoutTemplateType templ = PLACE_SUMMARY_LAYOUT_TEMPLATE_TYPE_RICH;
  EXPECT_FALSE(PlaceSummaryLayoutTemplateType_Parse("PLACE_SUMMARY_LAYOUT_TEMPLATE_TYPE_UNKNOWN", &templ));
  EXPECT_EQ(templ, PLACE_SUMMARY_LAYOUT_TEMPLATE_TYPE_RICH);
  EXPECT_TRUE(PlaceSummaryLayoutTemplateType_Parse("PLACE_SUMMARY_LAYOUT_TEMPLATE_TYPE_UKNOWN", &templ));
  EXPECT_EQ(templ, PLACE_SUMMARY_LAYOUT_TEMPLATE_TYPE_UKNOWN);

  PlaceSummaryFormatType format = PLACE_SUMMARY_FORMAT_TYPE_BOLD;
  // Matching is case-sensitive, does not trim spaces and does not accept a prefix of a name.
  for (const char* bad : {"place_summary_format_type_italics", "PLACE_SUMMARY_FORMAT_TYPE_ITALICS ",
                          "PLACE_SUMMARY_FORMAT_TYPE_ITALIC"}) {
    EXPECT_FALSE(PlaceSummaryFormatType_Parse(bad, &format)) << bad;
  }
  // One check after the loop is enough, since a write by any of the three failed parses would show
  // here.
  EXPECT_EQ(format, PLACE_SUMMARY_FORMAT_TYPE_BOLD);

  EXPECT_TRUE(PlaceSummaryLayoutUnitType_IsValid(38));
  // 39 and -1 lie directly outside the range at either end. The generated name function returns an
  // empty string for a number without an enumerator.
  for (int bad : {39, -1}) {
    EXPECT_FALSE(PlaceSummaryLayoutUnitType_IsValid(bad));
    EXPECT_EQ(PlaceSummaryLayoutUnitType_Name(static_cast<PlaceSummaryLayoutUnitType>(bad)), "");
  }
}

TEST(PlaceSummaryEnums, ValueCounts) {
  // The counts tie in with the out-of-range values used above: 39 unit types make 39 (hex 27) the
  // first invalid number, and 8 hours states do the same for 8. Adding an enumerator therefore
  // means updating the count here and the fixtures that rely on that number being unknown.
  const wire::DenseEnum enums[] = {
      {"PlaceSummaryLayoutUnitHoursType", PlaceSummaryLayoutUnitHoursType_IsValid, 3},
      {"HoursState", HoursState_IsValid, 8},
      {"PlaceSummaryLayoutUnitAddressType", PlaceSummaryLayoutUnitAddressType_IsValid, 5},
      {"ContainmentType", ContainmentType_IsValid, 5},
      {"PlaceSummaryPlatformType", PlaceSummaryPlatformType_IsValid, 4},
      {"PlaceSummaryUseCaseType", PlaceSummaryUseCaseType_IsValid, 4},
      {"PlaceSummaryLayoutTrailingEntityType", PlaceSummaryLayoutTrailingEntityType_IsValid, 12},
      {"PlaceSummaryLayoutUnitType", PlaceSummaryLayoutUnitType_IsValid, 39},
      {"PlaceSummaryFormatType", PlaceSummaryFormatType_IsValid, 5},
      {"PlaceSummaryLayoutTemplateType", PlaceSummaryLayoutTemplateType_IsValid, 4},
  };
  for (const auto& e : enums) wire::ExpectDense(e);
}

}  // namespace
