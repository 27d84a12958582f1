// Byte layouts of the directions text, guidance and step records: repeated
// numbers packed or one per tag, fields in extension ranges and other unknown
// numbers, independent selector parts, and signed values.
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

#include <cstdint>
#include <limits>
#include <string_view>

#include "wire_fixture.h"

namespace {

namespace kd = kvz::directions;
using wire::ToHex;

// Parses `in` and checks the bytes written back.
template <typename Message>
void Rewrite(std::string_view in, std::string_view out) {
  const auto m = wire::ParseHex<Message>(in);
  EXPECT_EQ(ToHex(wire::SerializeBytes(m)), ToHex(wire::FromHex(out)));
}

struct RewriteCase {
  const char* what;
  void (*check)(std::string_view, std::string_view);
  const char* in;
  const char* out;
};

void RunAll(const RewriteCase* begin, const RewriteCase* end) {
  for (const RewriteCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->what);
    c->check(c->in, c->out);
  }
}

TEST(DirectionsRepeatedNumbers, PackedOrOnePerTagOnInputFixedFormOnOutput) {
  static const RewriteCase kCases[] = {
      // Written one element per tag; a packed run is accepted.
      {"FormatToken.values_5 packed in", Rewrite<kd::FormatToken>, "2A 03 01 96 01",
       "28 01 28 96 01"},
      {"FormatTokenCountdownList.values_1 packed in", Rewrite<kd::FormatTokenCountdownList>,
       "0A 02 07 08", "08 07 08 08"},
      {"LabeledUintList.values_2 packed in", Rewrite<kd::LabeledUintList>, "12 02 03 04",
       "10 03 10 04"},
      {"FixedPointPathRecord.values_6 packed in, -1 takes ten bytes",
       Rewrite<kd::FixedPointPathRecord>, "32 0B 01 FF FF FF FF FF FF FF FF FF 01",
       "30 01 30 FF FF FF FF FF FF FF FF FF 01"},
      // An invalid element of a packed enumeration run goes to the unknown
      // fields as a plain varint; the valid elements keep their order.
      {"FormatTokenCountdownList.countdown_imminences packed with 7",
       Rewrite<kd::FormatTokenCountdownList>, "22 03 01 07 02", "20 01 20 02 20 07"},
      {"GuidanceLevelList.guidance_levels packed with 3", Rewrite<kd::GuidanceLevelList>,
       "0A 04 00 03 02 05", "08 00 08 02 08 03 08 05"},
      // Always written packed; unpacked, packed and mixed input appends in
      // wire order, and an empty list writes nothing.
      {"RouteStepIndexLists mixed forms", Rewrite<kd::RouteStepIndexLists>,
       "08 05 0A 02 06 07 08 08 10 01", "0A 04 05 06 07 08 12 01 01"},
      {"RouteStepIndexLists empty packed run", Rewrite<kd::RouteStepIndexLists>, "0A 00 12 00",
       ""},
      {"RouteStepIndexLists multi-byte values", Rewrite<kd::RouteStepIndexLists>,
       "10 AC 02 10 FF FF FF FF 0F", "12 07 AC 02 FF FF FF FF 0F"},
  };
  RunAll(std::begin(kCases), std::end(kCases));

  const auto list = wire::ParseHex<kd::FormatTokenCountdownList>("22 03 01 07 02");
  ASSERT_EQ(list.countdown_imminences_size(), 2);
  EXPECT_EQ(list.countdown_imminences(0), kd::FormatTokenCountdownList::IMMINENT_ONLY);
  EXPECT_EQ(list.countdown_imminences(1), kd::FormatTokenCountdownList::IMMINENT_AND_UPCOMING);
  EXPECT_EQ(ToHex(list.unknown_fields()), "20 07");
}

TEST(DirectionsUnknownNumbers, WrittenAfterKnownFieldsInArrivalOrder) {
  // Fields of an extension range (none is declared) and numbers the messages
  // leave out are kept as unknown fields, read before or between known ones.
  static const RewriteCase kCases[] = {
      {"Artwork: 1000 and 5 before field 1", Rewrite<kd::Artwork>, "C0 3E 05 28 07 08 01",
       "08 01 C0 3E 05 28 07"},
      {"ArtworkIcon: 1499 and 1", Rewrite<kd::ArtworkIcon>, "D8 5D 01 08 02 18 03",
       "18 03 D8 5D 01 08 02"},
      {"ArtworkShield: 1000 length-delimited", Rewrite<kd::ArtworkShield>, "C2 3E 02 41 42 10 09",
       "10 09 C2 3E 02 41 42"},
      {"ArtworkSymbol: 1500 just past the range", Rewrite<kd::ArtworkSymbol>, "E0 5D 01 0A 01 41",
       "0A 01 41 E0 5D 01"},
      {"InstructionListGroup: 950 and 3", Rewrite<kd::InstructionListGroup>, "B0 3B 01 18 02 22 00",
       "22 00 B0 3B 01 18 02"},
      {"InstructionListGroupExt: 999 and 1000", Rewrite<kd::InstructionListGroupExt>,
       "B8 3E 01 C0 3E 02 4A 00", "4A 00 B8 3E 01 C0 3E 02"},
      {"StepInstructionSet: 949 and 9", Rewrite<kd::StepInstructionSet>, "A8 3B 01 48 04 50 00",
       "50 00 A8 3B 01 48 04"},
      {"RouteStep: 1100, 1101 and 9 around fields 1 and 51", Rewrite<kd::RouteStep>,
       "E0 44 07 08 01 E8 44 08 48 09 9A 03 00", "08 01 9A 03 00 E0 44 07 E8 44 08 48 09"},
      {"FormattedString: fields 1 and 2", Rewrite<kd::FormattedString>, "0A 01 41 12 00 1A 01 42",
       "1A 01 42 0A 01 41 12 00"},
      {"GuidanceEvent: 6 before 25", Rewrite<kd::GuidanceEvent>, "30 01 CA 01 00",
       "CA 01 00 30 01"},
      {"RouteCounterQuad: 3 and 16 between 2 and 17", Rewrite<kd::RouteCounterQuad>,
       "10 01 18 02 80 01 03 88 01 04", "10 01 88 01 04 18 02 80 01 03"},
  };
  RunAll(std::begin(kCases), std::end(kCases));
}

// Parses bytes written in field order and checks that every field was taken
// as a known field and written back unchanged.
template <typename Message>
Message KnownRoundTrip(std::string_view hex) {
  Message m = wire::ExpectRoundTrip<Message>(hex);
  EXPECT_EQ(ToHex(m.unknown_fields()), "");
  return m;
}

TEST(DirectionsSelectors, EveryPresentPartIsKeptWhateverTheType) {
  // A price token with a price, an artwork, a URL and a maneuver argument.
  const auto token = KnownRoundTrip<kd::FormatToken>(
      "10 08 42 05 0D 00 00 80 3F 4A 02 08 01 72 03 0A 01 61 7A 02 08 01");
  EXPECT_EQ(token.format_token_type(), kd::FormatToken::PRICE);
  EXPECT_TRUE(token.has_format_token_price() && token.has_artwork() &&
              token.has_format_token_url() && token.has_format_token_maneuver());

  // An icon artwork with both icons, a shield and both symbols.
  const auto artwork = KnownRoundTrip<kd::Artwork>(
      "08 02 10 01 52 02 18 05 5A 02 08 01 62 02 18 06 68 01 72 01 41 "
      "7A 03 0A 01 42 82 01 03 0A 01 43");
  EXPECT_EQ(artwork.artwork_icon_10().value_3(), 5u);
  EXPECT_EQ(artwork.artwork_icon_12().value_3(), 6u);
  EXPECT_EQ(artwork.artwork_symbol_15().string_1(), "B");
  EXPECT_EQ(artwork.artwork_symbol_16().string_1(), "C");
  EXPECT_TRUE(artwork.has_artwork_shield());

  // A start event with a maneuver, an announcement, lanes and orientation.
  const auto event = KnownRoundTrip<kd::GuidanceEvent>(
      "1A 02 38 07 22 02 10 03 2A 02 20 04 50 01 C2 01 02 08 01");
  EXPECT_EQ(event.guidance_event_type(), kd::GuidanceEvent::START);
  EXPECT_TRUE(event.has_guidance_event_maneuver() && event.has_guidance_announcement() &&
              event.has_lane_guidance() && event.has_orientation_guidance());
}

TEST(DirectionsFieldOrder, WrittenByNumberWithEmptyPartsPresent) {
  // Groups read under field 3 before field 2 are written back after them.
  Rewrite<kd::GeoPointGroupSet>("1A 02 0A 00 12 00", "12 00 1A 02 0A 00");

  // Two-byte tags of fields 38 and 39: thirteen bytes in all.
  const auto measure =
      KnownRoundTrip<kd::StepMeasure>("B1 02 00 00 00 00 00 00 F0 3F B8 02 05");
  EXPECT_EQ(measure.value_38(), 1.0);
  EXPECT_EQ(measure.value_39(), 5u);

  // An element or sub-message with nothing set is still written and read as
  // present, and so are zero values and empty strings.
  const auto pairs = KnownRoundTrip<kd::RouteUintPairDList>("0A 02 0A 00 0A 00");
  ASSERT_EQ(pairs.route_uint_pair_d_holders_size(), 2);
  EXPECT_TRUE(pairs.route_uint_pair_d_holders(0).has_route_uint_pair_d());
  EXPECT_FALSE(pairs.route_uint_pair_d_holders(1).has_route_uint_pair_d());
  const auto traffic = KnownRoundTrip<kd::TrafficConditionInfo>("08 00 12 00");
  EXPECT_TRUE(traffic.has_traffic_condition() && traffic.has_string_2());
  EXPECT_FALSE(traffic.has_string_3());
}

TEST(DirectionsSignedValues, VarintAndZigzagForms) {
  // int32 fields: a negative value is a ten-byte varint.
  kd::GuidanceEvent event;
  event.set_value_12(-2);
  EXPECT_EQ(ToHex(wire::SerializeBytes(event)), "60 FE FF FF FF FF FF FF FF FF 01");

  // sint32 and sint64 fields are zigzag-encoded.
  kd::RoadKindEntry road;
  road.set_value_1(-1);
  EXPECT_EQ(ToHex(wire::SerializeBytes(road)), "08 01");
  road.set_value_1(std::numeric_limits<int32_t>::min());
  EXPECT_EQ(ToHex(wire::SerializeBytes(road)), "08 FF FF FF FF 0F");

  const auto lane = wire::ParseHex<kd::LaneDirectionEntry>("08 02");
  EXPECT_EQ(lane.value_1(), 1);

  kd::RouteOffset offset;
  offset.set_value_1(std::numeric_limits<int64_t>::min());
  EXPECT_EQ(ToHex(wire::SerializeBytes(offset)), "08 FF FF FF FF FF FF FF FF FF 01");
  EXPECT_EQ(wire::ParseHex<kd::RouteOffset>("08 01").value_1(), -1);

  const auto segment = wire::ParseHex<kd::OrientationGuidanceSegment>("10 03 18 04");
  EXPECT_EQ(segment.value_2(), -2);
  EXPECT_EQ(segment.value_3(), 2);
  EXPECT_EQ(wire::ParseHex<kd::GuidanceLocation>("18 05").value_3(), -3);
  EXPECT_EQ(wire::ParseHex<kd::RouteSignedPair>("08 01 10 02").value_1(), -1);
  EXPECT_EQ(wire::ParseHex<kd::RouteSignedPairEntry>("10 01").value_2(), -1);

  // uint32 and uint64 fields beside them are plain varints.
  EXPECT_EQ(wire::ParseHex<kd::RouteSignedPairEntry>("08 FF FF FF FF 0F").value_1(), 0xFFFFFFFFu);
  EXPECT_EQ(wire::ParseHex<kd::GeoPointEntry>("08 FF FF FF FF FF FF FF FF FF 01").value_1(),
            std::numeric_limits<uint64_t>::max());
}

}  // namespace
