// The search home suggestions and sections, the all-collections and
// publisher views, the guides home and the home: type fields that select a
// payload without clearing the others, closed value sets, two-byte tags, the
// filter tree and the initialization checks through held messages.
#include <gtest/gtest.h>

#include <string>

#include "place_request/collections_views.pb.h"
#include "place_request/guides_home.pb.h"
#include "place_request/search_home.pb.h"
#include "place_request/search_home_suggestions.pb.h"
#include "wire_fixture.h"

namespace {

using namespace kvz::place_request;
using wire::ExpectRoundTrip;
using wire::ExpectWrittenAs;
using wire::FromHex;
using wire::ParseHex;
using wire::Reserialize;
using wire::SerializeBytes;
using wire::ToHex;
using wire::WireCase;

// An unset count reads 8 without being written, while an explicit 8 is written; a reader can
// therefore tell a chosen 8 from an absent one.
TEST(SearchHome, BrowseSuggestionCountDefaultsToEightAndIsAPlainVarint) {
  BrowseCategorySuggestionParameters parameters;
  EXPECT_EQ(parameters.number_3(), 8);
  EXPECT_EQ(ToHex(SerializeBytes(parameters)), "");
  parameters.set_number_3(8);
  EXPECT_EQ(ToHex(SerializeBytes(parameters)), "18 08");
  parameters.Clear();
  EXPECT_FALSE(parameters.has_number_3());
  EXPECT_EQ(parameters.number_3(), 8);

  // A signed count is sign-extended to 64 bits, so -1 takes ten bytes. In zigzag form it would be
  // the single byte 01.
  const auto negative = ExpectRoundTrip<BrowseCategorySuggestionParameters>("18 FF FF FF FF FF FF FF FF FF 01");
  EXPECT_EQ(negative.number_3(), -1);
}

// Foreign elements of a packed list leave it one by one. In 32 03 04 05 00, tag 32 is field 6 with
// wire type 2; 4 and 0 stay in the list, and 5 becomes an unknown varint of the same field. The
// result is 30 04 30 00 30 05, with the foreign element last.
TEST(SearchHome, OutOfSetValuesMoveBehindTheKnownFields) {
  // Reserialize has the same signature for every message type, so one table can hold cases for
  // many of them. The two largest counts show that those fields are unsigned: 2^32 - 1 stays at
  // five bytes, where an int32 would read it as -1 and write ten.
  const WireCase cases[] = {
      {"browse suggestion type 4", &Reserialize<BrowseCategorySuggestionParameters>, FromHex("28 04 40 01"),
       FromHex("40 01 28 04")},
      {"browse kind 10 of 6", &Reserialize<BrowseCategorySuggestionParameters>, FromHex("50 06 58 01"),
       FromHex("58 01 50 06")},
      {"browse packed list with 5 in a 0..4 set", &Reserialize<BrowseCategorySuggestionParameters>,
       FromHex("32 03 04 05 00"), FromHex("30 04 30 00 30 05")},
      {"place suggestion layout unit 39 after 38", &Reserialize<PlaceSuggestionParameters>, FromHex("28 27 28 26"),
       FromHex("28 26 28 27")},
      {"place suggestion result type 3", &Reserialize<PlaceSuggestionResult>, FromHex("18 03 20 01"),
       FromHex("20 01 18 03")},
      {"place suggestion layout type 4", &Reserialize<PlaceSuggestionResult>, FromHex("20 04 A2 06 00"),
       FromHex("A2 06 00 20 04")},
      {"section types packed, 6 left out", &Reserialize<AtloSearchHomeParameters>, FromHex("0A 03 01 06 05"),
       FromHex("08 01 08 05 08 06")},
      {"section types repeat a value", &Reserialize<AtloSearchHomeParameters>, FromHex("08 05 08 05"),
       FromHex("08 05 08 05")},
      {"section type 6", &Reserialize<AtloSearchHomeSection>, FromHex("08 06 12 01 61"), FromHex("12 01 61 08 06")},
      {"tap type 6", &Reserialize<AtloSearchHomeSectionTapAction>, FromHex("08 06 12 00"), FromHex("12 00 08 06")},
      {"all-collections filter type 3", &Reserialize<AllCollectionsViewResultFilter>, FromHex("08 03 12 00"),
       FromHex("12 00 08 03")},
      {"publisher filter type 3", &Reserialize<PublisherViewResultFilter>, FromHex("08 03 12 00"),
       FromHex("12 00 08 03")},
      {"section header type 3", &Reserialize<AllGuidesLocationsSectionHeader>, FromHex("08 03 12 01 61"),
       FromHex("12 01 61 08 03")},
      {"guides filter type 2", &Reserialize<GuidesHomeResultFilter>, FromHex("08 02 12 00"), FromHex("12 00 08 02")},
      {"fixed section type 4", &Reserialize<GuidesHomeFixedSection>, FromHex("08 04 12 01 61"),
       FromHex("12 01 61 08 04")},
      {"repeatable section type 5", &Reserialize<GuidesHomeRepeatableSection>, FromHex("08 05 12 01 61"),
       FromHex("12 01 61 08 05")},
      {"repeatable content type 3 after 2", &Reserialize<GuidesHomeRepeatableSection>, FromHex("30 03 30 02"),
       FromHex("30 02 30 03")},
      {"home section type 2", &Reserialize<AtloHomeSection>, FromHex("08 02 12 01 61"), FromHex("12 01 61 08 02")},
      {"fixed section types packed, 4 left out", &Reserialize<GuidesHomeParameters>, FromHex("0A 03 03 04 00"),
       FromHex("08 03 08 00 08 04")},
      {"repeatable section types packed, 5 left out", &Reserialize<GuidesHomeParameters>, FromHex("12 02 04 05"),
       FromHex("10 04 10 05")},
      {"home parameters field 1 is not a field", &Reserialize<AtloHomeParameters>, FromHex("08 07 18 01"),
       FromHex("18 01 08 07")},
      {"largest unsigned count, all-collections", &Reserialize<AllCollectionsViewParameters>,
       FromHex("10 FF FF FF FF 0F"), FromHex("10 FF FF FF FF 0F")},
      {"largest unsigned count, publisher", &Reserialize<PublisherViewParameters>, FromHex("10 FF FF FF FF 0F"),
       FromHex("10 FF FF FF FF 0F")},
  };
  wire::ExpectWireCases(cases);
}

// Tags up to field 15 fit in one byte. Field 100 with wire type 2 is 802, written A2 06 (34 + 6 *
// 128), and field 50 is 402, written 92 03 (18 + 3 * 128).
TEST(SearchHome, FieldsFromOneHundredOrFiftyTakeTwoByteTagsAndComeLast) {
  PlaceSuggestionResult suggestion;
  // Calling the mutable accessor is enough to make the submessage present; being empty, it is
  // written as its tag and a length of zero.
  suggestion.mutable_search_enrichment_result();
  EXPECT_EQ(ToHex(SerializeBytes(suggestion)), "A2 06 00");
  // Set after field 100 but written before it, because the output follows field numbers and not
  // the order of the calls.
  suggestion.set_place_suggestion_result_layout_type(PLACE_SUGGESTION_RESULT_LAYOUT_TYPE_RICH);
  EXPECT_EQ(ToHex(SerializeBytes(suggestion)), "20 02 A2 06 00");

  AtloSearchHomeSection section;
  section.mutable_atlo_search_home_section_tap_action();
  EXPECT_EQ(ToHex(SerializeBytes(section)), "92 03 00");
  section.mutable_guide_location_suggestion_result();
  EXPECT_EQ(ToHex(SerializeBytes(section)), "3A 00 92 03 00");

  // Field 50 occurs twice and both entries come back, the empty one included, so it is a list; a
  // single message field would have merged them into one.
  ExpectRoundTrip<GuidesHomeResult>("0A 00 1A 00 92 03 00 92 03 02 08 01");
}

// The type fields name a payload, but every payload present is kept.
TEST(SearchHome, SelectorsKeepEveryPayload) {
  AtloSearchHomeSectionTapAction all_guides;
  all_guides.set_atlo_search_home_section_tap_type(ATLO_SEARCH_HOME_SECTION_TAP_TYPE_ALL_GUIDES);
  // Setting the type does not create the payload, so both are set here. Their numbers are also
  // unrelated: type 3 goes with the payload in field 4 (tag 22).
  all_guides.mutable_section_tap_all_guides();
  EXPECT_EQ(ToHex(SerializeBytes(all_guides)), "08 03 22 00");
  EXPECT_TRUE(ParseHex<AtloSearchHomeSectionTapAction>("08 03 22 00").has_section_tap_all_guides());
  EXPECT_EQ(ToHex(SerializeBytes(AtloSearchHomeSectionTapAction())), "");

  auto search_and_guide = ExpectRoundTrip<AtloSearchHomeSectionTapAction>("08 01 12 03 0A 01 71 32 00");
  EXPECT_TRUE(search_and_guide.has_section_tap_search());
  EXPECT_TRUE(search_and_guide.has_section_tap_guide());
  // The merge brings in the payload of field 3 alone. The type stays 1, the payloads of fields 2
  // and 6 survive, and the new one is written between them.
  search_and_guide.MergeFrom(ParseHex<AtloSearchHomeSectionTapAction>("1A 00"));
  EXPECT_EQ(ToHex(SerializeBytes(search_and_guide)), "08 01 12 03 0A 01 71 1A 00 32 00");

  auto address = ParseHex<AllCollectionsViewResultFilter>("08 01 12 00");
  address.MergeFrom(ParseHex<AllCollectionsViewResultFilter>("1A 02 0A 00"));
  EXPECT_EQ(ToHex(SerializeBytes(address)), "08 01 12 00 1A 02 0A 00");
  auto publisher = ParseHex<PublisherViewResultFilter>("08 02 12 00");
  publisher.MergeFrom(ParseHex<PublisherViewResultFilter>("1A 00"));
  EXPECT_EQ(ToHex(SerializeBytes(publisher)), "08 02 12 00 1A 00");

  // A section may carry results of several section types at once.
  ExpectRoundTrip<AtloSearchHomeSection>("08 01 1A 00 22 00 2A 00 32 00 3A 00");
  ExpectRoundTrip<AllGuidesLocationsSectionHeader>("08 01 12 01 61 1A 00");
}

// An identifier whose coordinate lacks its latitude, reached through one or
// more holders, leaves the top message uninitialized.
TEST(SearchHome, InitializationReachesThroughHeldMessages) {
  const std::string place = wire::kPlaceWithoutLatitude;  // 13 bytes
  // The lengths build on each other. The place has 13 bytes (0D); with its tag and length it makes
  // 15 (0F), and one more holder makes 17 (11). If the size of the place changes, all of these
  // prefixes must follow.
  const std::string in_list_3 = "1A 0D " + place;
  const std::string in_list_4 = "22 0D " + place;
  const std::string in_field_1 = "0A 0D " + place;
  const std::string home_parameters = "12 0F " + in_list_3;
  const std::string home_result = "0A 11 1A 0F " + in_field_1;
  const std::string search_home_result = "0A 11 22 0F " + in_field_1;
  const std::string tap_guide = "32 0F " + in_field_1;
  const std::string address_filter = "12 0F " + in_field_1;
  const std::string all_collections_result = "12 11 12 0F " + in_field_1;
  // Field 50 has a two-byte tag, so the length byte 0F comes third.
  const std::string repeatable_section = "92 03 0F " + in_list_3;
  const std::string nested_header = "12 11 0A 0F " + in_list_3;

  // The strings are named locals so that the pointers from c_str() stay valid until the checks
  // below have run.
  const wire::InitCase collection_cases[] = {
      {"list 3", in_list_3.c_str(), false}, {"list 4", in_list_4.c_str(), false}, {"texts", "2A 01 61", true}};
  wire::ExpectCheckedParses<CollectionSuggestionParameters>(collection_cases);
  const wire::InitCase home_cases[] = {{"collection parameters", home_parameters.c_str(), false}};
  wire::ExpectCheckedParses<AtloHomeParameters>(home_cases);
  const wire::InitCase home_result_cases[] = {{"section collection result", home_result.c_str(), false}};
  wire::ExpectCheckedParses<AtloHomeResult>(home_result_cases);
  const wire::InitCase search_home_cases[] = {{"section collection result", search_home_result.c_str(), false}};
  wire::ExpectCheckedParses<AtloSearchHomeResult>(search_home_cases);
  const wire::InitCase tap_cases[] = {{"guide payload", tap_guide.c_str(), false},
                                      {"search payload", "12 03 0A 01 61", true}};
  wire::ExpectCheckedParses<AtloSearchHomeSectionTapAction>(tap_cases);
  const wire::InitCase filter_cases[] = {{"address payload", address_filter.c_str(), false},
                                         {"keyword payload", "1A 02 0A 00", true}};
  wire::ExpectCheckedParses<AllCollectionsViewResultFilter>(filter_cases);
  // The same bytes serve both filter types, as both hold the address payload in field 2 and the
  // keyword payload in field 3.
  wire::ExpectCheckedParses<PublisherViewResultFilter>(filter_cases);
  const wire::InitCase all_collections_cases[] = {{"filter list", all_collections_result.c_str(), false}};
  wire::ExpectCheckedParses<AllCollectionsViewResult>(all_collections_cases);
  const wire::InitCase guides_cases[] = {{"repeatable section", repeatable_section.c_str(), false}};
  wire::ExpectCheckedParses<GuidesHomeResult>(guides_cases);
  const wire::InitCase locations_cases[] = {{"section header place", nested_header.c_str(), false}};
  wire::ExpectCheckedParses<AllGuidesLocationsResult>(locations_cases);
}

// Matches the default recursion limit of the protobuf parser. The top message does not count
// towards it, so 100 levels of children are accepted.
constexpr int kParserNestingLimit = 100;

// A filter holding `levels` levels of child filters below it (field 50), the
// innermost with filter type 1.
std::string NestedFilter(int levels) {
  std::string bytes = "\x08\x01";
  // Builds from the innermost filter outwards, because a length prefix needs the finished size of
  // what it encloses: 08 01 becomes 92 03 02 08 01, then 92 03 05 92 03 02 08 01. The length has
  // to be a varint, since after 42 levels the content is 2 + 42 * 3 = 128 bytes and no longer fits
  // a one-byte length.
  for (int i = 0; i < levels; ++i) bytes = "\x92\x03" + wire::Varint(bytes.size()) + bytes;
  return bytes;
}

TEST(SearchHome, FilterTreeNestsUpToTheParserLimit) {
  const std::string at_limit = NestedFilter(kParserNestingLimit);
  GuidesHomeResultFilter deep;
  ASSERT_TRUE(deep.ParsePartialFromString(at_limit));
  int depth = 0;
  // Follows the single child down and stops at the innermost filter, which has none. The top
  // filter is not counted, so the result equals the number of levels asked for.
  for (const GuidesHomeResultFilter* f = &deep; f->guides_home_result_filters_size() == 1;
       f = &f->guides_home_result_filters(0)) {
    ++depth;
  }
  EXPECT_EQ(depth, kParserNestingLimit);
  EXPECT_TRUE(deep.IsInitialized());
  // Writing works out every nested length again, so equal bytes confirm the prefixes at all
  // levels.
  EXPECT_EQ(SerializeBytes(deep), at_limit);

  GuidesHomeResultFilter too_deep;
  // One level more makes the parse itself fail; the partial form waives required fields, not the
  // nesting limit.
  EXPECT_FALSE(too_deep.ParsePartialFromString(NestedFilter(kParserNestingLimit + 1)));

  // Children are written after the filter's own fields, in order.
  ExpectWrittenAs<GuidesHomeResultFilter>("92 03 02 08 01 12 00 08 01 92 03 00",
                                          "08 01 12 00 92 03 02 08 01 92 03 00");
}

}  // namespace
