// Search and category search parameters and results: non-zero defaults,
// closed value sets, unpacked lists, reserved extension numbers and the
// initialization checks that reach through held messages.
#include <gtest/gtest.h>

#include <string>

#include "place_request/category_search.pb.h"
#include "place_request/search_parameters.pb.h"
#include "place_request/search_result.pb.h"
#include "wire_fixture.h"

namespace {

using namespace kvz::place_request;
using wire::FromHex;
using wire::ParseHex;
using wire::Reserialize;
using wire::SerializeBytes;
using wire::ToHex;
using wire::WireCase;

// Presence, not the value, decides what is written. An untouched field reads as its declared
// default and yields no bytes, so changing a default in the schema would change what absent fields
// mean without changing the wire.
TEST(SearchRequests, NonZeroDefaultsReadWhileAbsentAndAreWrittenOnceSet) {
  SearchParameters parameters;
  EXPECT_EQ(parameters.number_2(), 10u);
  EXPECT_EQ(ToHex(SerializeBytes(parameters)), "");
  // Storing 10, which the getter already returned, still produces bytes because the setter marks
  // the field as present. Field 2 as a varint has the tag 2 * 8 = 16, hex 10, and the value is 0A.
  parameters.set_number_2(10);
  EXPECT_EQ(ToHex(SerializeBytes(parameters)), "10 0A");
  parameters.Clear();
  EXPECT_FALSE(parameters.has_number_2());
  EXPECT_EQ(parameters.number_2(), 10u);

  SearchResult result;
  EXPECT_EQ(result.number_14(), 10u);
  EXPECT_TRUE(result.flag_15());
  EXPECT_EQ(ToHex(SerializeBytes(result)), "");
  // False differs from the default here, so it has to reach the wire as an explicit zero: tag 15 *
  // 8 = 120, hex 78, then 00. If it were dropped, a reader would get true back.
  result.set_flag_15(false);
  EXPECT_EQ(ToHex(SerializeBytes(result)), "78 00");
  // Field 14 is set after field 15 but is written first, since output follows field numbers and
  // not the order of the setter calls.
  result.set_number_14(10);
  result.set_flag_15(true);
  EXPECT_EQ(ToHex(SerializeBytes(result)), "70 0A 78 01");
  // Clear has to bring back 10 and true rather than zero and false, and to drop presence so that
  // nothing is written.
  result.Clear();
  EXPECT_EQ(result.number_14(), 10u);
  EXPECT_TRUE(result.flag_15());
  EXPECT_EQ(ToHex(SerializeBytes(result)), "");

  // The parsed form of an explicit default is kept as set.
  const auto parsed = ParseHex<SearchResult>("78 01");
  EXPECT_TRUE(parsed.has_flag_15());
  EXPECT_EQ(ToHex(SerializeBytes(parsed)), "78 01");
}

// Each value outside its set is written after a known field of a higher
// number, so the output shows it went to the unknown fields.
TEST(SearchRequests, OutOfSetValuesMoveBehindTheKnownFields) {
  // A row gives a label, the round trip for its message type, the input and the expected output.
  // In the first, field 1 carries the refused 4 and field 2 carries 5, so 10 05 comes out ahead of
  // 08 04. Rows marked as kept use the value just below a refused one and come back in place. A
  // packed list is split: 00 02 01 in field 21 gives 0 and 1 under tag A8 01, then the refused 2.
  const WireCase cases[] = {
      {"sort criterion 4", &Reserialize<SearchParameters>, FromHex("08 04 10 05"), FromHex("10 05 08 04")},
      {"search type 6", &Reserialize<SearchParameters>, FromHex("40 06 68 01"), FromHex("68 01 40 06")},
      {"layout unit type 39", &Reserialize<SearchParameters>, FromHex("E0 01 27 80 02 01"),
       FromHex("80 02 01 E0 01 27")},
      {"layout unit type 38 is kept", &Reserialize<SearchParameters>, FromHex("E0 01 26 80 02 01"),
       FromHex("E0 01 26 80 02 01")},
      {"packed list with 2 in a 0..1 set", &Reserialize<SearchParameters>, FromHex("AA 01 03 00 02 01"),
       FromHex("A8 01 00 A8 01 01 A8 01 02")},
      {"packed list with 7 in a 0..6 set", &Reserialize<SearchParameters>, FromHex("DA 01 03 06 07 00"),
       FromHex("D8 01 06 D8 01 00 D8 01 07")},
      {"string group search type 6", &Reserialize<SearchStringGroup>, FromHex("20 06 2A 01 62"),
       FromHex("2A 01 62 20 06")},
      {"string group search type 5 is kept", &Reserialize<SearchStringGroup>, FromHex("20 05 2A 01 62"),
       FromHex("20 05 2A 01 62")},
      {"result type 5", &Reserialize<SearchResult>, FromHex("28 05 32 01 61"), FromHex("32 01 61 28 05")},
      {"result kind 26 of 3", &Reserialize<SearchResult>, FromHex("D0 01 03 E0 01 01"), FromHex("E0 01 01 D0 01 03")},
      {"result kind 31 of 2", &Reserialize<SearchResult>, FromHex("F8 01 02 98 02 01"), FromHex("98 02 01 F8 01 02")},
      {"substitute type 3", &Reserialize<SearchSubstitute>, FromHex("08 03 12 01 61"), FromHex("12 01 61 08 03")},
      {"category search type 6", &Reserialize<CategorySearchParameters>, FromHex("38 06 48 01"),
       FromHex("48 01 38 06")},
      {"category layout unit type 39", &Reserialize<CategorySearchParameters>, FromHex("D8 01 27 F8 01 01"),
       FromHex("F8 01 01 D8 01 27")},
      {"category packed list with 7 in a 0..6 set", &Reserialize<CategorySearchParameters>,
       FromHex("D2 01 03 06 07 00"), FromHex("D0 01 06 D0 01 00 D0 01 07")},
      {"category result kind 17 of 3", &Reserialize<CategorySearchResult>, FromHex("88 01 03 98 01 01"),
       FromHex("98 01 01 88 01 03")},
      {"category result kind 21 of 2", &Reserialize<CategorySearchResult>, FromHex("A8 01 02 B2 01 00"),
       FromHex("B2 01 00 A8 01 02")},
  };
  wire::ExpectWireCases(cases);
}

TEST(SearchRequests, UnusedAndReservedNumbersStayUnknownBehindTheKnownFields) {
  // A tag is the field number times eight plus the wire type, written in seven-bit groups with the
  // low one first: field 100 as a varint is 800, or A0 06. The rows for unknown numbers put that
  // field first, so its move to the end is visible. In the last row the fields are known, and 43,
  // 1, 8 comes back as 1, 8, 43.
  const WireCase cases[] = {
      {"search parameters 100", &Reserialize<SearchParameters>, FromHex("A0 06 01 10 05"), FromHex("10 05 A0 06 01")},
      {"search parameters 199", &Reserialize<SearchParameters>, FromHex("B8 0C 01 10 05"), FromHex("10 05 B8 0C 01")},
      {"search result 150", &Reserialize<SearchResult>, FromHex("B0 09 01 18 01"), FromHex("18 01 B0 09 01")},
      {"integer record 100", &Reserialize<SearchResultIntegerRecord>, FromHex("A0 06 07 20 01"),
       FromHex("20 01 A0 06 07")},
      {"text record 3", &Reserialize<SearchResultTextRecord>, FromHex("1A 01 63 20 07 28 08"),
       FromHex("20 07 28 08 1A 01 63")},
      {"category parameters 15", &Reserialize<CategorySearchParameters>, FromHex("78 05 08 01"),
       FromHex("08 01 78 05")},
      {"category parameters 41", &Reserialize<CategorySearchParameters>, FromHex("C8 02 01 08 01"),
       FromHex("08 01 C8 02 01")},
      {"category parameters 100", &Reserialize<CategorySearchParameters>, FromHex("A0 06 01 08 01"),
       FromHex("08 01 A0 06 01")},
      {"category result 150", &Reserialize<CategorySearchResult>, FromHex("B0 09 01 10 01"), FromHex("10 01 B0 09 01")},
      // Signed 32-bit numbers are sign-extended to ten bytes.
      {"integer record -1", &Reserialize<SearchResultIntegerRecord>, FromHex("08 FF FF FF FF 0F"),
       FromHex("08 FF FF FF FF FF FF FF FF FF 01")},
      {"fields in number order", &Reserialize<SearchParameters>, FromHex("DA 02 00 08 01 40 02"),
       FromHex("08 01 40 02 DA 02 00")},
  };
  wire::ExpectWireCases(cases);
}

TEST(SearchRequests, ReservedExtensionNumbersDeclareNoExtension) {
  // A2 06 is field 100 with a length-delimited payload of two bytes. Without an extension for that
  // number the payload is not interpreted, so it cannot affect initialization, and tag, length and
  // payload stay together as unknown bytes.
  const auto parameters = ParseHex<SearchParameters>("A2 06 02 08 01");
  EXPECT_TRUE(parameters.IsInitialized());
  EXPECT_EQ(ToHex(parameters.unknown_fields()), "A2 06 02 08 01");
}

// A coordinate without its longitude, at one level of nesting or through a
// viewport's region, leaves the holder uninitialized; reserved numbers and
// messages without a check do not.
TEST(SearchRequests, InitializationReachesThroughHeldMessages) {
  const std::string coordinate = wire::kCoordinateWithoutLongitude;
  // The lengths in these prefixes are written by hand and must match the fixture strings. The
  // coordinate takes 9 bytes, its tag and length make 11 (0B), and one more wrapper makes 13 (0D),
  // the length that the viewport holders below state.
  const std::string viewport = "0A 0B 4A 09 " + coordinate;
  const std::string search_geo = "DA 02 09 " + coordinate;
  const std::string search_viewport = "22 0D " + viewport;
  const std::string search_second_viewport = "EA 01 0D " + viewport;
  const std::string result_place = std::string("F2 01 0D ") + wire::kPlaceWithoutLatitude;
  const std::string result_complete_place = std::string("F2 01 16 ") + wire::kCompletePlace;
  const std::string result_region = "0A 0B 4A 09 " + coordinate;
  const std::string category_geo = "BA 02 09 " + coordinate;
  const std::string category_viewport = "1A 0D " + viewport;
  const wire::InitCase search_cases[] = {
      {"coordinate", search_geo.c_str(), false},
      {"viewport region", search_viewport.c_str(), false},
      {"second viewport region", search_second_viewport.c_str(), false},
      {"reserved number holding bytes", "A2 06 02 08 01", true},
      {"enrichment options", "E2 02 00", true},
  };
  wire::ExpectCheckedParses<SearchParameters>(search_cases);

  // Both place rows use field 30, so their different outcomes come from the contents of the place
  // and not from the presence of the field.
  const wire::InitCase result_cases[] = {
      {"place without latitude", result_place.c_str(), false},
      {"complete place", result_complete_place.c_str(), true},
      {"region coordinate", result_region.c_str(), false},
  };
  wire::ExpectCheckedParses<SearchResult>(result_cases);

  const wire::InitCase category_cases[] = {
      {"coordinate", category_geo.c_str(), false},
      {"viewport region", category_viewport.c_str(), false},
  };
  wire::ExpectCheckedParses<CategorySearchParameters>(category_cases);

  const wire::InitCase category_result_cases[] = {
      {"region coordinate", result_region.c_str(), false},
      {"text record", "BA 01 02 08 01", true},
  };
  wire::ExpectCheckedParses<CategorySearchResult>(category_result_cases);
}

}  // namespace
