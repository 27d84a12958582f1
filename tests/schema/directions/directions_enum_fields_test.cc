// Closed enumeration fields of the directions text, guidance and step records:
// each accepts exactly its listed values. A value outside goes, whole, to the
// message's unknown fields and is written back unchanged.
#include "directions/artwork.pb.h"
#include "directions/directions_records.pb.h"
#include "directions/formatted_string.pb.h"
#include "directions/guidance_event.pb.h"
#include "directions/instruction_text.pb.h"
#include "directions/lane_guidance.pb.h"
#include "directions/maneuver.pb.h"
#include "directions/orientation_guidance.pb.h"
#include "directions/route_annotation_records.pb.h"
#include "directions/route_step.pb.h"
#include "directions/traffic_condition.pb.h"

#include <gtest/gtest.h>

#include <string_view>

#include "wire_fixture.h"

namespace {

namespace kd = kvz::directions;

// Parses one enumeration field and checks whether the value was taken into
// the field (nothing unknown) or kept aside (all of it unknown).
template <typename Message>
void CheckOne(std::string_view hex, bool accepted) {
  // The round trip must hold for both outcomes: an accepted value is written from its field and a
  // rejected one from the unknown fields. With a single field in the input there is no order to
  // change, so the output equals the input in either case.
  const Message m = wire::ExpectRoundTrip<Message>(hex);
  // The unknown fields are raw wire bytes, tag included. For FormatToken, 10 06 is taken and
  // leaves them empty, while 10 07 is rejected and leaves exactly 10 07. Passing the expected hex
  // through FromHex and ToHex gives both sides the same spelling, so spacing or letter case in a
  // table row cannot cause a mismatch.
  EXPECT_EQ(wire::ToHex(m.unknown_fields()), accepted ? "" : wire::ToHex(wire::FromHex(hex)));
}

// One row of the table below. The message type is hidden behind a plain function pointer, which
// lets rows for many unrelated message classes share one array and one loop. A new row needs a
// matching label, CheckOne instantiation and tag; nothing checks that these three agree.
struct EnumCase {
  // Used for the failure trace alone. It does not select the field under test, so a wrong label
  // still passes but points a reader to the wrong place.
  const char* field;
  // An instantiation of CheckOne, which fixes the message class to parse. The field inside that
  // class is chosen by the tag at the start of hex.
  void (*check)(std::string_view, bool);
  // Exactly one field, since CheckOne compares the unknown bytes with the whole string. Tags from
  // field 16 up take two bytes: in 90 01 02 the tag is 90 01, field 18, and the value is 2. Values
  // from 128 up do so too: in 10 80 02 the tag is 10, field 2, and the value is 0 + 2 * 128 = 256.
  // The ten-byte form ending in 01 is -1.
  const char* hex;
  // Expected outcome, written by hand from the enumeration's list. Values are hexadecimal, so 10
  // 12 means 18 and 10 13 means 19. Where a list has gaps, a value between two accepted ones can
  // be false, as 7 is between 6 and 8 in FormatToken. When a value is added to an enumeration, the
  // row that expects its rejection has to change.
  bool accepted;
};

// Boundaries and gaps of each field; hex is the tag then the varint value.
const EnumCase kCases[] = {
    {"FormatToken.format_token_type", CheckOne<kd::FormatToken>, "10 06", true},
    {"FormatToken.format_token_type", CheckOne<kd::FormatToken>, "10 07", false},
    {"FormatToken.format_token_type", CheckOne<kd::FormatToken>, "10 08", true},
    {"FormatToken.format_token_type", CheckOne<kd::FormatToken>, "10 12", true},
    {"FormatToken.format_token_type", CheckOne<kd::FormatToken>, "10 13", false},
    {"FormatToken.format_token_type", CheckOne<kd::FormatToken>,
     "10 FF FF FF FF FF FF FF FF FF 01", false},
    {"FormatTokenCountdownList.countdown_imminences", CheckOne<kd::FormatTokenCountdownList>,
     "20 03", true},
    {"FormatTokenCountdownList.countdown_imminences", CheckOne<kd::FormatTokenCountdownList>,
     "20 04", false},
    {"FormatTokenGenericString.generic_string_type", CheckOne<kd::FormatTokenGenericString>,
     "10 05", true},
    {"FormatTokenGenericString.generic_string_type", CheckOne<kd::FormatTokenGenericString>,
     "10 06", false},
    {"FormatTokenGenericString.privacy_filter", CheckOne<kd::FormatTokenGenericString>, "20 03",
     true},
    {"FormatTokenGenericString.privacy_filter", CheckOne<kd::FormatTokenGenericString>, "20 04",
     false},
    {"FormatTokenManeuver.maneuver_type", CheckOne<kd::FormatTokenManeuver>, "08 07", true},
    {"FormatTokenManeuver.maneuver_type", CheckOne<kd::FormatTokenManeuver>, "08 08", false},
    {"FormatTokenManeuver.maneuver_type", CheckOne<kd::FormatTokenManeuver>, "08 4F", false},
    {"FormatTokenManeuver.maneuver_type", CheckOne<kd::FormatTokenManeuver>, "08 58", true},
    {"FormatTokenManeuver.maneuver_type", CheckOne<kd::FormatTokenManeuver>, "08 59", false},
    {"FormatTokenCombination.value_2", CheckOne<kd::FormatTokenCombination>, "10 0D", true},
    {"FormatTokenCombination.value_2", CheckOne<kd::FormatTokenCombination>, "10 0E", false},
    {"FormatStyle.format_style_type", CheckOne<kd::FormatStyle>, "10 04", true},
    {"FormatStyle.format_style_type", CheckOne<kd::FormatStyle>, "10 05", false},
    {"FormatStyleAction.format_style_action_type", CheckOne<kd::FormatStyleAction>, "08 01", true},
    {"FormatStyleAction.format_style_action_type", CheckOne<kd::FormatStyleAction>, "08 02", false},
    {"FormatCondition.format_condition_operator", CheckOne<kd::FormatCondition>, "08 05", true},
    {"FormatCondition.format_condition_operator", CheckOne<kd::FormatCondition>, "08 06", false},
    {"RealtimeStatusInfo.realtime_status", CheckOne<kd::RealtimeStatusInfo>, "08 06", true},
    {"RealtimeStatusInfo.realtime_status", CheckOne<kd::RealtimeStatusInfo>, "08 07", false},
    {"RealtimeStatusInfo.value_2", CheckOne<kd::RealtimeStatusInfo>, "10 03", true},
    {"RealtimeStatusInfo.value_2", CheckOne<kd::RealtimeStatusInfo>, "10 04", false},

    {"Artwork.artwork_type", CheckOne<kd::Artwork>, "08 04", true},
    {"Artwork.artwork_type", CheckOne<kd::Artwork>, "08 05", false},
    {"Artwork.artwork_use", CheckOne<kd::Artwork>, "10 01", true},
    {"Artwork.artwork_use", CheckOne<kd::Artwork>, "10 02", false},
    {"Artwork.artwork_use", CheckOne<kd::Artwork>, "10 07", true},
    {"Artwork.artwork_use", CheckOne<kd::Artwork>, "10 08", false},
    {"Artwork.artwork_use", CheckOne<kd::Artwork>, "10 0C", true},
    {"Artwork.artwork_use", CheckOne<kd::Artwork>, "10 0D", false},
    {"Artwork.artwork_badge", CheckOne<kd::Artwork>, "68 01", true},
    {"Artwork.artwork_badge", CheckOne<kd::Artwork>, "68 02", false},

    {"ManeuverInfo.jct_type", CheckOne<kd::ManeuverInfo>, "10 01", true},
    {"ManeuverInfo.jct_type", CheckOne<kd::ManeuverInfo>, "10 02", false},
    {"ManeuverInfo.maneuver_type", CheckOne<kd::ManeuverInfo>, "18 0A", false},
    {"ManeuverInfo.maneuver_type", CheckOne<kd::ManeuverInfo>, "18 0B", true},
    {"ManeuverInfo.driving_side", CheckOne<kd::ManeuverInfo>, "20 01", true},
    {"ManeuverInfo.driving_side", CheckOne<kd::ManeuverInfo>, "20 02", false},
    {"RoadKindEntry.road_kind", CheckOne<kd::RoadKindEntry>, "10 02", true},
    {"RoadKindEntry.road_kind", CheckOne<kd::RoadKindEntry>, "10 03", false},
    {"RoadKindEntry.ramp_type", CheckOne<kd::RoadKindEntry>, "18 02", true},
    {"RoadKindEntry.ramp_type", CheckOne<kd::RoadKindEntry>, "18 03", false},

    {"StepInstructionSet.value_10", CheckOne<kd::StepInstructionSet>, "50 04", true},
    {"StepInstructionSet.value_10", CheckOne<kd::StepInstructionSet>, "50 05", false},
    {"StepInstructionSet.value_10", CheckOne<kd::StepInstructionSet>,
     "50 FF FF FF FF FF FF FF FF FF 01", false},

    {"GuidanceEvent.guidance_event_type", CheckOne<kd::GuidanceEvent>, "50 0E", true},
    {"GuidanceEvent.guidance_event_type", CheckOne<kd::GuidanceEvent>, "50 0F", false},
    {"GuidanceEventDetail.value_1", CheckOne<kd::GuidanceEventDetail>, "08 02", true},
    {"GuidanceEventDetail.value_1", CheckOne<kd::GuidanceEventDetail>, "08 03", false},
    {"GuidanceLevelList.guidance_levels", CheckOne<kd::GuidanceLevelList>, "08 02", true},
    {"GuidanceLevelList.guidance_levels", CheckOne<kd::GuidanceLevelList>, "08 03", false},
    {"GuidanceEventCondition.value_1", CheckOne<kd::GuidanceEventCondition>, "08 05", true},
    {"GuidanceEventCondition.value_1", CheckOne<kd::GuidanceEventCondition>, "08 06", false},
    {"GuidanceEventCondition.guidance_condition_operator", CheckOne<kd::GuidanceEventCondition>,
     "10 03", true},
    {"GuidanceEventCondition.guidance_condition_operator", CheckOne<kd::GuidanceEventCondition>,
     "10 04", false},
    {"GuidanceEventManeuver.maneuver_type", CheckOne<kd::GuidanceEventManeuver>, "28 0D", false},
    {"GuidanceEventManeuver.maneuver_type", CheckOne<kd::GuidanceEventManeuver>, "28 13", false},
    {"GuidanceEventManeuver.maneuver_type", CheckOne<kd::GuidanceEventManeuver>, "28 14", true},
    {"GuidanceEventManeuver.maneuver_type", CheckOne<kd::GuidanceEventManeuver>, "28 28", false},
    {"GuidanceEventManeuver.maneuver_type", CheckOne<kd::GuidanceEventManeuver>, "28 29", true},
    {"GuidanceEventManeuver.maneuver_type", CheckOne<kd::GuidanceEventManeuver>, "28 42", true},
    {"GuidanceEventManeuver.maneuver_type", CheckOne<kd::GuidanceEventManeuver>, "28 43", false},
    {"LaneDirectionEntry.lane_direction", CheckOne<kd::LaneDirectionEntry>, "10 00", true},
    {"LaneDirectionEntry.lane_direction", CheckOne<kd::LaneDirectionEntry>, "10 03", false},
    {"LaneDirectionEntry.lane_direction", CheckOne<kd::LaneDirectionEntry>, "10 40", true},
    {"LaneDirectionEntry.lane_direction", CheckOne<kd::LaneDirectionEntry>, "10 41", false},
    {"LaneDirectionEntry.lane_direction", CheckOne<kd::LaneDirectionEntry>, "10 80 02", true},
    {"LaneDirectionEntry.lane_direction", CheckOne<kd::LaneDirectionEntry>, "10 80 04", false},
    {"GuidanceAnnouncement.announcement_alignment", CheckOne<kd::GuidanceAnnouncement>, "20 04",
     true},
    {"GuidanceAnnouncement.announcement_alignment", CheckOne<kd::GuidanceAnnouncement>, "20 05",
     false},
    {"OrientationGuidance.orientation_guidance_type", CheckOne<kd::OrientationGuidance>, "08 05",
     true},
    {"OrientationGuidance.orientation_guidance_type", CheckOne<kd::OrientationGuidance>, "08 06",
     false},
    {"GuidanceHeading.heading_reference", CheckOne<kd::GuidanceHeading>, "18 02", true},
    {"GuidanceHeading.heading_reference", CheckOne<kd::GuidanceHeading>, "18 03", false},
    {"RouteOffset.route_offset_type", CheckOne<kd::RouteOffset>, "10 02", true},
    {"RouteOffset.route_offset_type", CheckOne<kd::RouteOffset>, "10 03", false},

    {"StepNotice.notice_level", CheckOne<kd::StepNotice>, "10 03", true},
    {"StepNotice.notice_level", CheckOne<kd::StepNotice>, "10 04", false},
    {"RouteStep.maneuver_type", CheckOne<kd::RouteStep>, "38 58", true},
    {"RouteStep.maneuver_type", CheckOne<kd::RouteStep>, "38 59", false},
    {"RouteStep.jct_type", CheckOne<kd::RouteStep>, "50 01", true},
    {"RouteStep.jct_type", CheckOne<kd::RouteStep>, "50 02", false},
    {"RouteStep.transport_type", CheckOne<kd::RouteStep>, "88 01 06", true},
    {"RouteStep.transport_type", CheckOne<kd::RouteStep>, "88 01 07", false},
    {"RouteStep.driving_side", CheckOne<kd::RouteStep>, "90 01 01", true},
    {"RouteStep.driving_side", CheckOne<kd::RouteStep>, "90 01 02", false},

    {"RouteStyleAnnotation.route_style_annotation_kind", CheckOne<kd::RouteStyleAnnotation>,
     "08 00", true},
    {"RouteStyleAnnotation.route_style_annotation_kind", CheckOne<kd::RouteStyleAnnotation>,
     "08 01", false},
    {"RouteSpanKindEntry.value_1", CheckOne<kd::RouteSpanKindEntry>, "08 02", true},
    {"RouteSpanKindEntry.value_1", CheckOne<kd::RouteSpanKindEntry>, "08 03", false},
    {"TrafficConditionInfo.traffic_condition", CheckOne<kd::TrafficConditionInfo>, "08 05", true},
    {"TrafficConditionInfo.traffic_condition", CheckOne<kd::TrafficConditionInfo>, "08 06", false},
    {"TrafficConditionInfo.traffic_condition", CheckOne<kd::TrafficConditionInfo>,
     "08 FF FF FF FF FF FF FF FF FF 01", false},
    {"PromptRecord.prompt_type", CheckOne<kd::PromptRecord>, "08 01", true},
    {"PromptRecord.prompt_type", CheckOne<kd::PromptRecord>, "08 02", false},
};

// The table samples the edges of each list and some of its gaps, not each possible number. An
// accepted row next to a rejected one pins the edge: 6 taken and 7 refused for
// RealtimeStatusInfo.realtime_status shows that the list ends at 6 there.
TEST(DirectionsEnumFields, AcceptExactlyTheirValues) {
  for (const EnumCase& c : kCases) {
    // The checks run inside a shared template, so a failure there would name the same source line
    // for each row. The trace adds the row, for example "Artwork.artwork_use <- 10 02". It lives
    // until the end of the loop body, so rows do not inherit each other's text.
    SCOPED_TRACE(testing::Message() << c.field << " <- " << c.hex);
    // The call goes through the row's pointer, and the C string converts to a string_view. The
    // comparison in CheckOne is a non-fatal EXPECT, so a mismatch there is recorded and the loop
    // goes on to the remaining rows.
    c.check(c.hex, c.accepted);
  }
}

// A rejected value leaves the field unset, so it keeps reading its default,
// and is written after the fields that were taken.
TEST(DirectionsEnumFields, RejectedValueLeavesFieldAtDefaultAndIsWrittenLast) {
  // Field 4 carries 7, which is outside its list, and comes before field 2 with the value 5. The
  // rejected field is placed first on purpose: were it last, the output would match the input and
  // show nothing about order. Since the bytes do move, plain ParseHex is used here and not the
  // round-trip helper.
  const auto announcement = wire::ParseHex<kd::GuidanceAnnouncement>("20 07 10 05");
  // The tag was on the wire, but presence stays off because the value never reached the field.
  // Code that asks has_announcement_alignment cannot tell a rejected value from a missing one; the
  // difference shows in the unknown fields.
  EXPECT_FALSE(announcement.has_announcement_alignment());
  // The getter gives AT_START, the declared default, and not the zero value UNKNOWN_ALIGNMENT.
  EXPECT_EQ(announcement.announcement_alignment(), kd::GuidanceAnnouncement::AT_START);
  // Known fields are written first and the unknown bytes are appended, so 20 07 10 05 comes back
  // as 10 05 20 07. The pair 20 07 moves as a unit, tag and value together.
  EXPECT_EQ(wire::ToHex(wire::SerializeBytes(announcement)), "10 05 20 07");

  // The same arrangement with a length-delimited neighbour: field 4 holds the unlisted value 9,
  // then field 1 holds one byte, 41. The parser must step over the rejected varint and still read
  // the string that follows.
  const auto generic = wire::ParseHex<kd::FormatTokenGenericString>("20 09 0A 01 41");
  EXPECT_FALSE(generic.has_privacy_filter());
  // A reader sees PUBLIC here although the sender wrote something else. Code that must notice
  // values it does not know has to look beyond this getter.
  EXPECT_EQ(generic.privacy_filter(), kd::PRIVACY_FILTER_PUBLIC);
  // The string field comes out first even though it was read second, and the 9 is passed on
  // unchanged to the next reader.
  EXPECT_EQ(wire::ToHex(wire::SerializeBytes(generic)), "0A 01 41 20 09");
}

}  // namespace
