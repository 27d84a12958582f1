// Aerial tours: the camera pose's default of 1.0 with presence, fixed-width
// floating-point fields kept bit for bit, and the tour's extension range.
#include "place_components/aerial_tour.pb.h"

#include <gtest/gtest.h>

#include <string>

#include "wire_fixture.h"

namespace {

using kvz::place_components::AerialTourMarker;
using kvz::place_components::CameraPose;
using kvz::place_components::ZundrelComponentValue;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

TEST(CameraPoseWire, FieldTenReadsOneWhileAbsent) {
  CameraPose pose = ParseHex<CameraPose>("");
  EXPECT_FALSE(pose.has_value_10());
  EXPECT_EQ(pose.value_10(), 1.0f);
  EXPECT_EQ(pose.value_9(), 0.0f);
  EXPECT_EQ(pose.value_1(), 0.0);
  EXPECT_EQ(SerializeBytes(pose), "");
  EXPECT_EQ(CameraPose::default_instance().value_10(), 1.0f);

  pose.set_value_10(0.0f);
  EXPECT_EQ(ToHex(SerializeBytes(pose)), "55 00 00 00 00");
  const CameraPose zero = ParseHex<CameraPose>("55 00 00 00 00");
  EXPECT_TRUE(zero.has_value_10());
  EXPECT_EQ(zero.value_10(), 0.0f);

  // A merge takes field 10 only from a source in which it is present.
  CameraPose target = zero;
  target.MergeFrom(ParseHex<CameraPose>("4D 00 00 80 3F"));
  EXPECT_EQ(target.value_10(), 0.0f);
  target.MergeFrom(ParseHex<CameraPose>("55 00 00 00 40"));
  EXPECT_EQ(target.value_10(), 2.0f);

  target.Clear();
  EXPECT_FALSE(target.has_value_10());
  EXPECT_EQ(target.value_10(), 1.0f);
}

TEST(CameraPoseWire, FloatingPointFieldsKeepEveryBit) {
  // Doubles at fields 1 and 8, floats at 9 to 11: a signalling NaN, a quiet
  // NaN with payload, infinities and negative zero.
  const char* const cases[] = {
      "09 01 00 00 00 00 00 F0 7F",  // field 1, signalling NaN
      "41 00 00 00 00 00 00 F0 FF",  // field 8, -infinity
      "41 00 00 00 00 00 00 00 80",  // field 8, -0.0
      "4D 01 00 80 7F",              // field 9, signalling NaN
      "55 34 12 C0 7F",              // field 10, quiet NaN with payload
      "5D 00 00 80 7F",              // field 11, +infinity
  };
  for (const char* hex : cases) wire::ExpectAllKnown<CameraPose>(hex);

  // All eleven in order: eight 9-byte doubles, then three 5-byte floats.
  CameraPose pose;
  pose.set_value_1(1.0);
  pose.set_value_8(1.0);
  pose.set_value_9(1.0f);
  pose.set_value_11(1.0f);
  EXPECT_EQ(ToHex(SerializeBytes(pose)),
            "09 00 00 00 00 00 00 F0 3F 41 00 00 00 00 00 00 F0 3F 4D 00 00 80 3F 5D 00 00 80 3F");
}

TEST(AerialTourWire, MarkerHoldsTheLargestUnsignedValue) {
  const AerialTourMarker marker = wire::ExpectRoundTrip<AerialTourMarker>("08 FF FF FF FF 0F 15 00 00 80 3F");
  EXPECT_EQ(marker.value_1(), 4294967295u);
  EXPECT_EQ(marker.value_2(), 1.0f);
}

TEST(AerialTourWire, TourKeepsListsAndUnknownFieldsAfterThem) {
  EXPECT_EQ(SerializeBytes(ZundrelComponentValue()), "");
  EXPECT_FALSE(ZundrelComponentValue().flag_2());
  // Inside the range 200 to 699 (no extension declared) and just past it.
  wire::ExpectAllUnknown<ZundrelComponentValue>("C0 0C 01 D8 2B 02 E0 2B 03");

  // Field 700, two poses (the second with field 10 set to 0), a marker, a
  // caption with one localized string, then field 200.
  const ZundrelComponentValue tour = ParseHex<ZundrelComponentValue>(
      "E0 2B 03 0A 00 0A 05 55 00 00 00 00 10 01 1A 02 08 05 22 04 0A 02 1A 00 C0 0C 01");
  ASSERT_EQ(tour.camera_poses_size(), 2);
  EXPECT_EQ(tour.camera_poses(0).value_10(), 1.0f);
  EXPECT_EQ(tour.camera_poses(1).value_10(), 0.0f);
  EXPECT_TRUE(tour.flag_2());
  EXPECT_EQ(tour.aerial_tour_markers(0).value_1(), 5u);
  EXPECT_TRUE(tour.aerial_tour_captions(0).localized_strings(0).has_text());
  EXPECT_EQ(ToHex(SerializeBytes(tour)),
            "0A 00 0A 05 55 00 00 00 00 10 01 1A 02 08 05 22 04 0A 02 1A 00 E0 2B 03 C0 0C 01");
}

}  // namespace
