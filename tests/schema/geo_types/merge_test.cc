// Merge semantics: set scalars of the source overwrite, held messages merge
// field by field, repeated fields and unknown fields append. Merging a parsed
// message and parsing the concatenated bytes must agree.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "geo_types/addresses.pb.h"
#include "geo_types/client_context.pb.h"
#include "geo_types/counter_records.pb.h"
#include "geo_types/device_location.pb.h"
#include "geo_types/key_values.pb.h"
#include "geo_types/localized_strings.pb.h"
#include "geo_types/place_identifiers.pb.h"
#include "wire_fixture.h"

namespace {

namespace gt = kvz::geo_types;
using wire::ToHex;

struct MergeCase {
  const char* what;
  std::function<void(const MergeCase&)> check;
  const char* target;
  const char* source;
  const char* merged;
};

template <typename M>
MergeCase Case(const char* what, const char* target, const char* source,
               const char* merged) {
  return {what,
          [](const MergeCase& c) {
            M by_object = wire::ParseHex<M>(c.target);
            by_object.MergeFrom(wire::ParseHex<M>(c.source));
            EXPECT_EQ(ToHex(wire::SerializeBytes(by_object)), ToHex(wire::FromHex(c.merged)));

            M by_bytes;
            EXPECT_TRUE(by_bytes.ParsePartialFromString(wire::FromHex(c.target) +
                                                        wire::FromHex(c.source)));
            EXPECT_EQ(ToHex(wire::SerializeBytes(by_bytes)), ToHex(wire::FromHex(c.merged)));
          },
          target, source, merged};
}

TEST(Merge, FieldsOverwriteMessagesMergeListsAppend) {
  const MergeCase cases[] = {
      // Coordinates merge field by field (the target's latitude survives);
      // value_b is overwritten; the empty coarse record keeps the target's type.
      Case<gt::DeviceLocation>(
          "device location", "0A 09 09 00 00 00 00 00 00 F0 3F 20 03 5A 02 08 01",
          "0A 09 11 00 00 00 00 00 00 00 40 20 05 5A 00 68 01",
          "0A 12 09 00 00 00 00 00 00 F0 3F 11 00 00 00 00 00 00 00 40 20 05 5A 02 08 01 68 01"),
      // The identifier merges (id and result type ADDRESS kept, longitude and
      // text added); the outer result type TRANSIT stays, the source has none.
      Case<gt::TypedPlaceIdentifier>(
          "typed identifier, source without result type",
          "0A 10 08 07 12 09 09 00 00 00 00 00 00 F0 3F 90 03 03 10 04",
          "0A 0F 12 09 11 00 00 00 00 00 00 10 40 A2 03 01 73",
          "0A 1D 08 07 12 12 09 00 00 00 00 00 00 F0 3F 11 00 00 00 00 00 00 10 40 "
          "90 03 03 A2 03 01 73 10 04"),
      // A present UNKNOWN (0) in the source overwrites.
      Case<gt::TypedPlaceIdentifier>("typed identifier, source with UNKNOWN", "10 04", "10 00",
                                     "10 00"),
      Case<gt::FormattedAddress>(
          "formatted address", "5A 01 78 7A 03 12 01 64",
          "5A 01 79 5A 01 7A 7A 03 0A 01 63 80 01 01",
          "5A 01 78 5A 01 79 5A 01 7A 7A 06 0A 01 63 12 01 64 80 01 01"),
      // Repeated fields, the packed one included, and the unknown fields
      // (150 in the extension range, 200 outside) append.
      Case<gt::SearchClientContext>(
          "client context", "32 01 61 E2 01 01 01 B0 09 01", "32 01 62 E2 01 01 30 C0 0C 02",
          "32 01 61 32 01 62 E2 01 02 01 30 B0 09 01 C0 0C 02"),
      // Pairs with equal keys are all kept, the source's last.
      Case<gt::StringStringPairList>(
          "pair list", "0A 03 0A 01 6B 0A 03 0A 01 6B 0A 00", "0A 03 0A 01 6B 0A 05 0A 01 6B 12 00",
          "0A 03 0A 01 6B 0A 03 0A 01 6B 0A 00 0A 03 0A 01 6B 0A 05 0A 01 6B 12 00"),
      Case<gt::PhoneticNameList>("phonetic names", "0A 02 20 01", "0A 02 20 02 0A 02 20 01",
                                 "0A 02 20 01 0A 02 20 02 0A 02 20 01"),
      Case<gt::CountRecord>("count record", "0A 01 61 22 02 10 01 18 05",
                            "0A 01 62 22 02 10 02 18 06",
                            "0A 01 62 18 06 22 02 10 01 22 02 10 02"),
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.check(c);
  }
}

TEST(Merge, CopyIsDeep) {
  gt::FormattedAddress original = wire::ParseHex<gt::FormattedAddress>(
      "7A 07 9A 01 04 08 01 12 00");
  gt::FormattedAddress copy = original;
  original.mutable_structured_address()->mutable_sub_premises(0)->set_text("x");
  EXPECT_EQ(copy.structured_address().sub_premises(0).text(), "");
}

}  // namespace
