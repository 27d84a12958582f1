// Storefront components: the face kind with its gap at 3, field numbers the
// messages leave unused, extension ranges without extensions, and the face
// groups of the storefront faces component.
#include "place_components/storefront.pb.h"

#include <gtest/gtest.h>

#include <string>

#include "place_components/publishers_storefront_faces.pb.h"
#include "wire_fixture.h"

namespace {

using kvz::place_components::StorefrontComponentFilter;
using kvz::place_components::StorefrontComponentValue;
using kvz::place_components::StorefrontFace;
using kvz::place_components::StorefrontFaceGroup;
using kvz::place_components::StorefrontFacesComponentValue;
using kvz::place_components::StorefrontPresentationComponentValue;
using kvz::place_components::StorefrontRecord;
using kvz::place_components::StorefrontView;
using wire::ExpectAllKnown;
using wire::ExpectAllUnknown;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

TEST(StorefrontFaceWire, FaceKindAcceptsItsFiveValuesOnly) {
  for (const char* hex : {"08 00", "08 01", "08 02", "08 04", "08 05"}) ExpectAllKnown<StorefrontFace>(hex);
  for (const char* hex : {"08 03", "08 06", "08 FF FF FF FF FF FF FF FF FF 01"}) {
    ExpectAllUnknown<StorefrontFace>(hex);
  }
  // A refused kind reads POI_UNSPECIFIED and comes back after the frame.
  const StorefrontFace face = ParseHex<StorefrontFace>("08 03 12 00");
  EXPECT_FALSE(face.has_poi_face_type());
  EXPECT_EQ(face.poi_face_type(), kvz::place_components::POI_UNSPECIFIED);
  EXPECT_TRUE(face.has_capture_frame());
  EXPECT_EQ(ToHex(SerializeBytes(face)), "12 00 08 03");
  EXPECT_FALSE(kvz::place_components::PoiFaceType_IsValid(3));
}

TEST(StorefrontWire, UnusedNumbersAndExtensionRangesStayUnknown) {
  // The presentation value has no fields 1 to 3, a view no field 3.
  ExpectAllUnknown<StorefrontPresentationComponentValue>("08 01 12 00 1A 00");
  ExpectAllUnknown<StorefrontView>("1A 00");
  // Inside and just past each extension range; no extension is declared.
  ExpectAllUnknown<StorefrontComponentValue>("C0 0C 01 80 19 02 88 19 03");
  ExpectAllUnknown<StorefrontView>("C0 0C 01 E0 12 02 E8 12 03");
  ExpectAllUnknown<StorefrontFaceGroup>("C0 0C 01 E0 12 02 E8 12 03");
  ExpectAllUnknown<StorefrontComponentFilter>("08 01 C2 3E 01 78");

  // Unknown fields come back after the known ones, in arrival order.
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<StorefrontComponentValue>("88 19 03 C0 0C 01 18 05"))),
            "18 05 88 19 03 C0 0C 01");
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<StorefrontView>("E0 12 02 2A 00 20 07"))), "20 07 2A 00 E0 12 02");
}

TEST(StorefrontWire, NegativeValueTakesTenBytes) {
  StorefrontComponentValue value;
  value.set_value_3(-1);
  EXPECT_EQ(ToHex(SerializeBytes(value)), "18 FF FF FF FF FF FF FF FF FF 01");
  EXPECT_EQ(ParseHex<StorefrontComponentValue>("18 FF FF FF FF FF FF FF FF FF 01").value_3(), -1);
}

// Two face groups: the first with one face of kind POI_SIGN and the value 7,
// the second with a capture frame whose pose is empty.
constexpr char kTwoGroups[] = "0A 06 12 02 08 01 18 07 0A 04 0A 02 0A 00";

TEST(StorefrontFacesWire, FaceGroupsKeepTheirOrderThroughMergeAndCopy) {
  EXPECT_EQ(SerializeBytes(StorefrontFacesComponentValue()), "");
  const StorefrontFacesComponentValue faces = wire::ExpectRoundTrip<StorefrontFacesComponentValue>(kTwoGroups);
  ASSERT_EQ(faces.face_groups_size(), 2);
  EXPECT_EQ(faces.face_groups(0).storefront_faces(0).poi_face_type(), kvz::place_components::POI_SIGN);
  EXPECT_TRUE(faces.face_groups(1).capture_frame().has_pose());

  StorefrontFacesComponentValue copy(faces);
  EXPECT_EQ(ToHex(SerializeBytes(copy)), ToHex(wire::FromHex(kTwoGroups)));
  copy.MergeFrom(faces);
  ASSERT_EQ(copy.face_groups_size(), 4);
  EXPECT_EQ(copy.face_groups(2).value_3(), 7u);
  EXPECT_TRUE(copy.face_groups(3).has_capture_frame());
}

TEST(StorefrontRecordWire, PresentationAndGroupsRoundTrip) {
  // Value 1, a presentation whose view 5 has a second pose, one face group,
  // value 4.
  const StorefrontRecord record =
      wire::ExpectRoundTrip<StorefrontRecord>("08 01 12 04 2A 02 2A 00 1A 02 18 09 20 02");
  EXPECT_TRUE(record.storefront_presentation().storefront_view_5().has_capture_pose_5());
  EXPECT_FALSE(record.storefront_presentation().has_storefront_view_4());
  EXPECT_EQ(record.storefront_face_groups(0).value_3(), 9u);
  EXPECT_TRUE(record.IsInitialized());
}

}  // namespace
