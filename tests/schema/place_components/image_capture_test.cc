// Capture geometry: the non-zero default of the camera model, enumerations
// without a value 0, floats written as fixed four bytes, and deep copies of a
// capture with its cameras.
#include "place_components/image_capture.pb.h"

#include <gtest/gtest.h>

#include <string>

#include "wire_fixture.h"

namespace {

using kvz::place_components::CaptureImageInfo;
using kvz::place_components::CaptureKind;
using kvz::place_components::CaptureModel;
using kvz::place_components::CaptureSummary;
using kvz::place_components::CaptureTiling;
using kvz::place_components::ImageCapture;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

TEST(CaptureImageInfoWire, CameraModelReadsK540WhileAbsent) {
  CaptureImageInfo info = ParseHex<CaptureImageInfo>("08 01");
  EXPECT_FALSE(info.has_capture_model());
  EXPECT_EQ(info.capture_model(), kvz::place_components::K540);
  EXPECT_EQ(ToHex(SerializeBytes(info)), "08 01");

  // Present with the default value: written.
  info.set_capture_model(kvz::place_components::K540);
  EXPECT_EQ(ToHex(SerializeBytes(info)), "08 01 30 01");

  info.set_capture_model(kvz::place_components::K615B);
  info.Clear();
  EXPECT_FALSE(info.has_capture_model());
  EXPECT_EQ(info.capture_model(), kvz::place_components::K540);

  // A merge copies the model only from a source in which it is present.
  CaptureImageInfo target = ParseHex<CaptureImageInfo>("30 02");
  target.MergeFrom(ParseHex<CaptureImageInfo>("08 05"));
  EXPECT_EQ(target.capture_model(), kvz::place_components::K720);
  target.MergeFrom(ParseHex<CaptureImageInfo>("30 03"));
  EXPECT_EQ(target.capture_model(), kvz::place_components::K615B);
}

TEST(CaptureImageInfoWire, EnumerationFieldsAcceptExactlyTheirValues) {
  // Field 4: 0 and 1. Field 6: 1 to 3 (no 0). Field 8: 1 and 2 (no 0).
  for (const char* hex : {"20 00", "20 01", "30 01", "30 03", "40 01", "40 02"}) {
    wire::ExpectAllKnown<CaptureImageInfo>(hex);
  }
  for (const char* hex : {"20 02", "30 00", "30 04", "40 00", "40 03", "30 FF FF FF FF FF FF FF FF FF 01"}) {
    wire::ExpectAllUnknown<CaptureImageInfo>(hex);
  }
  const CaptureImageInfo refused = ParseHex<CaptureImageInfo>("30 00");
  EXPECT_FALSE(refused.has_capture_model());
  EXPECT_EQ(refused.capture_model(), kvz::place_components::K540);
}

TEST(CaptureImageInfoWire, CaptureKindsAreFilteredElementByElementAndWrittenUnpacked) {
  struct Case {
    const char* what;
    const char* hex;
  };
  const Case cases[] = {
      {"one tag each", "40 02 40 00 40 01"},
      {"packed", "42 03 02 00 01"},
  };
  for (const Case& c : cases) {
    const CaptureImageInfo info = ParseHex<CaptureImageInfo>(c.hex);
    ASSERT_EQ(info.capture_kinds_size(), 2) << c.what;
    EXPECT_EQ(info.capture_kinds(0), kvz::place_components::WOBBLY) << c.what;
    EXPECT_EQ(info.capture_kinds(1), kvz::place_components::PANORAMIC) << c.what;
    EXPECT_EQ(ToHex(info.unknown_fields()), "40 00") << c.what;
    EXPECT_EQ(ToHex(SerializeBytes(info)), "40 02 40 01 40 00") << c.what;
  }
  // Plain numbers too are accepted packed and written one tag each.
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<CaptureImageInfo>("52 02 05 06"))), "50 05 50 06");
}

TEST(CaptureImageInfoWire, FloatIsFourFixedBytes) {
  CaptureImageInfo info;
  info.set_value_7(0.5f);
  EXPECT_EQ(ToHex(SerializeBytes(info)), "3D 00 00 00 3F");
  EXPECT_EQ(ParseHex<CaptureImageInfo>("3D 00 00 00 3F").value_7(), 0.5f);
}

TEST(CaptureEnumerations, NamesAndParsing) {
  EXPECT_EQ(kvz::place_components::CaptureModel_Name(kvz::place_components::K720), "K720");
  EXPECT_EQ(kvz::place_components::CaptureModel_Name(static_cast<CaptureModel>(7)), "");
  EXPECT_FALSE(kvz::place_components::CaptureModel_IsValid(0));
  CaptureKind kind;
  EXPECT_TRUE(kvz::place_components::CaptureKind_Parse("WOBBLY", &kind));
  EXPECT_EQ(kind, kvz::place_components::WOBBLY);
  EXPECT_FALSE(kvz::place_components::CaptureKind_Parse("K720", &kind));
}

// Two cameras, each with lens intrinsics {value_1} and a pose {value_1 as a
// double}, then an int32 triple whose first value is -1.
constexpr char kTwoCameras[] =
    "12 11 08 01 22 02 08 07 2A 09 09 00 00 00 00 00 00 F0 3F "
    "12 11 08 02 22 02 08 08 2A 09 09 00 00 00 00 00 00 00 40 "
    "5A 0B 08 FF FF FF FF FF FF FF FF FF 01";

TEST(ImageCaptureWire, CamerasKeepTheirOrderAndCopiesAreDeep) {
  const ImageCapture capture = wire::ExpectRoundTrip<ImageCapture>(kTwoCameras);
  ASSERT_EQ(capture.cameras_size(), 2);
  EXPECT_EQ(capture.cameras(0).lens_intrinsics().value_1(), 7);
  EXPECT_EQ(capture.cameras(1).pose().value_1(), 2.0);
  EXPECT_EQ(capture.int32_triple().value_a(), -1);

  ImageCapture copy(capture);
  EXPECT_EQ(SerializeBytes(copy), SerializeBytes(capture));
  copy.mutable_cameras(0)->mutable_pose()->set_value_1(9.0);
  copy.mutable_int32_triple()->set_value_a(3);
  EXPECT_EQ(ToHex(SerializeBytes(capture)), ToHex(wire::FromHex(kTwoCameras)));

  // Merging appends the cameras of the source.
  ImageCapture merged = capture;
  merged.MergeFrom(capture);
  EXPECT_EQ(merged.cameras_size(), 4);
  EXPECT_EQ(merged.cameras(2).value_1(), 1);
}

TEST(ImageCaptureWire, EmptyRecordsAndNegativeNumbers) {
  EXPECT_EQ(SerializeBytes(CaptureSummary()), "");
  EXPECT_EQ(SerializeBytes(ParseHex<CaptureSummary>("")), "");
  CaptureTiling tiling;
  tiling.set_value_3(-2);
  EXPECT_EQ(ToHex(SerializeBytes(tiling)), "18 FE FF FF FF FF FF FF FF FF 01");
  EXPECT_EQ(ParseHex<CaptureTiling>("18 FE FF FF FF FF FF FF FF FF 01").value_3(), -2);
}

}  // namespace
