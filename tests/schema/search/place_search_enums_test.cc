// Value sets of the place search enumerations and of the user-action
// vocabulary, and how every enumeration field of the place search messages
// treats a number outside its set.
#include "search/client_options.pb.h"
#include "search/option_groups.pb.h"
#include "search/place_search.pb.h"
#include "search/place_search_enums.pb.h"
#include "search/place_search_options.pb.h"
#include "search/result_place.pb.h"
#include "search/small_records.pb.h"
#include "search/typed_waypoints.pb.h"
#include "search/ui_action.pb.h"
#include "search_shared/search_extensions.pb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "wire_fixture.h"

namespace {

namespace ks = kvz::search;

using ks::PlaceSearchOptions;
using ks::UiActionScope;

// Parses the bytes into a fresh message and reports its unknown fields and
// what it writes back.
struct ParseOutcome {
  // Raw wire bytes, tag included, of whatever the parser could not assign to a declared field or
  // value.
  std::string unknown;
  std::string written;
};
using Probe = ParseOutcome (*)(const std::string&);

// Each instantiation has the same signature, so one table can hold probes for different message
// types as plain function pointers. The partial parse matters: a case sets a single field, and
// messages such as IndexQueryNode would fail a checked parse over their other or rejected required
// fields.
template <typename Message>
ParseOutcome ParseInto(const std::string& bytes) {
  Message message;
  EXPECT_TRUE(message.ParsePartialFromString(bytes));
  return {message.unknown_fields(), wire::SerializeBytes(message)};
}

// One enumeration field with sample numbers on both sides of its value set. The samples mostly sit
// at the edges, for example 0 and 5 accepted with -1 and 6 rejected; sparse sets also list numbers
// from their gaps.
struct EnumFieldCase {
  const char* field_name;
  Probe probe;
  // Must be the field's number in the message that the probe parses, because the test builds the
  // tag from it.
  int field;
  std::vector<int32_t> accepted;
  std::vector<int32_t> rejected;
};

// Accepted and rejected numbers are both written back byte for byte, so the round trip alone
// cannot tell them apart. The unknown bytes do: they are empty for an accepted number and hold the
// whole field for a rejected one. A new enumeration value therefore means moving the edge samples
// of every field that uses that enumeration.
TEST(PlaceSearchEnumFields, AcceptExactlyTheirValuesAndKeepTheRestAsUnknown) {
  const std::vector<EnumFieldCase> cases = {
      {"ResultPlace.place_type", ParseInto<ks::ResultPlace>, 3, {0, 16, 1016}, {3, 1015}},
      {"ResultPlace.enum_11", ParseInto<ks::ResultPlace>, 11, {0, 5}, {-1, 6}},
      {"BusinessPhoto.photo_type", ParseInto<ks::BusinessPhoto>, 1, {0, 5}, {-1, 6}},
      {"PhotoSizeVariant.pixel_size", ParseInto<ks::PhotoSizeVariant>, 1, {0, 9}, {-1, 10}},
      {"BusinessHours.weekdays", ParseInto<ks::BusinessHours>, 1, {0, 7}, {-1, 8}},
      {"ClientOptions.maneuver_type", ParseInto<ks::ClientOptions>, 4, {63, 88}, {8, 89}},
      {"ClientOptions.enum_14", ParseInto<ks::ClientOptions>, 14, {1, 3}, {0, 4}},
      {"ClientOptions.enum_list_27", ParseInto<ks::ClientOptions>, 27, {0, 6}, {-1, 7}},
      {"ClientOptions.enum_list_52", ParseInto<ks::ClientOptions>, 52, {0, 6}, {-1, 7}},
      {"ClientOptions.enum_55", ParseInto<ks::ClientOptions>, 55, {0, 2}, {-1, 3}},
      {"ClientOptions.offline_region_states", ParseInto<ks::ClientOptions>, 63, {0, 1}, {-1, 2}},
      {"PlaceSearchOptionGroup.enum_1", ParseInto<ks::PlaceSearchOptionGroup>, 1, {0, 2}, {3}},
      {"PlaceSearchOptionGroup.enum_2", ParseInto<ks::PlaceSearchOptionGroup>, 2, {0, 6}, {7}},
      {"PhotoTypeRequest.photo_type", ParseInto<ks::PhotoTypeRequest>, 2, {0, 5}, {6}},
      {"PhotoTypeRequest.pixel_sizes", ParseInto<ks::PhotoTypeRequest>, 3, {0, 9}, {10}},
      {"PlaceSearchTaggedSpan.span_kind", ParseInto<ks::PlaceSearchTaggedSpan>, 1, {0, 4}, {5, 7}},
      {"IndexQueryNode.node_type", ParseInto<ks::IndexQueryNode>, 1, {0, 3}, {4}},
      {"PlaceSearchOptions.place_types_7", ParseInto<PlaceSearchOptions>, 7, {16}, {3}},
      {"PlaceSearchOptions.enum_13", ParseInto<PlaceSearchOptions>, 13, {0, 2}, {3}},
      {"PlaceSearchOptions.enum_45", ParseInto<PlaceSearchOptions>, 45, {0, 6}, {7}},
      {"PlaceSearchOptions.place_type_47", ParseInto<PlaceSearchOptions>, 47, {16}, {3}},
      {"PlaceSearchOptions.enum_115", ParseInto<PlaceSearchOptions>, 115, {0, 5}, {6}},
      {"PlaceSearchOptions.search_source", ParseInto<PlaceSearchOptions>, 118, {0, 23}, {-1, 24}},
      {"PlaceSearchOptions.obscure_options", ParseInto<PlaceSearchOptions>, 119, {1}, {0, 2}},
      {"PlaceSearchOptions.enum_123", ParseInto<PlaceSearchOptions>, 123, {0, 4}, {5}},
      {"PlaceSearchResponse.status", ParseInto<ks::PlaceSearchResponse>, 1,
       {0, 1, 2, 5, 20, 30, 40, 50, 60}, {-1, 3, 4, 10, 61, 64}},
      {"PlaceSearchResponse.match_issue", ParseInto<ks::PlaceSearchResponse>, 100, {1, 4}, {0, 5}},
      {"PlaceSearchResponse.enum_102", ParseInto<ks::PlaceSearchResponse>, 102, {0, 3}, {4}},
      {"PlaceSearchResult.enum_107", ParseInto<ks::PlaceSearchResult>, 107, {0, 2}, {3}},
      {"PlaceSearchResultGrouping.enum_4", ParseInto<ks::PlaceSearchResultGrouping>, 4, {0, 3}, {4}},
      {"TypedWaypoint.kind", ParseInto<ks::TypedWaypoint>, 1, {2, 4}, {0, 1, 5}},
      {"TypedWaypoint.enum_7", ParseInto<ks::TypedWaypoint>, 7, {0, 3}, {4}},
      {"TypedWaypoint.offline_region_state", ParseInto<ks::TypedWaypoint>, 10, {0, 1}, {2}},
      {"TypedWaypoint.enum_11", ParseInto<ks::TypedWaypoint>, 11, {0, 4}, {5}},
      {"WaypointIdentifier.enum_8", ParseInto<ks::WaypointIdentifier>, 8, {0, 5}, {6}},
      {"TaggedString.tag", ParseInto<ks::TaggedString>, 2, {0, 3}, {4}},
      // The one field of the protocol that holds a user action.
      {"UserActionEntry.action", ParseInto<kvz::search_shared::UserActionEntry>, 1,
       {0, 8, 10, 1020, 9011, 17108, 90010}, {-1, 9, 1019, 9010, 17109, 90009}},
  };
  for (const EnumFieldCase& c : cases) {
    // For TypedWaypoint.kind = 2 the input is 08 02, nothing is unknown and 08 02 comes back.
    for (int32_t value : c.accepted) {
      const std::string bytes = wire::VarintField(c.field, value);
      const ParseOutcome out = c.probe(bytes);
      EXPECT_EQ(wire::ToHex(out.unknown), "") << c.field_name << " = " << value;
      // For list fields this also shows that a single element is written unpacked: weekday 7 gives
      // 08 07, while a packed list would give 0A 01 07.
      EXPECT_EQ(wire::ToHex(out.written), wire::ToHex(bytes)) << c.field_name << " = " << value;
    }
    // For TypedWaypoint.kind = 5 the input 08 05 ends up whole in the unknown fields and is
    // written from there, so a number this schema does not know survives being read and written
    // again.
    for (int32_t value : c.rejected) {
      const std::string bytes = wire::VarintField(c.field, value);
      const ParseOutcome out = c.probe(bytes);
      EXPECT_EQ(wire::ToHex(out.unknown), wire::ToHex(bytes)) << c.field_name << " = " << value;
      EXPECT_EQ(wire::ToHex(out.written), wire::ToHex(bytes)) << c.field_name << " = " << value;
    }
  }
}

TEST(ResponseStatusEnum, ValidExactlyForTheNineSparseValues) {
  const std::set<int> nine = {0, 1, 2, 5, 20, 30, 40, 50, 60};
  // Checks 201 consecutive numbers, so the gaps between the nine values, the negative numbers and
  // the numbers above 60 are all covered. A tenth status inside this range fails here until it
  // joins the set.
  for (int v = -70; v <= 130; ++v) {
    EXPECT_EQ(ks::ResponseStatus_IsValid(v), nine.count(v) == 1) << v;
  }
  EXPECT_EQ(ks::ResponseStatus_Name(20), "FAILED_NO_RESULT");
  // A number without a declared name gives an empty string.
  EXPECT_EQ(ks::ResponseStatus_Name(3), "");
}

// Enumerations declared inside a message still read and write bare names, and
// a name shared by two enumerations resolves to each one's own number.
TEST(PlaceSearchEnumNames, ScopedEnumerationsUseBareNames) {
  // Both variables start at zero, so the 4 and the 1 expected below can only come from the parse
  // calls.
  ks::PhotoTypeRequest::PlaceSearchPhotoType photo{};
  PlaceSearchOptions::PlaceSearchMapType map{};
  EXPECT_TRUE(ks::PhotoTypeRequest::PlaceSearchPhotoType_Parse("STANDARD", &photo));
  EXPECT_TRUE(PlaceSearchOptions::PlaceSearchMapType_Parse("STANDARD", &map));
  EXPECT_EQ(photo, 4);
  EXPECT_EQ(map, 1);
  // Names are matched with their case, so the mixed-case spelling fails although STANDARD exists.
  EXPECT_FALSE(PlaceSearchOptions::PlaceSearchMapType_Parse("Standard", &map));

  // Starts at a declared value so that a failed parse that wrote to its output would show.
  PlaceSearchOptions::PlaceSearchSource source = PlaceSearchOptions::ROUTING;
  EXPECT_FALSE(PlaceSearchOptions::PlaceSearchSource_Parse("standard", &source));
  // The trailing space is part of the name being looked up; nothing is trimmed.
  EXPECT_FALSE(PlaceSearchOptions::PlaceSearchSource_Parse("ADD_TO_FAVORITES ", &source));
  EXPECT_EQ(source, PlaceSearchOptions::ROUTING) << "a failed parse leaves the output alone";
  EXPECT_TRUE(PlaceSearchOptions::PlaceSearchSource_Parse("ADD_TO_FAVORITES", &source));
  EXPECT_EQ(source, 21);

  EXPECT_EQ(PlaceSearchOptions::PlaceSearchSource_Name(6), "CALDREX_USER");
  // 24 is one past the last source, 23, and has no name.
  EXPECT_EQ(PlaceSearchOptions::PlaceSearchSource_Name(24), "");
  EXPECT_EQ(ks::ClientOptions::ClientTransitFeature_Name(0), "UNKNOWN");
  EXPECT_EQ(ks::PlaceSearchResponse::PlaceSearchConfidence_Name(0), "UNKNOWN");
  // These two enumerations do not start at zero: match issues begin at 1 and waypoint kinds at 2,
  // so the numbers just below have no name.
  EXPECT_EQ(ks::PlaceSearchMatchIssue_Name(0), "");
  EXPECT_EQ(ks::WaypointKind_Name(1), "");
}

// The two totals pin the whole vocabulary up to 100000. Adding an action changes the count, and it
// changes the number of runs as well when the new number stands alone or closes a gap.
TEST(UiActionEnum, ValidValuesFormThirtyFiveRunsOf1358) {
  int valid = 0;
  int runs = 0;
  bool previous = false;
  for (int v = -1; v <= 100000; ++v) {
    const bool is_valid = UiActionScope::UiAction_IsValid(v);
    valid += is_valid;
    // A run starts at a valid number whose predecessor is not valid. With 8 valid, 9 invalid and
    // 10 valid, the step to 10 adds a run. Starting the loop at -1, which is invalid, lets 0 open
    // the first one.
    runs += is_valid && !previous;
    previous = is_valid;
  }
  EXPECT_EQ(valid, 1358);
  EXPECT_EQ(runs, 35);

  // Several of these sit right beside a number rejected below, such as 345 before 346 and 356
  // after 355, so a run whose edge shifts by one is caught by number and not just by the totals.
  for (int v : {0, 8, 10, 345, 356, 537, 1020, 9011, 17108, 90010}) {
    EXPECT_TRUE(UiActionScope::UiAction_IsValid(v)) << v;
  }
  // 90009 and 90011 are both invalid, which makes 90010 a run of one value.
  for (int v : {-1, 9, 346, 355, 538, 1000, 1019, 9010, 17109, 90009, 90011}) {
    EXPECT_FALSE(UiActionScope::UiAction_IsValid(v)) << v;
  }
}

TEST(UiActionEnum, OddNamesAreKeptAsSpelled) {
  struct NamedValue {
    const char* name;
    int value;
  };
  // The misspelled names must stay. In several pairs the corrected spelling already belongs to
  // another number, such as ADD_RECCOMENDED_FAVORITE at 78 and ADD_RECOMMENDED_FAVORITE at 2054,
  // so correcting one would make two values share a name.
  const NamedValue cases[] = {
      {"UI_ACTION_UNKNOWN", 0},
      {"ADD_RECCOMENDED_FAVORITE", 78},
      {"ADD_RECOMMENDED_FAVORITE", 2054},
      {"CREATE_RECCOMENDED_SCHOOL_FAVORITE", 82},
      {"CREATE_RECOMMENDED_SCHOOL_FAVORITE", 92},
      {"TAP_EXPLORE_CURATED_COLELCTIONS", 171},
      {"TAP_EXPLORE_CURATED_COLLECTIONS", 180},
      {"RESEARVE_TABLE_MULTI_VENDORS_SELECTION", 285},
      {"RESERVE_TABLE_MULTI_VENDORS_SELECTION", 318},
      {"TRY_AGAIN_", 2171},
      {"ELECT_DRIVING_MODE", 5025},
      {"ELECT_CYCLING_MODE", 5039},
      {"ADD_TO_FAVORITES", 6015},
      {"UNKNOWN_ACTION", 17099},
      {"PAN_UP", 9009},
      {"PAN_DOWN", 9011},
      {"PAN_RIGHT", 90010},
  };
  for (const NamedValue& c : cases) {
    EXPECT_EQ(UiActionScope::UiAction_Name(c.value), c.name) << c.value;
    // Reset for each case, so a value left by the previous name cannot satisfy the comparison
    // below.
    UiActionScope::UiAction parsed = UiActionScope::UI_ACTION_UNKNOWN;
    EXPECT_TRUE(UiActionScope::UiAction_Parse(c.name, &parsed)) << c.name;
    EXPECT_EQ(parsed, c.value) << c.name;
  }

  // 9 lies in the gap between 8 and 10, and 9010 between PAN_UP at 9009 and PAN_DOWN at 9011.
  EXPECT_EQ(UiActionScope::UiAction_Name(9), "");
  EXPECT_EQ(UiActionScope::UiAction_Name(9010), "");
  UiActionScope::UiAction untouched = UiActionScope::TAP;
  // The declared name ends in an underscore, and a name without it is not accepted as a near
  // match.
  EXPECT_FALSE(UiActionScope::UiAction_Parse("TRY_AGAIN", &untouched));
  EXPECT_FALSE(UiActionScope::UiAction_Parse("pan_right", &untouched));
  EXPECT_EQ(untouched, UiActionScope::TAP);
}

}  // namespace
