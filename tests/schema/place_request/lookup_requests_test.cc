// Query understanding with its taxonomy, zero-keyword suggestions, popular
// nearby, geocoding, place lookups, explore guides and the refinement
// lookups: the required node entry field deep in a response, the negative
// significance default, sparse and closed value sets, reserved extension
// numbers and results without fields.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "place_request/explore_guides.pb.h"
#include "place_request/geocoding.pb.h"
#include "place_request/place_lookups.pb.h"
#include "place_request/popular_nearby.pb.h"
#include "place_request/qu_parameters.pb.h"
#include "place_request/qu_taxonomy.pb.h"
#include "place_request/refinement_lookups.pb.h"
#include "place_request/zero_keyword.pb.h"
#include "wire_fixture.h"

namespace {

using namespace kvz::place_request;
using wire::CheckCase;
using wire::ExpectRoundTrip;
using wire::FromHex;
using wire::ParseHex;
using wire::Reserialize;
using wire::SerializeBytes;
using wire::ToHex;
using wire::WireCase;

// -9 as a sign-extended varint.
constexpr std::string_view kMinusNine = "F7 FF FF FF FF FF FF FF FF 01";

// Field 99 (tag 98 06) has a declared default that is not zero, so an unset field and a field set
// to -9 read the same through the getter. Only has_significance() and the written bytes tell them
// apart, which is why the getter checks here are paired with one or the other.
TEST(LookupRequests, SignificanceDefaultsToMinusNine) {
  TaxonomySignificanceScores scores;
  EXPECT_EQ(scores.significance(), SIGNIFICANCE_DEFAULT);
  // Reading the default must not make the field present: an untouched message still writes no
  // bytes.
  EXPECT_EQ(ToHex(SerializeBytes(scores)), "");
  scores.set_significance(SIGNIFICANCE_DEFAULT);
  // Setting the field to its own default makes it present, so it is written. A negative enum value
  // is sign-extended to 64 bits before it is encoded, so -9 takes ten varint bytes after the
  // two-byte tag.
  EXPECT_EQ(ToHex(SerializeBytes(scores)), "98 06 " + std::string(kMinusNine));
  scores.set_significance(SIGNIFICANCE_MEDIUM);
  // SIGNIFICANCE_MEDIUM is 0, and a present zero is written as well. Dropping zeros on output
  // would make the reader fall back to -9 instead of 0.
  EXPECT_EQ(ToHex(SerializeBytes(scores)), "98 06 00");
  // Clear() has to put back -9 as well as drop the presence bit. Zeroing the storage would make a
  // reused message read as SIGNIFICANCE_MEDIUM.
  scores.Clear();
  EXPECT_FALSE(scores.has_significance());
  EXPECT_EQ(scores.significance(), SIGNIFICANCE_DEFAULT);

  // The entry declares its own significance field with its own default, so it is checked apart
  // from the scores. It is set to -3 before Clear() so that the last check sees a real reset and
  // not an untouched field.
  TaxonomyNodeEntry entry;
  EXPECT_EQ(entry.significance(), SIGNIFICANCE_DEFAULT);
  entry.set_significance(SIGNIFICANCE_EXTRA_EXTRA_LOW);
  entry.Clear();
  EXPECT_EQ(entry.significance(), SIGNIFICANCE_DEFAULT);

  // -5 lies in the gap: it stays out of the field, which still reads -9.
  const auto gap = ParseHex<TaxonomySignificanceScores>("98 06 FB FF FF FF FF FF FF FF FF 01");
  // The accepted values are -9 and -3 to 3, so -5 falls between them. The getter alone could not
  // show whether -9 had been stored or was the default, hence the presence check first.
  EXPECT_FALSE(gap.has_significance());
  EXPECT_EQ(gap.significance(), SIGNIFICANCE_DEFAULT);
}

// Each value outside its set is written after a known field of a higher
// number, so the output shows it went to the unknown fields.
TEST(LookupRequests, OutOfSetValuesMoveBehindTheKnownFields) {
  // Field 5 holds -9 and field 6 is an empty message. Since -9 belongs to the set, field 5 stays
  // in front of field 6, and the same string serves as both input and expected output. Compare the
  // -8 row, where field 5 ends up behind field 6.
  const std::string minus_nine = "28 " + std::string(kMinusNine) + " 32 00";
  // A row holds a label, the message type to parse and write again, the input and the expected
  // output. For example, 22 03 02 03 00 is field 4 packed with 2, 3 and 0: the valid 2 and 0 come
  // out first, each with its own tag 20, and the refused 3 follows as 20 03. The entry rows carry
  // no field 2, the required number, so they also need Reserialize to take an incomplete message.
  const WireCase cases[] = {
      {"significance -5", &Reserialize<TaxonomySignificanceScores>,
       FromHex("98 06 FB FF FF FF FF FF FF FF FF 01 0D 00 00 80 3F"),
       FromHex("0D 00 00 80 3F 98 06 FB FF FF FF FF FF FF FF FF 01")},
      {"significance 4", &Reserialize<TaxonomySignificanceScores>, FromHex("98 06 04 0D 00 00 80 3F"),
       FromHex("0D 00 00 80 3F 98 06 04")},
      {"significance -8 in an entry", &Reserialize<TaxonomyNodeEntry>,
       FromHex("28 F8 FF FF FF FF FF FF FF FF 01 32 00"), FromHex("32 00 28 F8 FF FF FF FF FF FF FF FF 01")},
      {"significance -9 in an entry is kept", &Reserialize<TaxonomyNodeEntry>, FromHex(minus_nine),
       FromHex(minus_nine)},
      {"scores in number order", &Reserialize<TaxonomySignificanceScores>,
       FromHex("98 06 01 65 00 00 00 00 5D 00 00 00 00 55 00 00 00 00 15 00 00 00 00 0D 00 00 00 00"),
       FromHex("0D 00 00 00 00 15 00 00 00 00 55 00 00 00 00 5D 00 00 00 00 65 00 00 00 00 98 06 01")},
      {"tree display type 5", &Reserialize<TaxonomyNodeGeometry>, FromHex("30 05 3A 00"), FromHex("3A 00 30 05")},
      {"taxonomy kind 3", &Reserialize<QueryUnderstandingTaxonomy>, FromHex("08 03 12 00"), FromHex("12 00 08 03")},
      {"understanding type 5", &Reserialize<QueryUnderstandingParameters>, FromHex("08 05 12 01 61"),
       FromHex("12 01 61 08 05")},
      {"workflow type 5", &Reserialize<QueryUnderstandingParameters>, FromHex("20 05 2A 00"), FromHex("2A 00 20 05")},
      {"typed strings kind 3", &Reserialize<QueryUnderstandingTypedStrings>, FromHex("08 03 12 01 61"),
       FromHex("12 01 61 08 03")},
      {"zero-keyword category search type 6", &Reserialize<ZeroKeywordCategorySuggestionParameters>,
       FromHex("28 06 30 01"), FromHex("30 01 28 06")},
      {"placeholder version 3", &Reserialize<SearchFieldPlaceholderParameters>, FromHex("08 03 10 01"),
       FromHex("10 01 08 03")},
      {"popular nearby type 3 after 2", &Reserialize<PopularNearbySearchParameters>, FromHex("20 03 20 02"),
       FromHex("20 02 20 03")},
      {"reverse geocoding place type 3 (gap)", &Reserialize<ReverseGeocodingParameters>, FromHex("10 03 18 01"),
       FromHex("18 01 10 03")},
      {"reverse geocoding place type 66", &Reserialize<ReverseGeocodingParameters>, FromHex("10 42 18 01"),
       FromHex("18 01 10 42")},
      {"reverse geocoding place type 65 is kept", &Reserialize<ReverseGeocodingParameters>, FromHex("10 41 18 01"),
       FromHex("10 41 18 01")},
      {"descriptor preferred types packed, 3 left out", &Reserialize<PlaceDescriptorResolutionParameters>,
       FromHex("22 03 02 03 00"), FromHex("20 02 20 00 20 03")},
      {"punchout types packed, 3 left out", &Reserialize<ExploreGuidesLookupParameters>, FromHex("2A 03 01 03 02"),
       FromHex("28 01 28 02 28 03")},
      {"explore guides punchout 3 after 1", &Reserialize<ExploreGuidesLookupResult>, FromHex("18 03 18 01"),
       FromHex("18 01 18 03")},
      {"refinement place type 3 (gap)", &Reserialize<PlaceRefinementParameters>, FromHex("38 03 40 01"),
       FromHex("40 01 38 03")},
      {"refinement place type 66", &Reserialize<PlaceRefinementParameters>, FromHex("38 42 40 01"),
       FromHex("40 01 38 42")},
      {"refinement kind 8 of 6", &Reserialize<PlaceRefinementParameters>, FromHex("40 06 4A 01 61"),
       FromHex("4A 01 61 40 06")},
      {"airport entity type 3", &Reserialize<AirportEntityPlaceLookupParameters>, FromHex("18 03 22 01 61"),
       FromHex("22 01 61 18 03")},
      {"extended geo status 3 after 2", &Reserialize<ExtendedGeoLookupResult>, FromHex("18 03 18 02"),
       FromHex("18 02 18 03")},
  };
  wire::ExpectWireCases(cases);
}

// These count fields declare a default of 10, so a caller who never sets them reads 10 and not 0.
// The default lives in the reader's schema and is not sent, so changing it would change the
// meaning of messages that leave the field out.
TEST(LookupRequests, NonZeroCountDefaultsReadTenUntilSet) {
  ZeroKeywordCategorySuggestionParameters zero_keyword;
  GeocodingParameters geocoding;
  AddressObjectGeocodingParameters address_object;
  EXPECT_EQ(zero_keyword.number_4(), 10u);
  EXPECT_EQ(geocoding.number_2(), 10u);
  EXPECT_EQ(address_object.number_2(), 10u);
  // Assigning 10 changes nothing the getter can show, but it marks the field as present. The bytes
  // below prove it: 20 0A is field 4 with value 10, and 10 0A is field 2 with value 10.
  zero_keyword.set_number_4(10);
  geocoding.set_number_2(10);
  address_object.set_number_2(10);
  EXPECT_EQ(ToHex(SerializeBytes(zero_keyword)), "20 0A");
  EXPECT_EQ(ToHex(SerializeBytes(geocoding)), "10 0A");
  EXPECT_EQ(ToHex(SerializeBytes(address_object)), "10 0A");
  // After Clear() the getters must read 10 again, not 0, and the presence set above must be gone,
  // so the geocoding message writes nothing once more.
  zero_keyword.Clear();
  geocoding.Clear();
  address_object.Clear();
  EXPECT_EQ(zero_keyword.number_4(), 10u);
  EXPECT_EQ(geocoding.number_2(), 10u);
  EXPECT_EQ(address_object.number_2(), 10u);
  EXPECT_EQ(ToHex(SerializeBytes(geocoding)), "");
}

TEST(LookupRequests, ListsSignedNumbersAndFieldOrder) {
  // The packed rows show that a list sent in one block is accepted but written with one tag per
  // element. In the -1 rows the input FF FF FF FF 0F is 4294967295, which becomes -1 when cut to
  // 32 bits and is then written sign-extended in ten bytes. In the string rows a zero length is an
  // element of its own, so 0A 00 must neither vanish nor move within its list, though elements of
  // field 1 are gathered ahead of field 2.
  const WireCase cases[] = {
      {"index record numbers packed", &Reserialize<ZeroKeywordCategoryIndexRecord>, FromHex("1A 02 01 02"),
       FromHex("18 01 18 02")},
      {"category with results numbers packed", &Reserialize<ZeroKeywordCategoryWithResults>, FromHex("12 02 05 06"),
       FromHex("10 05 10 06")},
      {"place lookup ids packed", &Reserialize<PlaceLookupParameters>, FromHex("12 02 01 02"), FromHex("10 01 10 02")},
      {"extended geo numbers packed", &Reserialize<ExtendedGeoLookupParameters>, FromHex("22 02 01 02"),
       FromHex("20 01 20 02")},
      {"batch id value -1", &Reserialize<BatchPopularNearbyIdValue>, FromHex("10 FF FF FF FF 0F"),
       FromHex("10 FF FF FF FF FF FF FF FF FF 01")},
      {"place lookup -1", &Reserialize<PlaceLookupParameters>, FromHex("08 FF FF FF FF 0F"),
       FromHex("08 FF FF FF FF FF FF FF FF FF 01")},
      {"identifier lookup -1", &Reserialize<AtloIdentifierPlaceLookupParameters>, FromHex("08 FF FF FF FF 0F"),
       FromHex("08 FF FF FF FF FF FF FF FF FF 01")},
      {"refinement -1", &Reserialize<PlaceRefinementParameters>, FromHex("08 FF FF FF FF 0F"),
       FromHex("08 FF FF FF FF FF FF FF FF FF 01")},
      {"string lists keep empty elements", &Reserialize<QueryUnderstandingStringLists>,
       FromHex("0A 00 0A 01 61 12 00 0A 00"), FromHex("0A 00 0A 01 61 0A 00 12 00")},
      {"batch search strings keep empty elements", &Reserialize<BatchPopularNearbySearchParameters>,
       FromHex("22 00 22 01 61 22 00"), FromHex("22 00 22 01 61 22 00")},
      {"geocoding fields in number order", &Reserialize<GeocodingParameters>, FromHex("4A 00 40 01 0A 01 61 10 05"),
       FromHex("0A 01 61 10 05 40 01 4A 00")},
      // A result entry holds one group: a second one merges into it. A request
      // entry holds a list: each one adds a group.
      {"result entry merges its group", &Reserialize<PlaceShowcaseRankResultEntry>,
       FromHex("12 03 0A 01 61 12 03 12 01 62"), FromHex("12 06 0A 01 61 12 01 62")},
      {"request entry lists its groups", &Reserialize<PlaceShowcaseRankRequestEntry>,
       FromHex("12 03 0A 01 61 12 03 12 01 62"), FromHex("12 03 0A 01 61 12 03 12 01 62")},
  };
  wire::ExpectWireCases(cases);
}

TEST(LookupRequests, UnusedAndReservedNumbersStayUnknownBehindTheKnownFields) {
  // The number in a label is the field number that the type does not know; it comes first in the
  // input so that its move behind the known field is visible. Tag A0 06 decodes to 32 + 6 * 128 =
  // 800, and 800 / 8 gives field 100 with wire type 0. The marker row knows none of its three
  // fields, so nothing is reordered there.
  const WireCase cases[] = {
      {"geocoding 100", &Reserialize<GeocodingParameters>, FromHex("A0 06 01 0A 01 61"), FromHex("0A 01 61 A0 06 01")},
      {"geocoding 200", &Reserialize<GeocodingParameters>, FromHex("C0 0C 01 0A 01 61"), FromHex("0A 01 61 C0 0C 01")},
      {"geocoding result 199", &Reserialize<GeocodingResult>, FromHex("B8 0C 01 0A 00"), FromHex("0A 00 B8 0C 01")},
      {"address object 150", &Reserialize<AddressObjectGeocodingParameters>, FromHex("B0 09 01 0A 01 61"),
       FromHex("0A 01 61 B0 09 01")},
      {"address object result 100", &Reserialize<AddressObjectGeocodingResult>, FromHex("A0 06 01 0A 00"),
       FromHex("0A 00 A0 06 01")},
      {"reverse geocoding 100", &Reserialize<ReverseGeocodingParameters>, FromHex("A0 06 01 18 01"),
       FromHex("18 01 A0 06 01")},
      {"place lookup 699", &Reserialize<PlaceLookupParameters>, FromHex("D8 2B 01 08 01"), FromHex("08 01 D8 2B 01")},
      {"place lookup 700", &Reserialize<PlaceLookupParameters>, FromHex("E0 2B 01 08 01"), FromHex("08 01 E0 2B 01")},
      {"refresh lookup 100", &Reserialize<RefreshIdLookupParameters>, FromHex("A0 06 01 0A 00"),
       FromHex("0A 00 A0 06 01")},
      {"poi at address 300", &Reserialize<PoiAtAddressLookupParameters>, FromHex("E0 12 01 0A 00"),
       FromHex("0A 00 E0 12 01")},
      {"identifier lookup 3", &Reserialize<AtloIdentifierPlaceLookupParameters>, FromHex("18 05 20 01"),
       FromHex("20 01 18 05")},
      {"identifier lookup 100", &Reserialize<AtloIdentifierPlaceLookupParameters>, FromHex("A0 06 01 20 01"),
       FromHex("20 01 A0 06 01")},
      {"descriptor resolution 100", &Reserialize<PlaceDescriptorResolutionParameters>, FromHex("A0 06 01 1A 01 61"),
       FromHex("1A 01 61 A0 06 01")},
      {"marker keeps any content", &Reserialize<QueryUnderstandingTaxonomyMarker>, FromHex("08 01 A0 06 05 FA 0F 00"),
       FromHex("08 01 A0 06 05 FA 0F 00")},
  };
  wire::ExpectWireCases(cases);
  // Here field 100 arrives with wire type 2 and two bytes of content, 08 01. Unknown content is
  // kept as bytes and never examined for required fields, so it cannot make the message count as
  // incomplete.
  EXPECT_TRUE(ParseHex<PlaceLookupParameters>("A2 06 02 08 01").IsInitialized());
  EXPECT_TRUE(ParseHex<QueryUnderstandingTaxonomyMarker>("A2 06 02 08 01").IsInitialized());
}

// Checks that a message type declares none of the fields in the given bytes: the input must
// survive a round trip, and all of it must sit in the unknown fields. It takes just the hex text,
// so each instantiation can serve as the function of a CheckCase row.
template <typename Message>
void ExpectKeptAsUnknown(std::string_view hex) {
  // An empty message must write nothing, so whatever the later checks find can only have come from
  // the input.
  EXPECT_EQ(ToHex(SerializeBytes(Message())), "");
  const Message message = ExpectRoundTrip<Message>(hex);
  // The round trip alone is not enough, since a declared field could also come back unchanged. If
  // the type gained field 1, for instance, 08 02 would leave the unknown fields and this
  // comparison would fail.
  EXPECT_EQ(ToHex(message.unknown_fields()), ToHex(wire::FromHex(hex)));
}

TEST(LookupRequests, ResultsWithoutFieldsKeepWhateverArrivesInOrder) {
  // The fields arrive as 3, 1, 2 and 100, deliberately out of number order, and mix varints with a
  // length-delimited value. If some of them were declared, they would be written ahead of the rest
  // and the order would change.
  constexpr char kAnything[] = "18 01 08 02 12 01 61 A0 06 01";
  // One instantiation per result type. Declaring a field numbered 1, 2, 3 or 100 in one of these
  // types makes its row fail, and the row then has to move to a test of its own.
  const CheckCase cases[] = {
      {"canonical location", ExpectKeptAsUnknown<CanonicalLocationSearchResult>, kAnything},
      {"reverse geocoding", ExpectKeptAsUnknown<ReverseGeocodingResult>, kAnything},
      {"place lookup", ExpectKeptAsUnknown<PlaceLookupResult>, kAnything},
      {"poi at address", ExpectKeptAsUnknown<PoiAtAddressLookupResult>, kAnything},
      {"identifier lookup", ExpectKeptAsUnknown<AtloIdentifierPlaceLookupResult>, kAnything},
      {"descriptor resolution", ExpectKeptAsUnknown<PlaceDescriptorResolutionResult>, kAnything},
      {"place refinement", ExpectKeptAsUnknown<PlaceRefinementResult>, kAnything},
      {"airport entity", ExpectKeptAsUnknown<AirportEntityPlaceLookupResult>, kAnything},
      {"territory", ExpectKeptAsUnknown<TerritoryLookupResult>, kAnything},
  };
  wire::RunChecks(cases);
}

// A node entry without its required number, however deep, fails a checked
// parse of the query understanding result; a partial parse keeps it.
TEST(LookupRequests, MissingNodeEntryNumberFailsTheWholeResult) {
  // The flag says whether a checked parse must succeed. The first row nests as field 2 (8 bytes),
  // field 1 (6), field 3 (4), field 1 (2) and an empty entry in field 11. Adding two bytes to that
  // entry, as the third row does with 10 01, raises each enclosing length by two, to 0A, 08, 06
  // and 04. The fifth row shows that one complete entry does not make up for an incomplete one in
  // list 14.
  const wire::InitCase cases[] = {
      {"entry without number in list 11", "12 08 0A 06 1A 04 0A 02 5A 00", false},
      {"entry without number in list 14", "12 08 0A 06 1A 04 0A 02 72 00", false},
      {"entry with number", "12 0A 0A 08 1A 06 0A 04 5A 02 10 01", true},
      {"entry with number and empty scores and geometry", "12 0E 0A 0C 1A 0A 0A 08 5A 06 10 00 32 00 4A 00", true},
      {"second entry without number", "12 0C 0A 0A 1A 08 0A 06 5A 02 10 01 72 00", false},
      {"marker with content", "12 08 0A 06 12 04 A2 06 01 00", true},
  };
  wire::ExpectCheckedParses<QueryUnderstandingResult>(cases);
  // The same rule on a bare entry, without the nesting. A required field needs to be present, not
  // to differ from zero, so 10 00 is enough.
  const wire::InitCase entry_cases[] = {{"no number", "0A 01 61", false}, {"number 0", "10 00", true}};
  wire::ExpectCheckedParses<TaxonomyNodeEntry>(entry_cases);
}

// A coordinate without its longitude, a device location without its
// coordinate, a fixed point without its second number or a place identifier
// without a latitude leaves its holder uninitialized.
TEST(LookupRequests, InitializationReachesThroughHeldMessages) {
  // The length bytes in the prefixes below are written by hand from these two sizes: 09 for a
  // coordinate and 0D for a place. If a fixture constant changes length, the prefixes must follow,
  // or the parse would fail for broken framing and the false rows would pass for the wrong reason.
  const std::string coordinate = wire::kCoordinateWithoutLongitude;  // 9 bytes
  const std::string place = wire::kPlaceWithoutLatitude;             // 13 bytes
  const std::string zero_keyword = "1A 09 " + coordinate;
  const std::string geocoding = "4A 09 " + coordinate;
  const std::string reverse_coordinate = "0A 09 " + coordinate;
  // One more level of nesting: the device location holds a tag, a length and the 9 coordinate
  // bytes, 11 in all, hence 0B. The popular nearby region below is built the same way.
  const std::string reverse_device = "22 0B 0A 09 " + coordinate;
  const std::string place_lookup = "1A 09 " + coordinate;
  const std::string refresh = "0A 0D " + place;
  const std::string identifier_lookup = "12 0D " + place;
  const std::string explore_coordinate = "0A 09 " + coordinate;
  const std::string explore_place = "22 0D " + place;
  const std::string refinement = "5A 0D " + place;
  const std::string extended = "1A 09 " + coordinate;
  const std::string popular_region = "0A 0B 4A 09 " + coordinate;

  // The case arrays take pointers from c_str(), so the strings are named locals that live until
  // the test ends; a temporary would be gone before the parse.
  const wire::InitCase zero_keyword_cases[] = {{"coordinate", zero_keyword.c_str(), false}};
  wire::ExpectCheckedParses<ZeroKeywordCategorySuggestionParameters>(zero_keyword_cases);
  // The second row guards against a parse that refuses everything: an empty filter in field 7
  // lacks nothing required and must pass.
  const wire::InitCase geocoding_cases[] = {{"coordinate", geocoding.c_str(), false},
                                            {"address subtype filter", "3A 00", true}};
  wire::ExpectCheckedParses<GeocodingParameters>(geocoding_cases);
  // The last two rows fail at different depths. In one the device location has a coordinate that
  // is itself incomplete; in the other, 22 00, the device location is present but has no
  // coordinate at all.
  const wire::InitCase reverse_cases[] = {
      {"coordinate", reverse_coordinate.c_str(), false},
      {"device location coordinate", reverse_device.c_str(), false},
      {"device location without coordinate", "22 00", false},
  };
  wire::ExpectCheckedParses<ReverseGeocodingParameters>(reverse_cases);
  const wire::InitCase place_lookup_cases[] = {{"coordinate", place_lookup.c_str(), false}};
  wire::ExpectCheckedParses<PlaceLookupParameters>(place_lookup_cases);
  const wire::InitCase refresh_cases[] = {{"place", refresh.c_str(), false}};
  wire::ExpectCheckedParses<RefreshIdLookupParameters>(refresh_cases);
  const wire::InitCase identifier_cases[] = {{"place", identifier_lookup.c_str(), false}};
  wire::ExpectCheckedParses<AtloIdentifierPlaceLookupParameters>(identifier_cases);
  // Requiredness applies only once the holder is present: an empty device location fails, while a
  // message with just a text and no device location passes.
  const wire::InitCase descriptor_cases[] = {{"device location without coordinate", "0A 00", false},
                                             {"texts", "12 01 61", true}};
  wire::ExpectCheckedParses<PlaceDescriptorResolutionParameters>(descriptor_cases);
  // Two separate paths lead to a required field here, the coordinate in field 1 and the place in
  // field 4, and either one alone must fail the parse.
  const wire::InitCase explore_cases[] = {{"coordinate", explore_coordinate.c_str(), false},
                                          {"place", explore_place.c_str(), false}};
  wire::ExpectCheckedParses<ExploreGuidesLookupParameters>(explore_cases);
  const wire::InitCase refinement_cases[] = {{"place", refinement.c_str(), false}};
  wire::ExpectCheckedParses<PlaceRefinementParameters>(refinement_cases);
  // A point needs both fixed 32-bit numbers. 0A 05 wraps only field 1 (0D, value 1), while 0A 0A
  // also holds field 2 (15, value 2). With no point in the message there is nothing to be
  // incomplete, so 10 01 passes.
  const wire::InitCase territory_cases[] = {
      {"point without second number", "0A 05 0D 01 00 00 00", false},
      {"complete point", "0A 0A 0D 01 00 00 00 15 02 00 00 00", true},
      {"no points", "10 01", true},
  };
  wire::ExpectCheckedParses<TerritoryLookupParameters>(territory_cases);
  // The empty record in field 9 has no required fields, so its mere presence must not fail the
  // parse.
  const wire::InitCase extended_cases[] = {{"coordinate", extended.c_str(), false},
                                           {"double and number record", "4A 00", true}};
  wire::ExpectCheckedParses<ExtendedGeoLookupParameters>(extended_cases);
  // Unlike the holders above, this one is a result: the incomplete coordinate sits in field 9 of
  // the region in field 1, so the check also covers what comes back from a lookup.
  const wire::InitCase popular_cases[] = {{"region coordinate", popular_region.c_str(), false}};
  wire::ExpectCheckedParses<PopularNearbySearchResult>(popular_cases);
}

}  // namespace
