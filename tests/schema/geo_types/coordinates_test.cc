/*
 * Pins the exact bytes that coordinate, region, fixed-point and viewport messages produce and
 * accept. Most tests either set fields and compare the serialized bytes with a hex string, or
 * parse hex and read the fields back. Bytes travel as spaced uppercase hex, which the helpers in
 * wire_fixture.h convert, and Hex joins shorter pieces into longer strings. Each test builds its
 * own messages, so the tests share nothing but the constants for 1.0 and 2.0 and can run in any
 * order.
 */
#include "geo_types/coordinates.pb.h"
#include "place_request/viewport_info.pb.h"

#include <gtest/gtest.h>

#include "wire_fixture.h"

namespace {

using kvz::geo_types::FixedPoint;
using kvz::geo_types::FixedPointRegion;
using kvz::geo_types::GeoCoordinate;
using kvz::geo_types::MapRegion;
using kvz::place_request::ViewportInfo;
using wire::FromHex;
using wire::ToHex;

// Little-endian doubles.
constexpr char kOne[] = "00 00 00 00 00 00 F0 3F";
constexpr char kTwo[] = "00 00 00 00 00 00 00 40";

// Puts one space between parts and none at the front, because the result is compared as text with
// the output of ToHex and a stray space would fail the test.
std::string Hex(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) {
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

TEST(GeoCoordinateWire, RequiredFieldsDecideInitialization) {
  // Only the latitude (1.0): a checked parse fails but keeps what it read.
  const std::string bytes = FromHex("09 00 00 00 00 00 00 F0 3F");
  // ParseFromString returns false because the longitude is missing, but the message is not rolled
  // back, so the latitude stays readable.
  GeoCoordinate checked;
  EXPECT_FALSE(checked.ParseFromString(bytes));
  EXPECT_TRUE(checked.has_latitude());
  EXPECT_EQ(checked.latitude(), 1.0);

  // The same bytes through ParseHex give a usable message that is still uninitialized, and writing
  // it again returns the nine bytes unchanged.
  GeoCoordinate partial = wire::ParseHex<GeoCoordinate>("09 00 00 00 00 00 00 F0 3F");
  EXPECT_FALSE(partial.IsInitialized());
  EXPECT_EQ(ToHex(wire::SerializeBytes(partial)), "09 00 00 00 00 00 00 F0 3F");
}

TEST(GeoCoordinateWire, UnknownFieldInExtensionRangeWrittenAfterKnownFields) {
  // Field 150 (varint 7) read first, then latitude and longitude.
  GeoCoordinate c = wire::ParseHex<GeoCoordinate>(
      "B0 09 07 "
      "09 00 00 00 00 00 00 F0 3F "
      "11 00 00 00 00 00 00 00 40");
  // The tag B0 09 decodes to 0x30 + 9 * 128 = 1200, which is field 150 with wire type 0. The
  // unknown field survives the round trip but moves from the front to the end.
  EXPECT_TRUE(c.IsInitialized());
  EXPECT_EQ(ToHex(wire::SerializeBytes(c)),
            "09 00 00 00 00 00 00 F0 3F 11 00 00 00 00 00 00 00 40 B0 09 07");
}

TEST(GeoCoordinateWire, OriginIsAnOrdinaryInitializedPoint) {
  GeoCoordinate origin;
  // Setting 0 marks the field as present, so both coordinates are written as a tag and eight zero
  // bytes, 18 bytes in all.
  origin.set_latitude(0);
  origin.set_longitude(0);
  EXPECT_TRUE(origin.IsInitialized());
  EXPECT_EQ(ToHex(wire::SerializeBytes(origin)),
            "09 00 00 00 00 00 00 00 00 11 00 00 00 00 00 00 00 00");
}

TEST(MapRegionWire, BoundsUseFieldsFiveToEight) {
  // South 1, west 170, north 2, east -170: a region across the 180th meridian.
  MapRegion region;
  region.set_south_latitude(1);
  region.set_west_longitude(170);
  region.set_north_latitude(2);
  region.set_east_longitude(-170);
  // The tags 29, 31, 39 and 41 are fields 5 to 8 with wire type 1, in the order south, west,
  // north, east. 170 and -170 differ only in the sign bit, so the last byte changes from 40 to C0.
  const std::string hex = Hex({"29", kOne, "31 00 00 00 00 00 40 65 40", "39", kTwo,
                               "41 00 00 00 00 00 40 65 C0"});
  EXPECT_EQ(ToHex(wire::SerializeBytes(region)), hex);

  // West stays greater than east after parsing; the two values are neither swapped nor normalized.
  MapRegion parsed = wire::ExpectRoundTrip<MapRegion>(hex);
  EXPECT_EQ(parsed.west_longitude(), 170);
  EXPECT_EQ(parsed.east_longitude(), -170);
}

TEST(MapRegionWire, ProvenanceStartsAtOneAndClearRestoresIt) {
  MapRegion fresh;
  EXPECT_FALSE(fresh.has_provenance());
  EXPECT_EQ(fresh.provenance(), MapRegion::UNKNOWN);
  EXPECT_EQ(static_cast<int>(fresh.provenance()), 1);
  EXPECT_EQ(wire::SerializeBytes(fresh), "");

  // Explicitly set to its default, the field is present and written.
  fresh.set_provenance(MapRegion::UNKNOWN);
  EXPECT_EQ(ToHex(wire::SerializeBytes(fresh)), "50 01");

  // Field 10 holds 10, field 11 holds 1 and field 12 holds the one-byte string "t". Several fields
  // are filled so that the empty output after Clear shows that none of them remains.
  MapRegion parsed = wire::ParseHex<MapRegion>("50 0A 58 01 62 01 74");
  EXPECT_EQ(parsed.provenance(), MapRegion::SEARCH_CALCULATED);
  parsed.Clear();
  EXPECT_FALSE(parsed.has_provenance());
  EXPECT_EQ(parsed.provenance(), MapRegion::UNKNOWN);
  EXPECT_FALSE(parsed.has_flag());
  EXPECT_EQ(wire::SerializeBytes(parsed), "");
}

TEST(MapRegionWire, PointsKeepOrderAndDuplicatesThroughMergeAndCopy) {
  // 4A is field 9, length-delimited, and 12 is hex for 18 bytes: two doubles of nine bytes each,
  // tag included.
  const std::string p1 = Hex({"4A 12 09", kOne, "11", kTwo});
  const std::string p2 = Hex({"4A 12 09", kTwo, "11", kOne});
  MapRegion target = wire::ParseHex<MapRegion>(p1);
  const MapRegion source = wire::ParseHex<MapRegion>(Hex({p2, p2}));

  // Merging appends repeated elements instead of replacing or deduplicating them: one point plus
  // two equal points gives three, with the target's own point first.
  target.MergeFrom(source);
  const MapRegion copy = target;
  ASSERT_EQ(copy.points_size(), 3);
  EXPECT_EQ(copy.points(0).latitude(), 1.0);
  EXPECT_EQ(copy.points(2).latitude(), 2.0);
  EXPECT_EQ(ToHex(wire::SerializeBytes(copy)), ToHex(FromHex(Hex({p1, p2, p2}))));
}

TEST(ViewportInfoWire, AgeIsAnUnsigned32BitNumber) {
  // Five varint bytes carry 4 * 7 + 4 = 32 set bits. Read as a signed number the value would be
  // -1.
  ViewportInfo v = wire::ExpectRoundTrip<ViewportInfo>("10 FF FF FF FF 0F");
  EXPECT_EQ(v.age_seconds(), 4294967295u);
}

TEST(ViewportInfoWire, AbsentRegionReadsAsDefaultRegion) {
  ViewportInfo v = wire::ParseHex<ViewportInfo>("10 05");
  EXPECT_TRUE(v.IsInitialized());
  EXPECT_FALSE(v.has_region());
  // Reading through an absent region returns the default instance, so these accessors work without
  // a has_region check and report 0 or the enumeration default.
  EXPECT_EQ(v.region().south_latitude(), 0);
  EXPECT_EQ(v.region().east_longitude(), 0);
  EXPECT_EQ(v.region().provenance(), MapRegion::UNKNOWN);
}

TEST(FixedPointWire, ValuesAreFourByteSignedLittleEndian) {
  FixedPoint p;
  p.set_value_a(-2);
  p.set_value_b(INT32_MIN);
  // The tags 0D and 15 are fields 1 and 2 with wire type 5, four fixed bytes. -2 is FFFFFFFE,
  // stored low byte first.
  EXPECT_EQ(ToHex(wire::SerializeBytes(p)), "0D FE FF FF FF 15 00 00 00 80");

  // A region holding a point without its second value is not initialized.
  FixedPointRegion region = wire::ParseHex<FixedPointRegion>("2A 05 0D FE FF FF FF");
  // The assertion stops the test here if no point was parsed, because points(0) would then be out
  // of range. The initialization check further down descends into each repeated point.
  ASSERT_EQ(region.points_size(), 1);
  EXPECT_EQ(region.points(0).value_a(), -2);
  EXPECT_FALSE(region.IsInitialized());
}

}  // namespace
