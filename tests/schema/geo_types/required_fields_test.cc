// Required fields and the initialization check through holders: a checked
// parse reports a missing required field at any depth but keeps everything it
// read; a partial parse accepts the bytes and writes them back unchanged.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "geo_types/access_points.pb.h"
#include "geo_types/addresses.pb.h"
#include "geo_types/client_context.pb.h"
#include "geo_types/coordinates.pb.h"
#include "geo_types/counter_records.pb.h"
#include "geo_types/device_location.pb.h"
#include "geo_types/localized_strings.pb.h"
#include "geo_types/place_identifiers.pb.h"
#include "geo_types/shared_records.pb.h"
#include "place_request/viewport_info.pb.h"
#include "wire_fixture.h"

namespace {

namespace gt = kvz::geo_types;

struct InitCase {
  const char* what;
  const char* hex;
  bool initialized;
  const char* written;  // the bytes written back, when not the input
  std::function<void(const InitCase&)> check;
};

template <typename M>
InitCase Case(const char* what, const char* hex, bool initialized,
              const char* written = nullptr) {
  return {what, hex, initialized, written, [](const InitCase& c) {
            const std::string bytes = wire::FromHex(c.hex);
            const std::string out = wire::ToHex(wire::FromHex(c.written ? c.written : c.hex));
            M checked;
            EXPECT_EQ(checked.ParseFromString(bytes), c.initialized);
            // Whatever the verdict, everything read is kept.
            EXPECT_EQ(wire::ToHex(wire::SerializeBytes(checked)), out);

            M partial;
            EXPECT_TRUE(partial.ParsePartialFromString(bytes));
            EXPECT_EQ(partial.IsInitialized(), c.initialized);
            EXPECT_EQ(wire::ToHex(wire::SerializeBytes(partial)), out);
          }};
}

TEST(RequiredFields, InitializationPropagatesThroughHolders) {
  const InitCase cases[] = {
      // ViewportInfo > MapRegion.points > GeoCoordinate with latitude only.
      Case<kvz::place_request::ViewportInfo>(
          "viewport region point without longitude",
          "0A 0B 4A 09 09 00 00 00 00 00 00 F0 3F", false),
      Case<kvz::place_request::ViewportInfo>(
          "viewport region with a complete point",
          "0A 14 4A 12 09 00 00 00 00 00 00 F0 3F 11 00 00 00 00 00 00 00 40", true),
      // FormattedAddress > StructuredAddress.sub_premises > SubPremise.
      Case<gt::FormattedAddress>("sub-premise without its text", "7A 05 9A 01 02 08 01",
                                 false),
      Case<gt::FormattedAddress>("sub-premise FLOOR with an empty text",
                                 "7A 07 9A 01 04 08 01 12 00", true),
      Case<gt::SubPremise>("sub-premise UNIT set explicitly", "08 00 12 01 41", true),
      // An out-of-range type is not stored, so the required field is missing;
      // the type is written back among the unknown fields, after the text.
      Case<gt::SubPremise>("sub-premise whose type was out of range", "08 04 12 01 41",
                           false, "12 01 41 08 04"),
      // SearchClientContext > DeviceLocation > GeoCoordinate.
      Case<gt::SearchClientContext>("listed device location without a coordinate",
                                    "7A 02 5A 00", false),
      Case<gt::SearchClientContext>("device location whose coordinate lacks longitude",
                                    "6A 0B 0A 09 09 00 00 00 00 00 00 F0 3F", false),
      Case<gt::SearchClientContext>("client coordinate without latitude",
                                    "12 09 11 00 00 00 00 00 00 00 40", false),
      Case<gt::DeviceLocation>("device location with only a coarse location", "5A 00",
                               false),
      // TypedPlaceIdentifier > PlaceIdentifier > GeoCoordinate.
      Case<gt::TypedPlaceIdentifier>("identifier coordinate without longitude",
                                     "0A 0B 12 09 09 00 00 00 00 00 00 F0 3F", false),
      Case<gt::AccessPoint>("access point coordinate without longitude",
                            "0A 09 09 00 00 00 00 00 00 F0 3F", false),
      Case<gt::AccessPoint>("access point without a coordinate", "70 04", true),
      // SearchOriginInfo > CodedText / Uint64PairRecord.
      Case<gt::SearchOriginInfo>("coded text without its text", "6A 02 08 1D", false),
      Case<gt::SearchOriginInfo>("uint64 pair without its second value", "42 02 08 01",
                                 false),
      Case<gt::SearchOriginInfo>("complete coded text and pair",
                                 "42 04 08 01 10 02 6A 03 12 01 41", true),
      Case<gt::StringPairRecordList>("string pair without its second text",
                                     "0A 03 0A 01 61", false),
      Case<gt::TextValue>("text value without its text", "", false),
      Case<gt::TextValue>("text value with an empty text", "0A 00", true),
      // ScoreRecord needs its own name and complete entries.
      Case<gt::ScoreRecord>("named score without its score", "0A 01 6E 12 03 0A 01 78",
                            false),
      Case<gt::ScoreRecord>("complete entry but no record name",
                            "12 0C 0A 01 78 11 00 00 00 00 00 00 00 00", false),
      Case<gt::ScoreRecord>("record name and an empty list", "0A 01 6E", true),
      Case<gt::FixedPointRegion>("fixed point without its second value",
                                 "2A 05 0D 01 00 00 00", false),
  };
  for (const InitCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.check(c);
  }
}

TEST(RequiredFields, UnknownFieldsInExtensionRangesNeverBlockInitialization) {
  // Field 150 lies in the extension ranges of both messages; nothing is
  // declared there, so it is only an unknown field.
  EXPECT_TRUE(wire::ParseHex<gt::StringUint64Record>("B0 09 01").IsInitialized());
  EXPECT_TRUE(wire::ParseHex<gt::SearchClientContext>("B0 09 01").IsInitialized());
}

TEST(RequiredFields, MergeAndCopyAcceptIncompleteMessages) {
  gt::DeviceLocation incomplete = wire::ParseHex<gt::DeviceLocation>("5A 00");
  gt::SearchClientContext context;
  *context.add_device_locations() = incomplete;
  context.mutable_device_location()->MergeFrom(incomplete);
  EXPECT_FALSE(context.IsInitialized());
  EXPECT_EQ(wire::ToHex(wire::SerializeBytes(context)), "6A 02 5A 00 7A 02 5A 00");

  // Completing the held coordinate completes the holder.
  for (gt::DeviceLocation* l : {context.mutable_device_location(),
                                context.mutable_device_locations(0)}) {
    l->mutable_coordinate()->set_latitude(0);
    l->mutable_coordinate()->set_longitude(0);
  }
  EXPECT_TRUE(context.IsInitialized());
}

}  // namespace
