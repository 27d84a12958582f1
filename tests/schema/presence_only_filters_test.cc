// Filters that carry no fields of their own: asking for the component is their
// whole content, and whatever arrives in them must come back unchanged.
#include <gtest/gtest.h>

#include <string>

#include "place_components/containment_visits.pb.h"
#include "place_components/localized_names.pb.h"
#include "place_components/refresh_forward.pb.h"
#include "wire_fixture.h"

namespace {

namespace pc = kvz::place_components;
using wire::ToHex;

template <typename Filter>
class PresenceOnlyFilterTest : public ::testing::Test {};

using PresenceOnlyFilters =
    ::testing::Types<pc::RefreshIdComponentFilter, pc::ForwardInfoComponentFilter,
                     pc::LocalizedNamesComponentFilter,
                     pc::AddressComponentsComponentFilter,
                     pc::TokenizerResultComponentFilter,
                     pc::ContainmentPlaceComponentFilter,
                     pc::VisitedPlacesMetaDataComponentFilter>;
TYPED_TEST_SUITE(PresenceOnlyFilterTest, PresenceOnlyFilters);

TYPED_TEST(PresenceOnlyFilterTest, EmptyIsZeroBytes) {
  TypeParam filter;
  EXPECT_TRUE(filter.IsInitialized());
  EXPECT_EQ(ToHex(wire::SerializeBytes(filter)), "");
}

// Field 1 (an ordinary unknown field), 1000 and 1999 (the bounds of the
// extension range, with no extension declared) and 2000 (past the range),
// in an order that is not ascending: all are kept as they came.
TYPED_TEST(PresenceOnlyFilterTest, EveryArrivingFieldIsWrittenBackUnchanged) {
  const char* const kCases[] = {
      "08 01",
      "C0 3E 02",
      "F8 7C 03",
      "80 7D 04",
      "80 7D 04 08 01 F8 7C 03 C0 3E 02 12 02 FF 00",
  };
  for (const char* hex : kCases) {
    SCOPED_TRACE(hex);
    const TypeParam filter = wire::ExpectRoundTrip<TypeParam>(hex);
    EXPECT_TRUE(filter.IsInitialized());
  }
}

}  // namespace
