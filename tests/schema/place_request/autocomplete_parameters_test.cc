#include "place_request/autocomplete_parameters.pb.h"

#include <gtest/gtest.h>

#include "wire_fixture.h"

namespace {

namespace pr = kvz::place_request;
using pr::AutocompleteAllEntriesWithBrowseParameters;
using pr::AutocompleteParameters;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

// Every kind message with field 3 defaults it to 15.
template <typename Kind>
class KindParametersDefaults : public ::testing::Test {};

using KindsWithNumber = ::testing::Types<
    pr::AutocompleteFullEntriesOnlyParameters, pr::AutocompleteAllEntriesParameters,
    pr::AutocompleteLocalitiesAndLandmarksParameters, pr::AutocompleteAddressOnlyParameters,
    pr::AutocompleteBrandProfileSearchParameters, pr::AutocompleteOfflineRegionSearchParameters,
    pr::AutocompletePoiAddressOnlyParameters, pr::AutocompleteVocraSearchParameters,
    pr::AutocompleteVenueSearchParameters, AutocompleteAllEntriesWithBrowseParameters>;
TYPED_TEST_SUITE(KindParametersDefaults, KindsWithNumber);

TYPED_TEST(KindParametersDefaults, NumberReadsFifteenUnsetAndAfterClear) {
  TypeParam kind;
  EXPECT_EQ(kind.number(), 15);
  EXPECT_FALSE(kind.has_number());
  EXPECT_EQ(SerializeBytes(kind), "");

  kind.set_number(15);
  EXPECT_EQ(ToHex(SerializeBytes(kind)), "18 0F");  // a present default is written
  kind.set_number(2);
  kind.set_query("x");
  kind.Clear();
  EXPECT_EQ(kind.number(), 15);
  EXPECT_EQ(SerializeBytes(kind), "");
}

TEST(AllEntriesWithBrowseWire, Number16ReadsFiveUnsetAndAfterClear) {
  AutocompleteAllEntriesWithBrowseParameters browse;
  EXPECT_EQ(browse.number_16(), 5);
  browse.set_number_16(0);
  EXPECT_EQ(ToHex(SerializeBytes(browse)), "80 01 00");
  browse.Clear();
  EXPECT_EQ(browse.number_16(), 5);
  EXPECT_FALSE(browse.has_number_16());
}

TEST(AllEntriesWithBrowseWire, RepeatedEnumerationsParsePackedAndWriteUnpacked) {
  struct Case {
    const char* name;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      // Field 13 (0 to 2): 3 is outside and goes to the unknown fields.
      {"field 13", "6A 03 02 03 00", "68 02 68 00 68 03"},
      // Field 18 (0 to 4) and field 22 (0 to 4): 5 is outside.
      {"field 18", "92 01 02 04 05", "90 01 04 90 01 05"},
      {"field 22", "B2 01 01 04", "B0 01 04"},
      // Field 20 (0 to 6): 6 is the last value, 7 is outside.
      {"field 20", "A2 01 02 06 07", "A0 01 06 A0 01 07"},
      // Field 24 (0 to 2).
      {"field 24", "C2 01 02 01 02", "C0 01 01 C0 01 02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToHex(SerializeBytes(ParseHex<AutocompleteAllEntriesWithBrowseParameters>(c.in))),
              c.out);
  }
}

TEST(AutocompleteParametersWire, EveryKindFieldIsKeptInFieldOrder) {
  // The kind (field 1) is 3 while kinds 5, 0 and 3 all carry parameters;
  // 1000 lies in the extension range, 19 above the last field.
  auto parameters = ParseHex<AutocompleteParameters>(
      "3A 02 0A 00 12 00 08 03 C0 3E 01 2A 03 0A 01 61 98 01 01");
  EXPECT_EQ(parameters.kind(), kvz::place_request::AUTOCOMPLETE_PARAMETERS_ALL_ENTRIES_WITH_BROWSE);
  EXPECT_TRUE(parameters.has_full_entries_only());
  EXPECT_TRUE(parameters.has_address_only());
  EXPECT_EQ(parameters.all_entries_with_browse().query(), "a");
  EXPECT_EQ(ToHex(SerializeBytes(parameters)),
            "08 03 12 00 2A 03 0A 01 61 3A 02 0A 00 C0 3E 01 98 01 01");

  // Kind 10 is the last one; 11 is no kind and stays among the unknown fields.
  EXPECT_EQ(ParseHex<AutocompleteParameters>("08 0A").kind(),
            kvz::place_request::AUTOCOMPLETE_PARAMETERS_COLLECTIONS_ONLY);
  const auto stray = ParseHex<AutocompleteParameters>("08 0B");
  EXPECT_FALSE(stray.has_kind());
  EXPECT_EQ(ToHex(stray.unknown_fields()), "08 0B");
}

TEST(AutocompleteParametersWire, AbsentBrowseParametersReadAsEmptyQueryAndDefaultViewport) {
  const AutocompleteParameters empty;
  EXPECT_EQ(empty.all_entries_with_browse().query().size(), 0u);
  EXPECT_EQ(empty.all_entries_with_browse().viewport_info().age_seconds(), 0u);
}

TEST(AutocompleteParametersWire, Kinds17AndResultFilterRangesAreClosed) {
  // Field 17 accepts 0 to 6.
  EXPECT_EQ(ToHex(SerializeBytes(ParseHex<AutocompleteParameters>("8A 01 03 00 06 07"))),
            "88 01 00 88 01 06 88 01 07");

  // Filter field 1 accepts 0 to 9, field 8 0 to 4.
  auto filter = ParseHex<pr::AutocompleteResultFilter>("0A 02 09 0A 42 02 04 05");
  EXPECT_EQ(filter.kinds_1_size(), 1);
  EXPECT_EQ(filter.result_type_filters_size(), 1);
  EXPECT_EQ(ToHex(SerializeBytes(filter)), "08 09 40 04 08 0A 40 05");

  // Location context field 3 accepts 0 to 5.
  auto context = ParseHex<pr::AutocompleteLocationContext>("18 06");
  EXPECT_FALSE(context.has_kind_3());
  EXPECT_EQ(ParseHex<pr::AutocompleteLocationContext>("18 05").kind_3(), 5);
}

}  // namespace
