// Number encodings of the place component records: floats and doubles kept
// bit for bit, packed floats of a bad length refused, varint widths of
// negative 32-bit and large unsigned values, and records that share a wire
// layout.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "place_components/contained_place.pb.h"
#include "place_components/embeddings_icons.pb.h"
#include "place_components/factoid.pb.h"
#include "place_components/guides_location.pb.h"
#include "place_components/label_placement.pb.h"
#include "place_components/offline_components.pb.h"
#include "place_components/offline_quads.pb.h"
#include "place_components/photo_collections.pb.h"
#include "place_components/place_events.pb.h"
#include "place_components/report_a_problem.pb.h"
#include "place_components/result_snippet.pb.h"
#include "place_components/spatial_lookup.pb.h"
#include "place_components/text_blocks.pb.h"
#include "place_components/wifi_and_links.pb.h"
#include "wire_fixture.h"

namespace {

namespace pc = kvz::place_components;
using wire::FromHex;
using wire::Reserialize;
using wire::ToHex;


// Builds the bytes from setters first, then parses the same bytes, so writing and reading are
// checked against one fixed string.
TEST(EmbeddingVectorWire, FloatsWrittenOneRecordEachAndKeptBitForBit) {
  const uint32_t nan_bits = 0x7FC00001;  // a quiet NaN with a payload
  pc::EmbeddingVector vector;
  vector.add_values(1.0f);
  vector.add_values(-0.0f);
  vector.add_values(std::bit_cast<float>(nan_bits));
  // Tag 0D is field 1 as a 32-bit fixed value, repeated before each element. Values are
  // little-endian, so 1.0f, whose bits are 3F800000, appears as 00 00 80 3F.
  const std::string hex = "0D 00 00 80 3F 0D 00 00 00 80 0D 01 00 C0 7F";
  EXPECT_EQ(ToHex(wire::SerializeBytes(vector)), hex);

  const pc::EmbeddingVector parsed = wire::ExpectRoundTrip<pc::EmbeddingVector>(hex);
  ASSERT_EQ(parsed.values_size(), 3);
  // Compared as bits because -0.0f equals 0.0f and a NaN equals nothing, itself included; a float
  // comparison could not show a lost sign or payload.
  EXPECT_EQ(std::bit_cast<uint32_t>(parsed.values(1)), 0x80000000u);
  EXPECT_EQ(std::bit_cast<uint32_t>(parsed.values(2)), nan_bits);
}

// Tag 0A is field 1 as a length-delimited run, which must hold a multiple of four bytes. Length 8
// gives two values, length 0 is a valid empty run, and lengths 3, 5 and 6 leave a remainder and
// are refused.
TEST(EmbeddingVectorWire, PackedFloatsMustFillWholeValues) {
  struct Case {
    const char* hex;
    bool parses;
    // Read only for rows that parse; the 0 in refused rows is a filler.
    int values;
  };
  const Case cases[] = {
      {"0A 00", true, 0},
      {"0A 04 00 00 80 3F", true, 1},
      {"0A 08 00 00 80 3F 00 00 00 40", true, 2},
      {"0A 03 00 00 80", false, 0},
      {"0A 05 00 00 80 3F 00", false, 0},
      // A bad run after good fields still fails the whole message.
      {"12 02 0A 00 0D 00 00 80 3F 0A 06 00 00 80 3F 00 00", false, 0},
  };
  for (const Case& c : cases) {
    pc::EmbeddingVector vector;
    // The partial form of the parse ignores missing required fields, so a false result here comes
    // from the bytes alone.
    EXPECT_EQ(vector.ParsePartialFromString(FromHex(c.hex)), c.parses) << c.hex;
    // After a refused parse the message may hold some of the fields read before the error, so its
    // size is not checked.
    if (c.parses) {
      EXPECT_EQ(vector.values_size(), c.values) << c.hex;
    }
  }
}

// The same eight bytes go through double fields of several messages. Infinities, signed zeros and
// NaN payloads are the patterns that a conversion through text, or through a narrower type, would
// be likely to change.
TEST(ComponentDoubles, EveryBitPatternComesBack) {
  const char* patterns[] = {
      "00 00 00 00 00 00 00 00",  // 0.0
      "00 00 00 00 00 00 00 80",  // -0.0
      "00 00 00 00 00 00 F0 7F",  // +infinity
      "00 00 00 00 00 00 F0 FF",  // -infinity
      "01 00 00 00 00 00 F8 7F",  // quiet NaN with a payload
      "01 00 00 00 00 00 F0 7F",  // signalling NaN
      "FF FF FF FF FF FF FF FF",  // negative NaN, every payload bit
  };
  for (const char* bits : patterns) {
    const std::string b = bits;
    // Tags 25 and 33: fields 3 and 4 as 64-bit fixed values.
    wire::ExpectRoundTrip<pc::LocationEventComponentValue>("19 " + b + " 21 " + b);
    wire::ExpectRoundTrip<pc::GroundViewLabelEntry>("19 " + b + " 21 " + b);
    // Tag 11 is field 2 and tag 69 is field 13, both as 64-bit fixed values: 0x69 is 105, which is
    // 13 * 8 + 1.
    wire::ExpectRoundTrip<pc::EnhancedPlacementComponentValue>("11 " + b);
    wire::ExpectRoundTrip<pc::CaptionedPhotoComponentValue>("69 " + b);
    wire::ExpectRoundTrip<pc::FactoidComponentValue>("19 " + b);
  }
  const pc::LocationEventComponentValue negative_zero =
      wire::ParseHex<pc::LocationEventComponentValue>("19 00 00 00 00 00 00 00 80");
  // Tests the sign bit itself, since negative zero compares equal to 0.0.
  EXPECT_TRUE(std::signbit(negative_zero.value_3()));
}

// A field declared with the wrong integer type would change the bytes. For example, -1 read into a
// uint32 field would come back as the five bytes FF FF FF FF 0F instead of ten.
TEST(ComponentVarints, NegativeAndLargeValuesKeepTheirWidth) {
  struct Case {
    const char* what;
    // Takes and returns raw bytes, so messages of different types can share the table.
    std::string (*reserialize)(const std::string&);
    const char* hex;
  };
  const Case cases[] = {
      // int32: negative values are sign-extended to ten bytes.
      {"QuickLinkComponentFilter -1", &Reserialize<pc::QuickLinkComponentFilter>,
       "08 FF FF FF FF FF FF FF FF FF 01"},
      {"CategorizedPhotosComponentFilter -1 and INT32_MIN",
       &Reserialize<pc::CategorizedPhotosComponentFilter>,
       "18 FF FF FF FF FF FF FF FF FF 01 20 80 80 80 80 F8 FF FF FF FF 01"},
      {"CategorizedPhotosComponentValue -2", &Reserialize<pc::CategorizedPhotosComponentValue>,
       "20 FE FF FF FF FF FF FF FF FF 01"},
      {"ResultSnippetComponentFilter -1 and INT32_MAX",
       &Reserialize<pc::ResultSnippetComponentFilter>,
       "08 FF FF FF FF FF FF FF FF FF 01 18 FF FF FF FF 07"},
      {"SpatialEventLookupParameters -1", &Reserialize<pc::SpatialEventLookupParameters>,
       "10 FF FF FF FF FF FF FF FF FF 01"},
      {"PoiEventComponentValue -1", &Reserialize<pc::PoiEventComponentValue>,
       "40 FF FF FF FF FF FF FF FF FF 01"},
      // uint64: the full range, 2^63 + 1 and 2^64 - 1.
      {"ContainedPlaceEntry 2^63+1", &Reserialize<pc::ContainedPlaceEntry>,
       "28 81 80 80 80 80 80 80 80 80 01"},
      {"ContainedPlaceComponentValue max", &Reserialize<pc::ContainedPlaceComponentValue>,
       "18 FF FF FF FF FF FF FF FF FF 01"},
      {"TransitAssociatedInfoComponentValue max in both",
       &Reserialize<pc::TransitAssociatedInfoComponentValue>,
       "0A 0B 10 FF FF FF FF FF FF FF FF FF 01 10 FF FF FF FF FF FF FF FF FF 01"},
      {"OfflineIdentifierComponentValue max", &Reserialize<pc::OfflineIdentifierComponentValue>,
       "10 FF FF FF FF FF FF FF FF FF 01"},
      {"GroundViewLabelComponentValue max", &Reserialize<pc::GroundViewLabelComponentValue>,
       "08 FF FF FF FF FF FF FF FF FF 01"},
      // uint32: values above 2^31 - 1 stay unsigned, five bytes.
      {"OfflineQuadKey 2^32-1, 2^31, 0", &Reserialize<pc::OfflineQuadKey>,
       "08 FF FF FF FF 0F 10 80 80 80 80 08 18 00"},
      {"OfflineSizeComponentValue max", &Reserialize<pc::OfflineSizeComponentValue>,
       "08 FF FF FF FF 0F"},
      {"GuidesLocationEntry max", &Reserialize<pc::GuidesLocationEntry>, "10 FF FF FF FF 0F"},
  };
  // Checks the bytes alone; the getters are tested below on a few rows, where signedness matters.
  for (const Case& c : cases) {
    EXPECT_EQ(ToHex(c.reserialize(FromHex(c.hex))), ToHex(FromHex(c.hex))) << c.what;
  }

  // The rows are picked by position: 1, 6 and 11, counting from zero. A row inserted above one of
  // them shifts these indexes, and they must be changed along with it.
  const auto filter = wire::ParseHex<pc::CategorizedPhotosComponentFilter>(cases[1].hex);
  EXPECT_EQ(filter.number_3(), -1);
  // In 80 80 80 80 F8 FF FF FF FF 01 the first four groups give 28 zero bits. The next group,
  // 0x78, starts at bit 28 and sets bit 31 and those above it, which is the sign-extended form of
  // -2^31.
  EXPECT_EQ(filter.number_4(), std::numeric_limits<int32_t>::min());
  const auto key = wire::ParseHex<pc::OfflineQuadKey>(cases[11].hex);
  EXPECT_EQ(key.number_1(), 4294967295u);
  // 80 80 80 80 08 is 8 shifted left by 28 bits, or 2^31. Read as a signed 32-bit number it would
  // be negative.
  EXPECT_EQ(key.number_2(), 2147483648u);
  const auto entry = wire::ParseHex<pc::ContainedPlaceEntry>(cases[6].hex);
  // The first byte, 81, sets bit 0 and the tenth byte, 01, sets bit 63. A double could not hold
  // this value exactly, nor could a signed 64-bit field hold it as a positive number.
  EXPECT_EQ(entry.number_5(), (uint64_t{1} << 63) + 1);
}

// Starts from setters rather than parsed input, so the expected bytes do not depend on the parser.
TEST(ComponentVarints, SetValuesAreWrittenAsExpected) {
  pc::QuickLinkComponentFilter filter;
  filter.set_number_1(-1);
  // One tag byte plus ten bytes for the sign-extended -1.
  EXPECT_EQ(wire::SerializeBytes(filter).size(), 11u);

  pc::RapComponentValue rap;
  rap.set_action_type(pc::RapComponentValue::SUGGEST_EDIT);
  EXPECT_EQ(ToHex(wire::SerializeBytes(rap)), "08 02");
  // UNKNOWN has the number 0, yet setting it still writes the field, because presence is tracked
  // apart from the value. The set replaces SUGGEST_EDIT, so one record is written and not two.
  rap.set_action_type(pc::RapComponentValue::UNKNOWN);
  EXPECT_EQ(ToHex(wire::SerializeBytes(rap)), "08 00");

  pc::CaptionedPhotoComponentValue photo;
  EXPECT_EQ(wire::SerializeBytes(photo), "");
  // Tag 70 is field 14 as a varint. An untouched message writes nothing, while an explicit false
  // writes two bytes, so a reader can tell unset from false.
  photo.set_flag_14(false);
  EXPECT_EQ(ToHex(wire::SerializeBytes(photo)), "70 00");
}

TEST(OfflineManifestEntries, RequestAndResponseFormsShareOneWireLayout) {
  // Identifier 5; key 2 with all three numbers; key 3 with only its third;
  // version "v".
  const std::string full =
      "0A 02 08 05 12 06 08 01 10 02 18 03 1A 02 18 09 22 03 12 01 76";
  // The same string must survive both types, so a field number or type changed in one of them and
  // not in the other breaks one of the two round trips.
  wire::ExpectRoundTrip<pc::OfflineManifestRequestEntry>(full);
  const auto entry = wire::ExpectRoundTrip<pc::OfflineManifestEntry>(full);
  EXPECT_EQ(entry.quad_key_3().number_3(), 9u);
  // The third number was set without the first; a has check is needed because the getter would
  // return a default for an absent number.
  EXPECT_FALSE(entry.quad_key_3().has_number_1());

  // The second key alone is written alone.
  const auto second_only = wire::ExpectRoundTrip<pc::OfflineManifestEntry>("1A 02 10 04");
  // The two keys have the same shape and differ only in field number, so a mix-up would show here
  // as key 2 being present.
  EXPECT_FALSE(second_only.has_quad_key_2());

  // A node written as a reference keeps its version as an unknown field.
  const std::string node = "0A 02 08 05 12 02 08 01 1A 03 12 01 76";
  wire::ExpectRoundTrip<pc::OfflineQuadNode>(node);
  // Field 3 comes last in the input, where unknown fields are written anyway, so the reference
  // form gives back the same bytes as the full node.
  wire::ExpectRoundTrip<pc::OfflineQuadNodeRef>(node);
}

}  // namespace
