// Wire behaviour of trail heads, hike values, linked services, business hours
// and EV chargers.
#include "place_components/hiking.pb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "place_components/ev_charger.pb.h"
#include "place_components/linked_services.pb.h"
#include "wire_fixture.h"

namespace {

namespace pc = kvz::place_components;
using wire::FromHex;
using wire::Reserialize;
using wire::ToHex;

// The widest value of each number field survives; a field declared narrower
// than it is would come back shorter.
TEST(ComponentNumberWidths, LargestValuesRoundTrip) {
  // Each row carries a single field, so a failure points straight at that field. Ten bytes are the
  // full 64-bit width; FF FF FF FF 0F is 2^32 - 1. The second row, 80 repeated nine times and then
  // 01, sets only bit 63.
  const struct {
    const char* field;
    wire::Reserializer reserialize;
    const char* hex;
  } kCases[] = {
      {"BusinessHoursComponentValue.number_2", &Reserialize<pc::BusinessHoursComponentValue>,
       "10 FF FF FF FF FF FF FF FF FF 01"},
      {"BusinessHoursComponentValue.number_3", &Reserialize<pc::BusinessHoursComponentValue>,
       "18 80 80 80 80 80 80 80 80 80 01"},
      {"EvChargerComponentValue.number_3", &Reserialize<pc::EvChargerComponentValue>,
       "18 FF FF FF FF FF FF FF FF FF 01"},
      {"HikeAssociatedInfoComponentValue.number_1",
       &Reserialize<pc::HikeAssociatedInfoComponentValue>, "08 FF FF FF FF FF FF FF FF FF 01"},
      {"EvPlug.number_4", &Reserialize<pc::EvPlug>, "20 FF FF FF FF 0F"},
      {"EvPlugAvailability.number_1", &Reserialize<pc::EvPlugAvailability>, "08 FF FF FF FF 0F"},
      {"EvPlugAvailability.number_2", &Reserialize<pc::EvPlugAvailability>, "10 FF FF FF FF 0F"},
      {"HikeSummaryComponentValue.number_4", &Reserialize<pc::HikeSummaryComponentValue>,
       "20 FF FF FF FF 0F"},
      {"TrailHeadComponentValue.number_4", &Reserialize<pc::TrailHeadComponentValue>,
       "20 FF FF FF FF 0F"},
  };
  for (const auto& c : kCases) {
    const std::string bytes = FromHex(c.hex);
    EXPECT_EQ(ToHex(c.reserialize(bytes)), ToHex(bytes)) << c.field;
  }
  const auto hours =
      wire::ParseHex<pc::BusinessHoursComponentValue>("10 FF FF FF FF FF FF FF FF FF 01");
  // Confirms the value as well as the bytes: a signed 64-bit field would write the same ten bytes
  // but read as -1.
  EXPECT_EQ(hours.number_2(), UINT64_MAX);
}

// C0 3E is the tag of field 1000 as a varint. The third element has it before field 2, and only
// that element changes order when written.
TEST(LinkedServiceComponentValueWire, BusinessHoursKeepOrderAndTheirOwnUnknownFields) {
  const auto service = wire::ParseHex<pc::LinkedServiceComponentValue>(
      "1A 05 10 01 C0 3E 01 1A 02 10 02 1A 05 C0 3E 03 10 03");
  ASSERT_EQ(service.business_hours_size(), 3);
  for (int i = 0; i < 3; ++i) {
    // Elements carry 1, 2 and 3 in arrival order, so the index gives the expected number.
    EXPECT_EQ(service.business_hours(i).number_2(), static_cast<uint64_t>(i + 1));
  }
  // Each value writes its own field 1000 after its known fields.
  EXPECT_EQ(ToHex(wire::SerializeBytes(service)),
            "1A 05 10 01 C0 3E 01 1A 02 10 02 1A 05 10 03 C0 3E 03");
}

// Field 3 carries 2, which the closed enumeration does not accept, so it is kept as an unknown
// field and written behind field 4, although its number is lower.
TEST(TrailHeadComponentValueWire, RefusedDisplayTypeFollowsTheKnownFields) {
  const auto value = wire::ParseHex<pc::TrailHeadComponentValue>("18 02 20 05");
  EXPECT_FALSE(value.has_hiking_display_type());
  EXPECT_EQ(ToHex(wire::SerializeBytes(value)), "20 05 18 02");
}

// The outer 0A 0A holds ten bytes: a factoid list of five, then C0 3E 01. The list holds 0A 00 and
// C0 3E 02. The last C0 3E 09 lies outside those ten bytes and belongs to the value.
TEST(TrailHeadComponentValueWire, UnknownFieldsStayAtTheirOwnLevel) {
  // Field 1000 inside the trail head and inside its factoid list, field 1000
  // of the value itself after them.
  const auto value = wire::ExpectRoundTrip<pc::TrailHeadComponentValue>(
      "0A 0A 12 05 0A 00 C0 3E 02 C0 3E 01 C0 3E 09");
  ASSERT_EQ(value.trail_heads_size(), 1);
  EXPECT_EQ(value.trail_heads(0).factoid_list().factoids_size(), 1);
  // Writing the inner message alone shows that it owns the 01 and 02 records but not the 09.
  EXPECT_EQ(ToHex(wire::SerializeBytes(value.trail_heads(0))), "12 05 0A 00 C0 3E 02 C0 3E 01");
}

TEST(HikeValuesWire, GeometryBytesAndZeroFilterNumber) {
  // FF 00 C3 28 is not valid UTF-8 and contains a zero byte, so it survives only if the field is
  // treated as raw bytes with a length.
  const auto geometry =
      wire::ExpectRoundTrip<pc::HikeGeometryComponentValue>("0A 04 FF 00 C3 28");
  EXPECT_EQ(geometry.geometry(), FromHex("FF 00 C3 28"));

  pc::TrailHeadComponentFilter filter;
  EXPECT_EQ(ToHex(wire::SerializeBytes(filter)), "");
  // Setting the number to 0 makes it present, so the filter no longer writes an empty message.
  filter.set_number_1(0);
  EXPECT_EQ(ToHex(wire::SerializeBytes(filter)), "08 00");
}

}  // namespace
