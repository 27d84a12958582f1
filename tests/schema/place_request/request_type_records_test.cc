// Wire behaviour of the parameters and results of the merchant, transit,
// voice-assistant, location-directed, nearby, offline, batch, positioning,
// spatial, enrichment and location blurring request types: closed
// enumerations, undeclared and reserved field numbers, non-zero defaults,
// scalar encodings, packed input and initialization through holders.
#include "place_request/batch_brand_lookups.pb.h"
#include "place_request/location_blurring.pb.h"
#include "place_request/merchant_lookup.pb.h"
#include "place_request/nearby_search.pb.h"
#include "place_request/nearby_transit_misc.pb.h"
#include "place_request/offline_data.pb.h"
#include "place_request/positioning_labels.pb.h"
#include "place_request/spatial_lookups.pb.h"
#include "place_request/transit_vocra_search.pb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "wire_fixture.h"

namespace {

namespace pr = kvz::place_request;
using wire::FromHex;
using wire::SerializeBytes;
using wire::ToHex;

// A named check that runs later than it is built. The closure owns copies of its inputs, so a
// table of cases can be put together from temporaries.
struct Case {
  std::string name;
  std::function<void()> check;
};

// Runs the cases in list order. An ASSERT that fails inside a closure returns from that closure
// alone, so the cases after it still run and report.
void RunAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // The trace lasts for one turn of the loop, so a failure is reported under the name of its own
    // case. Without it, a failure in a shared closure would point at a line that many cases have
    // in common.
    SCOPED_TRACE(c.name);
    c.check();
  }
}

// Parses `in` and expects `out` when written back; `held` tells whether the
// field under test kept the value.
template <typename M>
Case Rewrites(std::string name, std::string in, std::string out, std::function<bool(const M&)> held) {
  // The strings and the predicate are captured by copy because they are parameters of this
  // function and no longer exist when the closure runs; references to them would dangle.
  return {std::move(name), [in, out, held] {
            M m;
            // The partial parse leaves out the required-field check, which some inputs would fail:
            // the tagged span with tag type 5 loses a required field to the unknown fields.
            // Malformed bytes still end the case here.
            ASSERT_TRUE(m.ParsePartialFromString(FromHex(in)));
            EXPECT_TRUE(held(m));
            // Both sides go through ToHex, so the spacing of the expected text does not matter and
            // a mismatch prints as readable hex.
            EXPECT_EQ(ToHex(SerializeBytes(m)), ToHex(FromHex(out)));
          }};
}

template <typename M>
Case Rewrites(std::string name, std::string in, std::string out) {
  // For cases with no condition on the message: the predicate accepts everything, which leaves the
  // parse and the written bytes as the checks.
  return Rewrites<M>(std::move(name), std::move(in), std::move(out), [](const M&) { return true; });
}

// One eight-byte double 1.0, little-endian.
constexpr const char* kOne = "00 00 00 00 00 00 F0 3F";

// A proto2 parser stores an enumeration number only when the enumeration declares it. Otherwise
// the field is not set, and the number joins the unknown fields together with its tag. A tag is
// the field number times 8 plus the wire type: 60 is 96, field 12 as a varint, and 80 01 is 128,
// field 16. Neighbouring cases such as hint source 15 and 16 pin the upper end of a set from both
// sides, so extending an enumeration makes the foreign case fail.
TEST(RequestTypeRecords, ClosedEnumerationsKeepForeignValuesAmongUnknownFields) {
  // The foreign value is read first and written back after the known fields.
  RunAll({
      Rewrites<pr::MerchantLookupParameters>(
          "transaction type 7", "60 07 0A 01 61", "0A 01 61 60 07",
          [](const auto& m) { return !m.has_transaction_type(); }),
      Rewrites<pr::MerchantLookupParameters>(
          "transaction type 6", "60 06", "60 06",
          [](const auto& m) { return m.transaction_type() == pr::MerchantLookupParameters::IDENTITY; }),
      Rewrites<pr::MerchantLookupParameters>(
          "transaction status 4, two-byte tag", "80 01 04 0A 01 61", "0A 01 61 80 01 04",
          [](const auto& m) { return !m.has_transaction_status(); }),
      Rewrites<pr::LocationHint>(
          "hint source 16", std::string("20 10 11 ") + kOne, std::string("11 ") + kOne + " 20 10",
          [](const auto& m) { return !m.has_location_hint_source() && m.value_2() == 1.0; }),
      Rewrites<pr::LocationHint>(
          "hint source 15", "20 0F", "20 0F",
          [](const auto& m) { return m.location_hint_source() == pr::WELTROM_HINT_SOURCE_MAP_ITEM_URL; }),
      Rewrites<pr::VendorSpecificPlaceRefinementParameters>(
          "kind 6 and place type 3", "50 06 48 03 1A 01 61", "1A 01 61 50 06 48 03",
          [](const auto& m) { return !m.has_kind_10() && !m.has_place_type(); }),
      Rewrites<pr::VendorSpecificPlaceRefinementParameters>(
          "kind 5 and place type 65", "48 41 50 05", "48 41 50 05",
          [](const auto& m) {
            // Tag 48 is field 9 and tag 50 is field 10; the byte 41 is 65. Comparing with the
            // named constant also ties PHYSICAL_FEATURE to that number, so renumbering it would
            // fail here.
            return m.kind_10() == 5 && m.place_type() == kvz::place_components::PHYSICAL_FEATURE;
          }),
      Rewrites<pr::VocraSearchParameters>(
          "sort kind 4", "08 04 1A 01 61", "1A 01 61 08 04",
          [](const auto& m) { return !m.has_kind_1(); }),
      Rewrites<pr::VocraSearchTaggedSpan>(
          "tag type 5", "08 05 10 01 18 02", "10 01 18 02 08 05",
          [](const auto& m) { return !m.has_vocra_search_tag_type() && !m.IsInitialized(); }),
      Rewrites<pr::VocraSearchIndexQueryNode>(
          "operator 4", "08 04 12 01 61", "12 01 61 08 04",
          [](const auto& m) { return !m.has_vocra_search_index_query_operator() && !m.IsInitialized(); }),
      Rewrites<pr::LocationDirectedSearchParameters>(
          "search type 3 and sort kind 4", "30 03 08 04 1A 01 61", "1A 01 61 30 03 08 04",
          [](const auto& m) { return !m.has_location_directed_search_type() && !m.has_kind_1(); }),
      Rewrites<pr::NearbySearchParameters>(
          "sort kind 4 leaves the default", "08 04", "08 04",
          [](const auto& m) { return !m.has_kind_1() && m.kind_1() == pr::DISTANCE; }),
      Rewrites<pr::FeatureIdGeocodingParameters>(
          "kind 3", "18 03 08 05", "08 05 18 03",
          [](const auto& m) { return !m.has_kind_3(); }),
      Rewrites<pr::OfflineAreaLookupParameters>(
          "place types 1, 3, 2 unpacked", "10 01 10 03 10 02", "10 01 10 02 10 03",
          [](const auto& m) {
            // The foreign 3 leaves no gap in the list: element 1 is the 2 that came after it. Its
            // place between the two is lost on writing, where 10 03 follows the whole list.
            return m.place_types_size() == 2 && m.place_types(0) == kvz::place_components::COUNTRY &&
                   m.place_types(1) == kvz::place_components::ADMINISTRATIVE_AREA;
          }),
      Rewrites<pr::OfflineAreaLookupParameters>(
          "place types 1, 3, 2 packed", "12 03 01 03 02", "10 01 10 02 10 03",
          [](const auto& m) { return m.place_types_size() == 2; }),
      Rewrites<pr::BatchMerchantLookupBrandResult>(
          "status 3", "08 03 12 00", "12 00 08 03",
          [](const auto& m) { return !m.has_response_status() && m.response_status() == kvz::search::STATUS_SUCCESS; }),
      Rewrites<pr::BatchMerchantBrandMatchList>(
          "status 60", "08 3C", "08 3C",
          [](const auto& m) { return m.response_status() == kvz::search::VERSION_MISMATCH; }),
      Rewrites<pr::IpGeoLookupResult>(
          "status 3 after status 1 keeps 1", "08 01 08 03", "08 01 08 03",
          [](const auto& m) { return m.response_status() == kvz::search::STATUS_FAILED; }),
      Rewrites<pr::BatchSpatialPlaceLookupEntry>(
          "status 4", "08 04", "08 04", [](const auto& m) { return !m.has_response_status(); }),
      Rewrites<pr::BatchSpatialEventLookupEntry>(
          "status 4", "08 04", "08 04", [](const auto& m) { return !m.has_response_status(); }),
      Rewrites<pr::BatchSpatialLookupResult>(
          "status 4", "08 04", "08 04", [](const auto& m) { return !m.has_response_status(); }),
  });
}

// The accepted numbers are not contiguous, so a check of the two ends would not be enough; the
// numbers between and just beyond them are tried as well.
TEST(RequestTypeRecords, PoiAgeFilterAcceptsExactlyItsFourValues) {
  // The range takes in the gap from 3 to 9 and goes one past the highest accepted number, so a
  // value newly accepted in either place shows up.
  for (uint32_t value = 0; value <= 11; ++value) {
    SCOPED_TRACE(value);
    const bool valid = value <= 2 || value == 10;
    pr::NearbySearchFilter m;
    // 10 is the tag of field 2 as a varint. One char is a complete varint because the value stays
    // below 128; a loop that went further would need a multi-byte encoding here.
    const std::string bytes = std::string("\x10", 1) + static_cast<char>(value);
    // Field 1 is placed behind the value under test, so the parser has to get past a foreign
    // number and still read what follows it.
    ASSERT_TRUE(m.ParsePartialFromString(bytes + FromHex("0A 01 61")));
    EXPECT_EQ(m.has_poi_age_filter(), valid);
    // Stored or not, the value is written back after field 1.
    EXPECT_EQ(ToHex(SerializeBytes(m)), ToHex(FromHex("0A 01 61") + bytes));
  }
}

// Unknown fields are written in order of arrival, not by number: 150, 99 and 200 keep that order
// behind field 1, though 99 is the smallest. A number from an extension range with no declared
// extension is treated the same way. Varints carry their low seven bits first, so the tag B0 09 is
// 48 + 9 * 128 = 1200, which is 150 * 8: field 150 as a varint.
TEST(RequestTypeRecords, UndeclaredAndReservedNumbersRoundTripAfterKnownFields) {
  // 21 is no field of the merchant parameters, 2 none of the blurring result;
  // 100 to 199 are reserved for extensions that nothing declares; 99 and 200
  // lie just outside those ranges.
  RunAll({
      Rewrites<pr::MerchantLookupParameters>("field 21", "A8 01 05 B8 01 01", "B8 01 01 A8 01 05"),
      Rewrites<pr::LocationBlurringResult>("field 2", "10 07 0A 00 22 01 62", "0A 00 22 01 62 10 07"),
      Rewrites<pr::FeatureIdGeocodingParameters>("field 150", "B0 09 01 08 05", "08 05 B0 09 01"),
      Rewrites<pr::FeatureIdGeocodingResult>("fields 150, 100, 199", "B0 09 01 A0 06 02 B8 0C 03",
                                             "B0 09 01 A0 06 02 B8 0C 03"),
      Rewrites<pr::LocationDirectedSearchParameters>("field 199", "B8 0C 01 50 01", "50 01 B8 0C 01"),
      Rewrites<pr::NearbySearchResult>("field 100", "A2 06 01 61", "A2 06 01 61"),
      Rewrites<pr::AddressRecommendationParameters>("fields 150, 99, 200", "B0 09 01 98 06 02 C0 0C 03 0A 01 61",
                                                    "0A 01 61 B0 09 01 98 06 02 C0 0C 03"),
      Rewrites<pr::AddressRecommendationResult>("field 150", "B0 09 01", "B0 09 01"),
      Rewrites<pr::DatasetStatusCheckResult>("fields without a declaration", "08 01 12 01 61", "08 01 12 01 61"),
      Rewrites<pr::BrandLookupResult>("fields without a declaration", "12 01 61 08 01", "12 01 61 08 01"),
      Rewrites<pr::TransitScheduleLookupResult>("fixed32", "0D 01 02 03 04", "0D 01 02 03 04"),
      Rewrites<pr::VendorSpecificPlaceRefinementResult>("order kept", "18 02 08 01", "18 02 08 01"),
      // Two separate lists: every place entry is written before every event entry.
      Rewrites<pr::BatchSpatialLookupResult>(
          "interleaved entries", "12 02 08 01 1A 02 08 02 12 02 08 1E", "12 02 08 01 12 02 08 1E 1A 02 08 02",
          [](const auto& m) {
            // Order is kept within a list but not between the lists. The place entry holding 30
            // (1E) arrives last, yet it is written ahead of the event entry and behind the place
            // entry holding 1.
            return m.batch_spatial_place_lookup_entries_size() == 2 && m.batch_spatial_event_lookup_entries_size() == 1;
          }),
  });
}

// Takes a field through four states: unset, set to its own default, set to zero, and cleared.
// Presence is tracked apart from the value, which is why the first two states read the same number
// but are written differently.
TEST(RequestTypeRecords, ClearedFieldsWithNonZeroDefaultsReadTheirDefaultAndAreNotWritten) {
  // The message argument serves only to give M its type. The accessors come in as functions
  // because their names differ from case to case.
  const auto defaulted = [](std::string name, auto message, auto get, auto has, auto set, uint32_t def,
                            std::string set_hex) {
    using M = decltype(message);
    // The accessors and expected values are copied into the closure, since they are locals of the
    // factory and the case runs after it has returned.
    return Case{std::move(name), [=] {
                  M m;
                  // The cast lets plain numbers and the sort kind enumeration share one
                  // comparison.
                  EXPECT_EQ(static_cast<uint32_t>(get(m)), def);
                  EXPECT_FALSE(has(m));
                  set(m, def);
                  // Setting a field to its default still marks it present. If the setter skipped
                  // equal values, the expected bytes below would be missing.
                  EXPECT_TRUE(has(m));
                  // For the default 1000 the varint is E8 07: the low seven bits are 104 (68),
                  // with the continuation bit E8, and the rest is 7, since 7 * 128 + 104 = 1000.
                  EXPECT_EQ(ToHex(SerializeBytes(m)), ToHex(FromHex(set_hex)));
                  set(m, 0);
                  // Zero differs from every default in the table, so the Clear that follows has to
                  // restore the default and cannot pass by leaving the value alone or zeroing it.
                  EXPECT_EQ(static_cast<uint32_t>(get(m)), 0u);
                  m.Clear();
                  EXPECT_EQ(static_cast<uint32_t>(get(m)), def);
                  EXPECT_FALSE(has(m));
                  // After Clear the field must be absent from the output too, not written with its
                  // default.
                  EXPECT_EQ(SerializeBytes(m), "");
                }};
  };
  RunAll({
      defaulted(
          "voice-assistant number 2", pr::VocraSearchParameters{}, [](const auto& m) { return m.number_2(); },
          [](const auto& m) { return m.has_number_2(); }, [](auto& m, uint32_t v) { m.set_number_2(v); }, 10, "10 0A"),
      defaulted(
          "location-directed number 2", pr::LocationDirectedSearchParameters{},
          [](const auto& m) { return m.number_2(); }, [](const auto& m) { return m.has_number_2(); },
          [](auto& m, uint32_t v) { m.set_number_2(v); }, 10, "10 0A"),
      defaulted(
          "nearby number 2", pr::NearbySearchParameters{}, [](const auto& m) { return m.number_2(); },
          [](const auto& m) { return m.has_number_2(); }, [](auto& m, uint32_t v) { m.set_number_2(v); }, 10, "10 0A"),
      defaulted(
          "nearby sort kind", pr::NearbySearchParameters{}, [](const auto& m) { return m.kind_1(); },
          [](const auto& m) { return m.has_kind_1(); },
          [](auto& m, uint32_t v) { m.set_kind_1(static_cast<pr::ResultSortCriterion>(v)); }, 2, "08 02"),
      defaulted(
          "fingerprint number 2", pr::WifiFingerprintLookupParameters{}, [](const auto& m) { return m.number_2(); },
          [](const auto& m) { return m.has_number_2(); }, [](auto& m, uint32_t v) { m.set_number_2(v); }, 1000,
          "10 E8 07"),
  });
}

// Works in the opposite direction from Rewrites: the message is built through its setters and its
// bytes are compared, then those bytes are read into a second message and written again.
template <typename M>
Case Encodes(std::string name, std::function<void(M&)> fill, std::string hex) {
  return {std::move(name), [fill, hex] {
            M m;
            fill(m);
            const std::string bytes = SerializeBytes(m);
            EXPECT_EQ(ToHex(bytes), ToHex(FromHex(hex)));
            M back;
            ASSERT_TRUE(back.ParsePartialFromString(bytes));
            // Bytes are compared instead of values because NaN is unequal to itself and negative
            // zero equals zero; a comparison of values would fail the first and miss a lost sign
            // in the second.
            EXPECT_EQ(SerializeBytes(back), bytes);
          }};
}

// Field 8 of the merchant parameters uses zigzag, which maps n to 2n when n is zero or more and to
// -2n - 1 when it is negative. So -1 becomes 1, 1 becomes 2, and the 64-bit minimum becomes 2^64 -
// 1, which fills nine bytes of seven bits and leaves one bit for a tenth byte.
TEST(RequestTypeRecords, ScalarsTakeTheirWireShapes) {
  // A plain int32 is sign-extended to 64 bits, so -1 takes ten bytes where zigzag takes one. For
  // 2^31, four groups of seven zero bits come first and bit 31 - 28 = 3 is left, hence 80 80 80 80
  // 08. Doubles are written lowest byte first, so the sign of negative zero is in the last byte.
  RunAll({
      Encodes<pr::MerchantLookupParameters>("zigzag -1", [](auto& m) { m.set_number_8(-1); }, "40 01"),
      Encodes<pr::MerchantLookupParameters>("zigzag 1", [](auto& m) { m.set_number_8(1); }, "40 02"),
      Encodes<pr::MerchantLookupParameters>(
          "zigzag minimum", [](auto& m) { m.set_number_8(std::numeric_limits<int64_t>::min()); },
          "40 FF FF FF FF FF FF FF FF FF 01"),
      Encodes<pr::MerchantLookupParameters>(
          "doubles and two-byte tags, in field order",
          [](auto& m) {
            // The setters run from the highest field number to the lowest, and the bytes must come
            // out ascending. The false flag and the zero status are written because they were set
            // explicitly.
            m.set_flag_23(false);
            m.set_transaction_status(pr::TRANSACTION_STATUS_UNKNOWN);
            m.set_value_5(1.0);
            m.set_value_3(1.0);
          },
          std::string("19 ") + kOne + " 29 " + kOne + " 80 01 00 B8 01 00"),
      Encodes<pr::LocationHint>(
          "three doubles",
          [](auto& m) {
            // Set as 6, 2, 5 and written as 2, 5, 6. The tags 11, 29 and 31 end in wire type 1,
            // the eight-byte form.
            m.set_value_6(1.0);
            m.set_value_2(1.0);
            m.set_value_5(1.0);
          },
          std::string("11 ") + kOne + " 29 " + kOne + " 31 " + kOne),
      Encodes<pr::BlurZoneSpatialLookupParameters>("zero", [](auto& m) { m.set_value_2(0.0); },
                                                  "11 00 00 00 00 00 00 00 00"),
      Encodes<pr::BlurZoneSpatialLookupParameters>("negative zero", [](auto& m) { m.set_value_2(-0.0); },
                                                  "11 00 00 00 00 00 00 00 80"),
      Encodes<pr::BlurZoneSpatialLookupParameters>(
          "quiet NaN", [](auto& m) { m.set_value_2(std::numeric_limits<double>::quiet_NaN()); },
          "11 00 00 00 00 00 00 F8 7F"),
      Encodes<pr::WifiFingerprintEntry>(
          "negative int32 as ten bytes", [](auto& m) { m.set_number_3(-1); }, "18 FF FF FF FF FF FF FF FF FF 01"),
      Encodes<pr::WifiFingerprintEntry>("uint32 at 2^31", [](auto& m) { m.set_number_5(1u << 31); },
                                        "28 80 80 80 80 08"),
      Encodes<pr::LocationBlurringEntry>(
          "zero and maximum",
          [](auto& m) {
            // The maximum needs ten bytes because 64 bits do not fit in nine groups of seven. The
            // zero is written as well, as it was set.
            m.set_number_5(std::numeric_limits<uint64_t>::max());
            m.set_number_1(0);
          },
          "08 00 28 FF FF FF FF FF FF FF FF FF 01"),
      Encodes<pr::SearchCapabilities>("false flag", [](auto& m) { m.set_flag_1(false); }, "08 00"),
      Encodes<pr::PlacecardEnrichmentParameters>("false flag", [](auto& m) { m.set_flag_3(false); }, "18 00"),
      Encodes<pr::FeatureIdGeocodingParameters>(
          "repeated numbers unpacked",
          [](auto& m) {
            // Each element carries its own tag. 300 is 2 * 128 + 44, so it is written as AC 02.
            m.add_numbers_4(1);
            m.add_numbers_4(300);
          },
          "20 01 20 AC 02"),
      Encodes<pr::BatchMerchantBrandMatch>(
          "three repeated number fields unpacked",
          [](auto& m) {
            // The fields are filled in the order 8, 5, 4 and written as 4, 5, 8, while the
            // elements of field 4 keep the order in which they were added. An element of zero is
            // written like any other.
            m.add_numbers_8(3);
            m.add_numbers_5(2);
            m.add_numbers_4(1);
            m.add_numbers_4(0);
          },
          "20 01 20 00 28 02 40 03"),
      Encodes<pr::TransitVehiclePositionParameters>(
          "repeated numbers unpacked",
          [](auto& m) {
            // 7 fits in one byte; 128 is the first number that needs two, 80 01.
            m.add_numbers_1(7);
            m.add_numbers_1(128);
          },
          "08 07 08 80 01"),
  });
}

// The parser accepts a repeated number field in both forms, whichever one the schema declares; the
// declaration decides how it is written. In the first case 20 05 is a single element, and 22 is
// the same field 4 with wire type 2, here three bytes holding 1 and 300. Both forms add to one
// list in order of arrival: 5, 1, 300.
TEST(RequestTypeRecords, PackedRunsOfRepeatedNumbersParseAndAreWrittenUnpacked) {
  RunAll({
      Rewrites<pr::FeatureIdGeocodingParameters>(
          "field 4", "20 05 22 03 01 AC 02", "20 05 20 01 20 AC 02",
          [](const auto& m) { return m.numbers_4_size() == 3 && m.numbers_4(2) == 300; }),
      Rewrites<pr::BatchMerchantBrandMatch>(
          "fields 4, 5 and 8", "22 02 01 02 2A 01 03 42 02 04 05", "20 01 20 02 28 03 40 04 40 05"),
      Rewrites<pr::TransitVehiclePositionParameters>(
          "field 1", "0A 02 07 08 08 09", "08 07 08 08 08 09",
          [](const auto& m) { return m.numbers_1_size() == 3 && m.numbers_1(2) == 9; }),
  });
}

// Parses with and without the required-field check; a checked parse that
// fails keeps what it read.
template <typename M>
Case Initialized(std::string name, std::string hex, bool initialized) {
  return {std::move(name), [hex, initialized] {
            const std::string bytes = FromHex(hex);
            M partial;
            // The partial parse must succeed even where initialization is expected to fail, so
            // that malformed bytes cannot pass for a missing required field.
            ASSERT_TRUE(partial.ParsePartialFromString(bytes));
            EXPECT_EQ(partial.IsInitialized(), initialized);
            M checked;
            // The checked parse must return exactly what IsInitialized reports for the same bytes.
            EXPECT_EQ(checked.ParseFromString(bytes), initialized);
            // The output is compared with the input itself, so a case has to list its fields in
            // ascending order with the shortest varints; otherwise it fails although the check it
            // is meant for holds.
            EXPECT_EQ(ToHex(SerializeBytes(checked)), ToHex(bytes));
          }};
}

// A coordinate with its latitude only, and one with both required fields.
const std::string kHalfCoordinate = std::string("09 ") + kOne;
// A tag and a double take nine bytes, so the half coordinate has length 09 and the whole one 12
// (18). The length bytes in the cases below depend on these sizes and must change together with
// them.
const std::string kCoordinate = std::string("09 ") + kOne + " 11 " + kOne;

// IsInitialized descends through held messages, so a required field missing at the bottom fails
// the top message. In the first case B2 01 is field 22 with 0D = 13 bytes, in it field 1 with 0B =
// 11 bytes, and in that field 3 with the nine bytes of the half coordinate. The whole coordinate
// lengthens the chain to 12, 14 and 16, that is 18, 20 and 22 bytes.
TEST(RequestTypeRecords, InitializationReachesThroughHolders) {
  // Absent holders are not checked, so an empty input can pass. A present but empty holder fails
  // when something required belongs inside it. Explicit zeros count as present, as in the span 08
  // 00 10 00 18 00, and one incomplete element fails a whole list.
  RunAll({
      Initialized<pr::MerchantLookupParameters>("hint coordinate without longitude",
                                                "B2 01 0D 0A 0B 1A 09 " + kHalfCoordinate, false),
      Initialized<pr::MerchantLookupParameters>("hint with a whole coordinate",
                                                "B2 01 16 0A 14 1A 12 " + kCoordinate, true),
      Initialized<pr::MerchantLookupParameters>("empty hint list", "B2 01 00", true),
      Initialized<pr::MerchantLookupParameters>("device location without coordinate", "22 00", false),
      Initialized<pr::MerchantLookupParameters>("string records take no part", "6A 00 72 00 7A 00 A2 01 00", true),
      Initialized<pr::VendorSpecificPlaceRefinementParameters>("coordinate without longitude",
                                                               "2A 09 " + kHalfCoordinate, false),
      Initialized<pr::ExternalTransitLookupParameters>("device location without coordinate", "12 00", false),
      Initialized<pr::VocraSearchParameters>("span without field 3", "52 04 08 00 10 00", false),
      Initialized<pr::VocraSearchParameters>("span with fields 1 to 3", "52 06 08 00 10 00 18 00", true),
      Initialized<pr::VocraSearchParameters>("second span without field 1",
                                             "52 06 08 00 10 00 18 00 52 04 10 00 18 00", false),
      Initialized<pr::VocraSearchParameters>("root node without operator", "5A 02 12 00", false),
      Initialized<pr::LocationDirectedSearchParameters>("coordinate without fields", "2A 00", false),
      Initialized<pr::LocationDirectedSearchResult>("region with an empty coordinate", "0A 02 4A 00", false),
      Initialized<pr::FeatureIdGeocodingParameters>("coordinate without latitude",
                                                    std::string("12 09 11 ") + kOne, false),
      Initialized<pr::DatasetStatusCheckParameters>("device location without coordinate", "12 00", false),
      Initialized<pr::OfflinePolygonQuadNodesParameters>("region with an empty coordinate", "12 02 4A 00", false),
      Initialized<pr::OfflineProactiveRegionsParameters>("empty coordinate", "0A 00", false),
      Initialized<pr::OfflineProactiveRegionsResult>("region with an empty coordinate", "0A 02 4A 00", false),
      Initialized<pr::OfflineAreaLookupParameters>("second device location empty",
                                                   "0A 14 0A 12 " + kCoordinate + " 0A 00", false),
      Initialized<pr::BatchReverseGeocodingParameters>("empty coordinate", "0A 00", false),
      Initialized<pr::BatchReverseGeocodingParameters>("quad node reference only", "12 00", true),
      Initialized<pr::WifiFingerprintLookupParameters>("fingerprint with an empty device location", "0A 02 0A 00",
                                                       false),
      Initialized<pr::WifiFingerprintLookupParameters>("empty fingerprint", "0A 00", true),
      Initialized<pr::InitialOfflineSuggestionParameters>("empty device location", "0A 00", false),
      Initialized<pr::GroundViewLabelParameters>("empty device location", "12 00", false),
      Initialized<pr::IpGeoLookupResult>("coordinate without longitude", "1A 09 " + kHalfCoordinate, false),
      Initialized<pr::BatchSpatialLookupResult>("event entry region with an empty coordinate",
                                                "1A 04 1A 02 4A 00", false),
      Initialized<pr::PlaceCollectionLookupParameters>("coordinate without fields", "0A 00", false),
      Initialized<pr::PlaceCollectionLookupParameters>("nothing", "", true),
      Initialized<pr::SearchCapabilitiesParameters>("viewport region with an empty coordinate", "0A 04 0A 02 4A 00",
                                                    false),
      Initialized<pr::TransitNearbyScheduleLookupParameters>("waypoint identifier with an empty coordinate",
                                                             "0A 06 0A 04 12 02 1A 00", false),
      Initialized<pr::TransitNearbyScheduleLookupParameters>("further waypoint with an empty coordinate",
                                                             "12 04 12 02 1A 00", false),
      Initialized<pr::TransitNearbyScheduleLookupParameters>("nothing", "", true),
      Initialized<pr::TransitNearbyPaymentMethodLookupParameters>("waypoint identifier with an empty coordinate",
                                                                  "0A 06 0A 04 12 02 1A 00", false),
      Initialized<pr::OfflineRegionNameParameters>("region with an empty coordinate", "0A 02 4A 00", false),
      Initialized<pr::BlurZoneSpatialLookupResult>("result coordinate without longitude",
                                                   "0A 0B 0A 09 " + kHalfCoordinate, false),
      Initialized<pr::BlurZoneSpatialLookupResult>("nothing", "", true),
      Initialized<pr::LocationBlurringParameters>("empty device location", "0A 00", false),
  });
}

}  // namespace
