// Repeated scalar and enumeration fields accept both the packed and the
// unpacked form on input; each is written in its declared form.
#include <gtest/gtest.h>

#include <string>

#include "geo_types/access_points.pb.h"
#include "geo_types/addresses.pb.h"
#include "geo_types/client_context.pb.h"
#include "geo_types/shared_records.pb.h"
#include "wire_fixture.h"

namespace {

namespace gt = kvz::geo_types;
using wire::ToHex;

// Both byte strings are hex with spaces. The input may use either form of a list, while written
// holds the bytes expected after one parse and one serialization, empty when nothing may be
// written.
struct FormCase {
  const char* what;
  const char* input;
  const char* written;
};

// The check for empty unknown fields proves that the elements were read into the declared list,
// not merely kept aside and written back. The expected hex passes through FromHex and ToHex, so
// both sides of the comparison have the same format.
template <typename M>
void ExpectWrittenAs(const FormCase& c) {
  SCOPED_TRACE(c.what);
  const M m = wire::ParseHex<M>(c.input);
  EXPECT_EQ(m.unknown_fields(), "");
  EXPECT_EQ(ToHex(wire::SerializeBytes(m)), ToHex(wire::FromHex(c.written)));
}

// A parser must gather elements across tags: in the mixed case 1 comes alone, 2 and 3 in a run and
// 4 alone, which gives one run with length 4. An empty run adds no element, and a list without
// elements writes no tag at all.
TEST(RepeatedEncoding, ClientCapabilitiesAreWrittenAsOnePackedRun) {
  const FormCase cases[] = {
      {"packed input", "E2 01 03 01 02 30", "E2 01 03 01 02 30"},
      {"unpacked input", "E0 01 01 E0 01 02 E0 01 30", "E2 01 03 01 02 30"},
      {"mixed runs keep their order", "E0 01 01 E2 01 02 02 03 E0 01 04",
       "E2 01 04 01 02 03 04"},
      {"empty run writes nothing", "E2 01 00", ""},
  };
  for (const FormCase& c : cases) ExpectWrittenAs<gt::SearchClientContext>(c);

  // Zero is an ordinary list element, so UNKNOWN takes its own byte: the run has length 2 and
  // holds 26 and 00.
  gt::SearchClientContext built;
  built.add_client_revision_capabilities(gt::CLIENT_REVISION_CAN_HANDLE_HIKE_ROUTE);
  built.add_client_revision_capabilities(gt::CLIENT_REVISION_UNKNOWN);
  EXPECT_EQ(ToHex(wire::SerializeBytes(built)), "E2 01 02 26 00");
}

TEST(RepeatedEncoding, OtherListsAreWrittenOneTagPerElement) {
  // The two forms differ in the wire type, the low three bits of the tag: for field 18 the packed
  // tag starts with 92 and the single-element tag with 90.
  const FormCase context_cases[] = {
      {"resolved item types a", "92 01 02 01 06", "90 01 01 90 01 06"},
      {"resolved item types b", "A2 01 02 02 03", "A0 01 02 A0 01 03"},
      {"place result types", "D2 01 02 01 02", "D0 01 01 D0 01 02"},
      {"two-valued list", "8A 02 02 01 00", "88 02 01 88 02 00"},
  };
  for (const FormCase& c : context_cases) ExpectWrittenAs<gt::SearchClientContext>(c);

  ExpectWrittenAs<gt::VehicleContext>(
      {"vehicle input types", "42 02 01 02", "40 01 40 02"});
  ExpectWrittenAs<gt::EnumListFlagRecord>({"record kinds", "0A 02 02 01", "08 02 08 01"});
  // 1 and 300 (two-byte varint) as 64-bit address numbers.
  ExpectWrittenAs<gt::StructuredAddress>(
      {"address numbers", "A2 06 03 01 AC 02", "A0 06 01 A0 06 AC 02"});
  // Two lists of one message, fields 4 and 10, are unpacked independently; a run with a single
  // element is also rewritten with a plain tag.
  ExpectWrittenAs<gt::VenueIdentifiers>(
      {"venue id lists", "22 02 05 06 52 01 07", "20 05 20 06 50 07"});
}

TEST(RepeatedEncoding, UnpackedListsKeepOrderAndDuplicates) {
  const gt::SearchClientContext m =
      wire::ExpectRoundTrip<gt::SearchClientContext>("90 01 03 90 01 01 90 01 03");
  // The size is asserted first because reading an element past the end of the list would be
  // invalid.
  ASSERT_EQ(m.resolved_item_types_a_size(), 3);
  EXPECT_EQ(m.resolved_item_types_a(0), gt::RESOLVED_ITEM_TYPE_PARKED_CAR);
  EXPECT_EQ(m.resolved_item_types_a(1), gt::RESOLVED_ITEM_TYPE_HOME);
  EXPECT_EQ(m.resolved_item_types_a(2), gt::RESOLVED_ITEM_TYPE_PARKED_CAR);
}

}  // namespace
