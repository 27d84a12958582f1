// Defaults: fields read their default without being present, nothing is
// written for them, Clear restores them, and a field set explicitly to its
// default is present and written. Some enumeration fields default to a value
// other than 0: their enumeration has no 0, or the field names another default.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "geo_types/access_points.pb.h"
#include "geo_types/addresses.pb.h"
#include "geo_types/client_context.pb.h"
#include "geo_types/coordinates.pb.h"
#include "geo_types/counter_records.pb.h"
#include "geo_types/device_location.pb.h"
#include "geo_types/key_values.pb.h"
#include "geo_types/place_identifiers.pb.h"
#include "geo_types/shared_records.pb.h"
#include "wire_fixture.h"

namespace {

namespace gt = kvz::geo_types;
using wire::ToHex;

// One row of the table. The message and enumeration types are hidden inside the std::function, so
// rows for different messages fit in one array. The check receives the row itself as an argument
// and reads the expected values from there, so they need not be captured.
struct DefaultCase {
  const char* what;
  std::function<void(const DefaultCase&)> check;
  int default_value;
  const char* default_hex;  // the field set explicitly to its default
  const char* other_hex;    // the field holding another value
};

// Deduces the message type M and the enumeration type E from the three accessor pointers, so a
// getter and setter of different enumerations do not compile. The returned check covers three
// states in turn: a new message, a message cleared after holding another value, and a message set
// explicitly to its default. The default is kept as an int and cast to E for the setter.
template <typename M, typename E>
DefaultCase Case(const char* what, E (M::*get)() const, bool (M::*has)() const,
                 void (M::*set)(E), int default_value, const char* default_hex,
                 const char* other_hex) {
  return {what,
          [get, has, set](const DefaultCase& c) {
            // In a new message the getter must give the default while the field is absent and
            // nothing is written.
            M m;
            EXPECT_FALSE((m.*has)());
            EXPECT_EQ((m.*get)(), c.default_value);
            EXPECT_EQ(wire::SerializeBytes(m), "");

            // Loads a different value first so that Clear has something to undo. The inequality
            // also catches a row whose number the enumeration does not list: a closed enumeration
            // keeps such a number as an unknown field and the getter would still return the
            // default.
            m = wire::ParseHex<M>(c.other_hex);
            EXPECT_NE((m.*get)(), c.default_value);
            m.Clear();
            EXPECT_FALSE((m.*has)());
            EXPECT_EQ((m.*get)(), c.default_value);
            EXPECT_EQ(wire::SerializeBytes(m), "");

            (m.*set)(static_cast<E>(c.default_value));
            // Presence, not the value, decides what is written: the getter gives the same answer
            // as in the new message, yet now the bytes appear.
            EXPECT_TRUE((m.*has)());
            EXPECT_EQ(ToHex(wire::SerializeBytes(m)), c.default_hex);
          },
          default_value, default_hex, other_hex};
}

TEST(Defaults, EnumerationFieldsReadTheirDefaultUntilSet) {
  // Each hex string is a tag followed by a value. Field 16 needs a two-byte tag, since 16 * 8 =
  // 128 encodes as 80 01, and 90 03 is field 50, since 0x10 + 3 * 128 = 400 = 50 * 8. A default of
  // 1 must not be confused with 0: for the identifier result type, 0 is the other value.
  const DefaultCase cases[] = {
      Case("map region provenance", &gt::MapRegion::provenance, &gt::MapRegion::has_provenance,
           &gt::MapRegion::set_provenance, 1, "50 01", "50 0A"),
      Case("device location source", &gt::DeviceLocation::source,
           &gt::DeviceLocation::has_source, &gt::DeviceLocation::set_source, 1, "10 01",
           "10 04"),
      Case("vehicle display type", &gt::VehicleContext::display_type,
           &gt::VehicleContext::has_display_type, &gt::VehicleContext::set_display_type, 1,
           "08 01", "08 03"),
      Case("client vehicle display type", &gt::SearchClientContext::vehicle_display_type,
           &gt::SearchClientContext::has_vehicle_display_type,
           &gt::SearchClientContext::set_vehicle_display_type, 1, "80 01 01", "80 01 02"),
      // BUSINESS (1), not the enumeration's first value UNKNOWN (0).
      Case("identifier result type", &gt::PlaceIdentifier::result_type,
           &gt::PlaceIdentifier::has_result_type, &gt::PlaceIdentifier::set_result_type, 1,
           "90 03 01", "90 03 00"),
      Case("typed identifier result type", &gt::TypedPlaceIdentifier::result_type,
           &gt::TypedPlaceIdentifier::has_result_type,
           &gt::TypedPlaceIdentifier::set_result_type, 0, "10 00", "10 01"),
      Case("address form", &gt::FormattedAddress::form, &gt::FormattedAddress::has_form,
           &gt::FormattedAddress::set_form, 0, "80 01 00", "80 01 02"),
      Case("access point provenance", &gt::AccessPoint::provenance,
           &gt::AccessPoint::has_provenance, &gt::AccessPoint::set_provenance, 0, "20 00",
           "20 03"),
  };
  for (const DefaultCase& c : cases) {
    // Adds the row's description to failure messages, which would otherwise all point to the same
    // lines in the shared check.
    SCOPED_TRACE(c.what);
    c.check(c);
  }
}

TEST(Defaults, TheTwoResultTypesOfAnIdentifierAreIndependent) {
  // Both fields use the same enumeration, but the outer one defaults to UNKNOWN (0) and the nested
  // one to BUSINESS (1). The nested default is readable although no identifier was ever set.
  gt::TypedPlaceIdentifier typed;
  EXPECT_EQ(typed.result_type(), gt::TypedPlaceIdentifier::UNKNOWN);
  EXPECT_EQ(typed.identifier().result_type(), gt::TypedPlaceIdentifier::BUSINESS);
  EXPECT_EQ(typed.identifier().id(), 0u);

  // Setting the outer type must neither create the nested identifier nor change it, so field 2
  // with the value 5 is all that is written.
  typed.set_result_type(gt::TypedPlaceIdentifier::BRAND);
  EXPECT_FALSE(typed.identifier().has_result_type());
  EXPECT_EQ(ToHex(wire::SerializeBytes(typed)), "10 05");
}

TEST(Defaults, ValuesSetToZeroAreStillWritten) {
  // The messages have different types, so each row builds its own inside a function and hands back
  // only the serialized bytes.
  struct Written {
    const char* what;
    std::function<std::string()> write;
    const char* hex;
  };
  const Written cases[] = {
      {"double record 0.0",
       [] {
         gt::DoubleRecord m;
         m.set_value(0.0);
         return wire::SerializeBytes(m);
       },
       "09 00 00 00 00 00 00 00 00"},
      {"named score 0.0",
       [] {
         // 0A 01 6E is the name "n" in field 1; then come the tag 11 and eight zero bytes for the
         // score.
         gt::NamedScore m;
         m.set_name("n");
         m.set_score(0.0);
         return wire::SerializeBytes(m);
       },
       "0A 01 6E 11 00 00 00 00 00 00 00 00"},
      {"six false flags",
       [] {
         // Fields 1 to 6 give the tags 08, 10, 18, 20, 28 and 30, each followed by one 00 byte for
         // false.
         gt::PlaceRequestFlags m;
         m.set_flag_1(false);
         m.set_flag_2(false);
         m.set_flag_3(false);
         m.set_flag_4(false);
         m.set_flag_5(false);
         m.set_flag_6(false);
         return wire::SerializeBytes(m);
       },
       "08 00 10 00 18 00 20 00 28 00 30 00"},
      {"empty key, false value",
       [] {
         // An empty string that was set is written as its tag and a length of zero, 0A 00, which
         // keeps it distinct from a key that was not set.
         gt::StringBoolPair m;
         m.set_key("");
         m.set_value(false);
         return wire::SerializeBytes(m);
       },
       "0A 00 10 00"},
      {"uint32 record 0",
       [] {
         gt::Uint32Record m;
         m.set_value(0);
         return wire::SerializeBytes(m);
       },
       "08 00"},
  };
  for (const Written& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ToHex(c.write()), c.hex);
  }
}

TEST(Defaults, PairWithOnlyAKey) {
  // 2A is 42. The missing value must stay missing through the round trip: it reads as 0.0, and
  // only has_value tells it apart from a stored 0.0.
  const gt::Uint64DoublePair pair = wire::ExpectRoundTrip<gt::Uint64DoublePair>("08 2A");
  EXPECT_EQ(pair.key(), 42u);
  EXPECT_FALSE(pair.has_value());
  EXPECT_EQ(pair.value(), 0.0);
}

}  // namespace
