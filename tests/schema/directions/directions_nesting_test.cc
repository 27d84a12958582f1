// Recursive formatted strings and condition trees, and the initialization of
// records that hold coordinates and fixed points deep down.
#include "directions/directions_records.pb.h"
#include "directions/formatted_string.pb.h"
#include "directions/guidance_event.pb.h"
#include "directions/route_step.pb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wire_fixture.h"

namespace {

namespace kd = kvz::directions;
using wire::FromHex;

std::string Varint(uint64_t v) {
  std::string out;
  for (; v >= 0x80; v >>= 7) out.push_back(static_cast<char>((v & 0x7F) | 0x80));
  out.push_back(static_cast<char>(v));
  return out;
}

// Bytes of `levels` messages nested below the outermost one. `tags` are the
// length-delimited tags from the outside in, repeated as the path cycles; the
// innermost message is empty.
std::string Nested(const std::vector<std::string>& tags, int levels) {
  std::string inner;
  for (int level = levels - 1; level >= 0; --level) {
    const std::string& tag = tags[level % tags.size()];
    inner = tag + Varint(inner.size()) + inner;
  }
  return inner;
}

template <typename Message>
void ExpectDepthLimit(const std::vector<std::string>& tags) {
  // The outermost message and 100 nested levels parse; one level more fails
  // the whole parse, checked and partial alike.
  const std::string at_limit = Nested(tags, 100);
  const std::string past_limit = Nested(tags, 101);
  Message m;
  EXPECT_TRUE(m.ParsePartialFromString(at_limit));
  EXPECT_TRUE(m.ParseFromString(at_limit));
  EXPECT_EQ(wire::SerializeBytes(m), at_limit);
  EXPECT_FALSE(m.ParsePartialFromString(past_limit));
  EXPECT_FALSE(m.ParseFromString(past_limit));
}

TEST(DirectionsNesting, HundredLevelsParseAndOneMoreFails) {
  const std::string condition_children = FromHex("1A");        // FormatCondition 3
  const std::string conditional = FromHex("3A");               // FormattedString 7
  const std::string conditional_text = FromHex("0A");          // ConditionalFormattedString 1
  const std::string token = FromHex("22");                     // FormattedString 4
  const std::string combination_list = FromHex("8A 01");       // FormatToken 17
  const std::string combination = FromHex("12");               // FormatTokenCombinationList 2
  const std::string combination_text = FromHex("0A");          // FormatTokenCombination 1
  const std::string condition = FromHex("12");                 // ConditionalFormattedString 2

  {
    SCOPED_TRACE("condition tree");
    ExpectDepthLimit<kd::FormatCondition>({condition_children});
  }
  {
    SCOPED_TRACE("conditional alternatives");
    ExpectDepthLimit<kd::FormattedString>({conditional, conditional_text});
  }
  {
    SCOPED_TRACE("token combinations");
    ExpectDepthLimit<kd::FormattedString>({token, combination_list, combination, combination_text});
  }
  {
    SCOPED_TRACE("condition tree under a conditional alternative");
    std::vector<std::string> path = {conditional, condition};
    path.resize(101, condition_children);
    ExpectDepthLimit<kd::FormattedString>(path);
  }
}

// A coordinate with its latitude only, and one with latitude and longitude.
constexpr const char* kLatitudeOnly = "09 00 00 00 00 00 00 F0 3F";
constexpr const char* kFullCoordinate =
    "09 00 00 00 00 00 00 F0 3F 11 00 00 00 00 00 00 00 40";

// Wraps `inner` hex as the length-delimited field with the given tag hex.
std::string Field(std::string_view tag, const std::string& inner) {
  return std::string(tag) + wire::ToHex(Varint(FromHex(inner).size())) + " " + inner;
}

template <typename Message>
void ExpectInitialized(const std::string& hex, bool initialized) {
  SCOPED_TRACE(hex);
  const std::string bytes = FromHex(hex);
  Message checked;
  EXPECT_EQ(checked.ParseFromString(bytes), initialized);
  // A partial parse keeps everything, complete or not.
  const Message partial = wire::ExpectRoundTrip<Message>(hex);
  EXPECT_EQ(partial.IsInitialized(), initialized);
}

TEST(DirectionsInitialization, IncompleteCoordinateOrFixedPointAtAnyDepth) {
  for (const bool complete : {false, true}) {
    const std::string coordinate = complete ? kFullCoordinate : kLatitudeOnly;
    // GuidanceEvent 24 -> OrientationGuidance 9 -> GuidanceLocation 1.
    ExpectInitialized<kd::GuidanceEvent>(
        Field("C2 01 ", Field("4A ", Field("0A ", coordinate))), complete);
    // GuidanceEvent 4 -> GuidanceAnnouncement 12 -> label list 1 -> label 2
    // -> GuidancePath 4 -> GuidanceLocation 1.
    ExpectInitialized<kd::GuidanceEvent>(
        Field("22 ", Field("62 ", Field("0A ", Field("12 ", Field("22 ", Field("0A ", coordinate)))))),
        complete);
    // RouteStep 35 -> GuidanceEvent 24 -> OrientationGuidance 2 -> segment 4
    // -> GuidancePath 4 -> GuidanceLocation 1; and RouteStep 45 -> landmark 3.
    ExpectInitialized<kd::RouteStep>(
        Field("9A 02 ",
              Field("C2 01 ", Field("12 ", Field("22 ", Field("22 ", Field("0A ", coordinate)))))),
        complete);
    ExpectInitialized<kd::RouteStep>(Field("EA 02 ", Field("1A ", coordinate)), complete);
    // GeoPointGroupSet 3 -> GeoPointGroup 2 -> GeoPointEntry 2.
    ExpectInitialized<kd::GeoPointGroupSet>(Field("1A ", Field("12 ", Field("12 ", coordinate))),
                                            complete);
    // FixedPointPathRecord 3 holds fixed points, whose two fields are required.
    ExpectInitialized<kd::FixedPointPathRecord>(
        Field("1A ", complete ? "0D 01 00 00 00 15 02 00 00 00" : "0D 01 00 00 00"), complete);
  }
  // A location without a coordinate needs nothing.
  ExpectInitialized<kd::GuidanceEvent>(Field("C2 01 ", Field("4A ", "18 01")), true);
}

}  // namespace
