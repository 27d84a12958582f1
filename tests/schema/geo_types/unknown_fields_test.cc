// Unknown fields, inside or outside a message's extension range, are kept in
// the order received and written back after the known fields. No extension is
// declared anywhere, so a number in a range is an unknown field like any other.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "geo_types/addresses.pb.h"
#include "geo_types/client_context.pb.h"
#include "geo_types/coordinates.pb.h"
#include "geo_types/counter_records.pb.h"
#include "geo_types/device_location.pb.h"
#include "geo_types/key_values.pb.h"
#include "geo_types/localized_strings.pb.h"
#include "geo_types/place_identifiers.pb.h"
#include "geo_types/shared_records.pb.h"
#include "wire_fixture.h"

namespace {

namespace gt = kvz::geo_types;
using wire::ToHex;

// The std::function hides the message type, so rows for different messages fit in one table and
// one loop can run them.
struct UnknownCase {
  const char* what;
  std::function<std::string(std::string_view)> reserialize;
  const char* input;
  const char* written;
};

// Parses the hex as M, serializes the result and returns it as hex again. Each table row names one
// instantiation of this template, which binds the row to its message.
template <typename M>
std::string Reserialize(std::string_view hex) {
  return ToHex(wire::SerializeBytes(wire::ParseHex<M>(hex)));
}

// Known fields come out by field number, unknown ones by arrival. In the client context row, known
// fields 35, 9 and 1 are written as 1, 9, 35, followed by 7 and 150 as they came. The phonetic
// name row shows that unknown numbers are not sorted: 960 stays ahead of 949. The last two rows
// cover fixed-width values and a group, whose start and end tags must both survive.
TEST(UnknownFields, WrittenBackAfterTheKnownFields) {
  const UnknownCase cases[] = {
      {"map region, unused field 1", Reserialize<gt::MapRegion>, "08 07 58 01", "58 01 08 07"},
      {"localized string, unused field 2", Reserialize<gt::LocalizedString>,
       "0A 01 61 12 01 62 1A 01 74", "0A 01 61 1A 01 74 12 01 62"},
      {"phonetic name, 960 in range, 949 and 1000 outside", Reserialize<gt::PhoneticName>,
       "80 3C 01 A8 3B 02 C0 3E 03 0A 01 61", "0A 01 61 80 3C 01 A8 3B 02 C0 3E 03"},
      {"device location, 150 in range, 200 outside", Reserialize<gt::DeviceLocation>,
       "B0 09 07 C0 0C 01 0A 12 09 00 00 00 00 00 00 F0 3F 11 00 00 00 00 00 00 00 40",
       "0A 12 09 00 00 00 00 00 00 F0 3F 11 00 00 00 00 00 00 00 40 B0 09 07 C0 0C 01"},
      {"typed identifier, 600 in range", Reserialize<gt::TypedPlaceIdentifier>,
       "C0 25 01 10 01", "10 01 C0 25 01"},
      {"uint64/float record, 2050 in range", Reserialize<gt::Uint64FloatRecord>,
       "90 80 01 05 08 01 15 00 00 80 3F", "08 01 15 00 00 80 3F 90 80 01 05"},
      {"string/uint64 record, range starts at 3", Reserialize<gt::StringUint64Record>,
       "B0 09 05 18 01 0A 01 61 10 02", "0A 01 61 10 02 B0 09 05 18 01"},
      {"venue identifiers, 1500 in range", Reserialize<gt::VenueIdentifiers>,
       "E0 5D 01 08 01", "08 01 E0 5D 01"},
      {"uint32 pair, 1000 in range", Reserialize<gt::Uint32PairRecord>,
       "C0 3E 01 08 01 10 02", "08 01 10 02 C0 3E 01"},
      {"client context, unused 7 and 150 in range", Reserialize<gt::SearchClientContext>,
       "38 01 B0 09 01 98 02 01 4A 03 0A 01 61 0A 01 78",
       "0A 01 78 4A 03 0A 01 61 98 02 01 38 01 B0 09 01"},
      {"formatted address, fixed-width unknowns", Reserialize<gt::FormattedAddress>,
       "A5 01 01 02 03 04 A9 01 01 02 03 04 05 06 07 08 5A 00",
       "5A 00 A5 01 01 02 03 04 A9 01 01 02 03 04 05 06 07 08"},
      {"count record, unknown group", Reserialize<gt::CountRecord>, "4B 08 01 4C 0A 01 61",
       "0A 01 61 4B 08 01 4C"},
  };
  for (const UnknownCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The expected hex is normalized through FromHex and ToHex, since reserialize already returns
    // ToHex output.
    EXPECT_EQ(c.reserialize(c.input), ToHex(wire::FromHex(c.written)));
  }
}

// The field number alone does not decide whether a field is known; the wire type in the tag must
// fit the declaration too.
TEST(UnknownFields, KnownNumberWithTheWrongWireTypeIsUnknown) {
  // Value field 2 of a string/uint32 pair arrives length-delimited.
  const gt::StringUint32Pair pair = wire::ParseHex<gt::StringUint32Pair>("12 01 41 0A 01 6B");
  // The mismatched field arrives first, yet the key behind it is still read, so a mismatch neither
  // fails the parse nor stops it.
  EXPECT_EQ(pair.key(), "k");
  EXPECT_FALSE(pair.has_value());
  // Unknown fields hold the tag as well as the payload. That is why they can be written back
  // verbatim, here after the key although they were received before it.
  EXPECT_EQ(ToHex(pair.unknown_fields()), "12 01 41");
  EXPECT_EQ(ToHex(wire::SerializeBytes(pair)), "0A 01 6B 12 01 41");

  // A float value arriving as a varint.
  const gt::StringFloatPair f = wire::ParseHex<gt::StringFloatPair>("10 01");
  // Tag 10 announces field 2 as a varint, whereas a float needs the four-byte wire type, tag 15.
  // The 1 is therefore not converted to 1.0f, and the value stays absent.
  EXPECT_FALSE(f.has_value());
  EXPECT_EQ(ToHex(f.unknown_fields()), "10 01");
}

// The input carries unknown field 600 and a known result type, so the empty serialization at the
// end shows that Clear removed both kinds.
TEST(UnknownFields, ClearDropsThem) {
  gt::TypedPlaceIdentifier id = wire::ParseHex<gt::TypedPlaceIdentifier>("C0 25 01 10 01");
  id.Clear();
  EXPECT_EQ(id.unknown_fields(), "");
  EXPECT_EQ(wire::SerializeBytes(id), "");
}

}  // namespace
