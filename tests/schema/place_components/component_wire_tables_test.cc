// Byte tables for the place component values and filters: closed enumeration
// fields, repeated fields read packed and written unpacked, unknown fields in
// and out of extension ranges, field-less filters and present zero values.
//
// Every row parses its input and checks the bytes written back. A closed
// enumeration row puts an unknown field 15 before the enumeration field: an
// accepted value is written first (declared fields come before unknown ones),
// a refused value stays behind the unknown field, in arrival order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "place_components/amenities.pb.h"
#include "place_components/annotated_items.pb.h"
#include "place_components/contained_place.pb.h"
#include "place_components/embeddings_icons.pb.h"
#include "place_components/eta.pb.h"
#include "place_components/factoid.pb.h"
#include "place_components/ground_view_actions.pb.h"
#include "place_components/guides_location.pb.h"
#include "place_components/label_placement.pb.h"
#include "place_components/offline_components.pb.h"
#include "place_components/offline_quads.pb.h"
#include "place_components/photo_collections.pb.h"
#include "place_components/place_events.pb.h"
#include "place_components/poi_claim.pb.h"
#include "place_components/report_a_problem.pb.h"
#include "place_components/restaurant_links.pb.h"
#include "place_components/result_snippet.pb.h"
#include "place_components/spatial_lookup.pb.h"
#include "place_components/text_blocks.pb.h"
#include "place_components/wifi_and_links.pb.h"
#include "wire_fixture.h"

namespace {

namespace pc = kvz::place_components;
using wire::ExpectWireCases;
using wire::FromHex;
using wire::Nested;
using wire::Reserialize;
using wire::Reserializer;
using wire::ToHex;
using wire::VarintField;
using wire::WireCase;


// Field 15 is declared by no message here.
const std::string kUnknown15 = FromHex("78 01");

// One closed enumeration field with sample numbers on both sides of its limits. The test turns
// each number into its own wire case.
struct EnumField {
  // Message and field name, used to start the label of each generated case.
  const char* what;
  Reserializer reserialize;
  // The field number, from which the tag of the enumeration field is built.
  int field;
  // Signed 64-bit so that -1 can be listed beside the ordinary numbers.
  std::vector<int64_t> accepted;
  // Numbers just past the end of a range or inside a gap. A number later added to the enumeration
  // must move from this list to the accepted one.
  std::vector<int64_t> refused;
};

// Whether a number was accepted can be seen only from its position. Without field 15 in front, a
// stored value and one kept as an unknown field would give identical bytes.
TEST(ComponentClosedEnums, AcceptedValuesStoredRefusedOnesKeptAsUnknownFields) {
  // The lists probe edges rather than whole enumerations. The status of
  // WifiFingerprintComponentValue has gaps, so 3, 4, 10 and 21 are refused although larger numbers
  // are accepted. QuickLink.relationship refuses 0, so zero cannot be taken as valid for every
  // enumeration.
  const EnumField fields[] = {
      {"ExternalActionComponentValue.component_type",
       &Reserialize<pc::ExternalActionComponentValue>, 1,
       {0, 16, 20, 34, 36, 74, 76, 79, 81, 114},
       {17, 18, 19, 35, 75, 80, 115, -1}},
      {"Amenity.amenity_type", &Reserialize<pc::Amenity>, 1, {0, 62}, {63, -1}},
      {"EmbeddingVector.source", &Reserialize<pc::EmbeddingVector>, 3, {2}, {3, -1}},
      {"IconComponentValue.icon_type", &Reserialize<pc::IconComponentValue>, 2, {3}, {4}},
      {"EtaComponentValue.kind_3", &Reserialize<pc::EtaComponentValue>, 3, {0, 6}, {7, -1}},
      {"EtaComponentValue.kind_6", &Reserialize<pc::EtaComponentValue>, 6, {0, 7}, {8, -1}},
      {"WifiFingerprintComponentValue.status", &Reserialize<pc::WifiFingerprintComponentValue>, 1,
       {0, 1, 2, 5, 20, 30, 40, 50, 60},
       {3, 4, 10, 21, 61, -1}},
      {"WifiFingerprintComponentValue.label_type",
       &Reserialize<pc::WifiFingerprintComponentValue>, 2, {0, 2}, {3}},
      {"QuickLink.link_type", &Reserialize<pc::QuickLink>, 5, {0, 1, 2}, {3, -1}},
      {"QuickLink.relationship", &Reserialize<pc::QuickLink>, 6, {1, 2, 3}, {0, 4}},
      {"MessageLinkComponentValue.kind_3", &Reserialize<pc::MessageLinkComponentValue>, 3,
       {0, 5}, {6}},
      {"GuidesLocationEntry.entry_type", &Reserialize<pc::GuidesLocationEntry>, 3, {0, 2}, {3}},
      {"FactoidComponentValue.unit_type", &Reserialize<pc::FactoidComponentValue>, 6, {0, 8},
       {9, -1}},
      {"FactoidComponentValue.kind_9", &Reserialize<pc::FactoidComponentValue>, 9, {5}, {6}},
      {"FactoidMetadata.kind_1", &Reserialize<pc::FactoidMetadata>, 1, {5}, {6}},
      {"ChildAction.action_type", &Reserialize<pc::ChildAction>, 1, {0, 9}, {10, -1}},
      {"ChildItem.item_type", &Reserialize<pc::ChildItem>, 1, {2}, {3}},
      {"SpatialPlaceLookupParameters.request_version",
       &Reserialize<pc::SpatialPlaceLookupParameters>, 9, {2}, {3}},
      {"AnnotatedItemListComponentValue.style",
       &Reserialize<pc::AnnotatedItemListComponentValue>, 4, {1}, {2}},
      {"AnnotatedItemPhoto.item_type", &Reserialize<pc::AnnotatedItemPhoto>, 4, {3}, {4}},
      {"SupportsOfflineMapsComponentValue.display_prominence",
       &Reserialize<pc::SupportsOfflineMapsComponentValue>, 2, {0, 1, 2}, {3, -1}},
      {"PoiEventCategory.category", &Reserialize<pc::PoiEventCategory>, 1, {0, 13}, {14, -1}},
      {"RapComponentValue.action_type", &Reserialize<pc::RapComponentValue>, 1, {0, 2},
       {3, -1}},
  };
  // Collected first and run in one call at the end, so the generated rows go through the same
  // check as the fixed tables below.
  std::vector<WireCase> cases;
  for (const EnumField& f : fields) {
    for (int64_t v : f.accepted) {
      // For Amenity and 62 the field is 08 3E. The input 78 01 08 3E must come back as 08 3E 78
      // 01, which shows that the number was stored in the declared field.
      const std::string value = VarintField(f.field, v);
      cases.push_back({std::string(f.what) + " accepts " + std::to_string(v), f.reserialize,
                       kUnknown15 + value, value + kUnknown15});
    }
    for (int64_t v : f.refused) {
      // For Amenity and 63 the input 78 01 08 3F must come back unchanged. Had 63 been stored, 08
      // 3F would have moved to the front.
      const std::string in = kUnknown15 + VarintField(f.field, v);
      cases.push_back({std::string(f.what) + " refuses " + std::to_string(v), f.reserialize, in,
                       in});
    }
  }
  ExpectWireCases(cases);
}

// Looks at the getters, which the byte rows above cannot do: a refused number must neither
// overwrite nor clear what the field already holds, even though the last value normally wins for a
// field that is not repeated.
TEST(ComponentClosedEnums, RefusedValueLeavesAnEarlierValueInPlace) {
  // QuickLink relationship: 2 is stored, the 4 after it is refused; the field
  // keeps 2, and an unset link type still reads its default 1.
  const pc::QuickLink link = wire::ParseHex<pc::QuickLink>("30 02 30 04");
  EXPECT_EQ(static_cast<int>(link.relationship()), 2);
  // The refused number was sent to relationship, so link_type was never touched; the has check
  // shows that the 1 read next is a default and not a stored value.
  EXPECT_FALSE(link.has_link_type());
  EXPECT_EQ(static_cast<int>(link.link_type()), 1);
  // The output looks like the input but is put together from two places: 30 02 from the stored
  // field, then 30 04 from the unknown fields.
  EXPECT_EQ(ToHex(wire::SerializeBytes(link)), "30 02 30 04");

  // An optional enumeration refused on its own stays unset and reads 0.
  const pc::Amenity amenity = wire::ParseHex<pc::Amenity>("08 3F");
  // 3F is 63, one past the highest accepted amenity type. Code that reads only the getter sees 0
  // here and cannot tell this from a stored 0, so it has to ask for presence.
  EXPECT_FALSE(amenity.has_amenity_type());
  EXPECT_EQ(static_cast<int>(amenity.amenity_type()), 0);
}

// A parser must take a repeated number field in either form, whichever one the schema declares.
// These fields are declared unpacked, so output uses one tag per element and is longer than packed
// input.
TEST(ComponentRepeatedFields, PackedInputIsReadAndWrittenUnpacked) {
  // In the first row 0A 04 announces four one-byte elements: 16, 17, 114 and 80. The list keeps 16
  // and 114, written as 08 10 08 72, and the refused 17 and 80 follow as 08 11 08 50. In the row
  // with 3, 24 and 5 the refused 24 is written even after field 9, because unknown fields come
  // after the last declared one. Fields 5 and 6 arrive in reverse and are written in order of
  // number.
  const WireCase cases[] = {
      // Closed enumerations: refused elements leave the list in order and
      // follow the declared fields as unknown varints of the same number.
      {"ExternalActionComponentFilter packed 16 17 114 80",
       &Reserialize<pc::ExternalActionComponentFilter>, FromHex("0A 04 10 11 72 50"),
       FromHex("08 10 08 72 08 11 08 50")},
      {"ExternalActionComponentFilter unpacked and packed mixed",
       &Reserialize<pc::ExternalActionComponentFilter>, FromHex("08 01 0A 02 02 03 08 04"),
       FromHex("08 01 08 02 08 03 08 04")},
      {"ResultSnippetComponentFilter action types 3 10 9",
       &Reserialize<pc::ResultSnippetComponentFilter>, FromHex("22 03 03 0A 09"),
       FromHex("20 03 20 09 20 0A")},
      {"SpatialPlaceLookupParameters categories 3 24 5 before field 9",
       &Reserialize<pc::SpatialPlaceLookupParameters>, FromHex("22 03 03 18 05 48 01"),
       FromHex("20 03 20 05 48 01 20 18")},
      {"SpatialLookupResultComponentValue categories 22 23",
       &Reserialize<pc::SpatialLookupResultComponentValue>, FromHex("1A 02 16 17"),
       FromHex("18 16 18 17")},
      {"SpatialEventLookupParameters categories 13 14",
       &Reserialize<pc::SpatialEventLookupParameters>, FromHex("22 02 0D 0E"),
       FromHex("20 0D 20 0E")},
      {"SpatialPlaceLookupResult categories 23 24", &Reserialize<pc::SpatialPlaceLookupResult>,
       FromHex("1A 02 17 18"), FromHex("18 17 18 18")},
      {"SpatialEventLookupResult categories 0 14", &Reserialize<pc::SpatialEventLookupResult>,
       FromHex("1A 02 00 0E"), FromHex("18 00 18 0E")},
      {"EtaComponentFilter kinds 0 9 2 5", &Reserialize<pc::EtaComponentFilter>,
       FromHex("0A 04 00 09 02 05"), FromHex("08 00 08 02 08 05 08 09")},
      {"RestaurantReservationLink types 1 5 2", &Reserialize<pc::RestaurantReservationLink>,
       FromHex("1A 03 01 05 02"), FromHex("18 01 18 02 18 05")},
      // Numbers: the whole range of the type survives either form.
      {"GuidesLocationEntry numbers 1 300 2^64-1", &Reserialize<pc::GuidesLocationEntry>,
       FromHex("3A 0D 01 AC 02 FF FF FF FF FF FF FF FF FF 01"),
       FromHex("38 01 38 AC 02 38 FF FF FF FF FF FF FF FF FF 01")},
      {"EnhancedPlacementComponentValue numbers then a double",
       &Reserialize<pc::EnhancedPlacementComponentValue>,
       FromHex("0A 02 05 06 11 00 00 00 00 00 00 F0 3F"),
       FromHex("08 05 08 06 11 00 00 00 00 00 00 F0 3F")},
      {"SpatialPlaceLookupParameters fields 5 and 6",
       &Reserialize<pc::SpatialPlaceLookupParameters>, FromHex("32 02 07 08 2A 01 09"),
       FromHex("28 09 30 07 30 08")},
      {"EmbeddingVector packed floats 1.0 2.0", &Reserialize<pc::EmbeddingVector>,
       FromHex("0A 08 00 00 80 3F 00 00 00 40"), FromHex("0D 00 00 80 3F 0D 00 00 00 40")},
  };
  // Expected bytes are spelled out in each row, since here input and output differ in form and
  // cannot be compared with each other.
  ExpectWireCases(cases);
}

// Two orders meet in these rows: declared fields are sorted by number when written, while unknown
// fields are never sorted. Messages with and without an extension range are mixed to show that the
// range makes no difference.
TEST(ComponentUnknownFields, KeptInArrivalOrderAfterDeclaredFields) {
  // Extension ranges declare no extension, so a number inside one is an
  // unknown field like any other.
  const std::string f200 = VarintField(200, 1);
  // 699 is the last number of the range named in the EtaComponentValue row and 700 the first
  // beyond it, so the two sit on either side of its edge.
  const std::string f699 = VarintField(699, 2);
  const std::string f700 = VarintField(700, 3);
  // Encoded as C0 3E 04: the tag is 1000 * 8 + 0 = 8000, which takes two varint bytes.
  const std::string f1000 = VarintField(1000, 4);
  // Built with Nested and not VarintField, so that the markers are not all plain varints.
  const std::string f1999 = Nested(1999, "x");
  const std::string f2000 = VarintField(2000, 5);
  // 10000 and 10999 are the ends of the range named in the RapComponentValue row, and 11000 is the
  // first number after it.
  const std::string f10000 = VarintField(10000, 6);
  const std::string f10999 = VarintField(10999, 7);
  const std::string f11000 = VarintField(11000, 8);
  // The markers are put out of numeric order on purpose. In the first row 1999, 2000 and 1000 must
  // come back in just that order, while the declared 70 00 0A 00 turns into 0A 00 70 00. In the
  // FactoidComponentValue row 20 07 is field 4, a low number but not a declared one, so it follows
  // fields 1 and 10. The OfflineDataVersion row sends field 1 as a varint, 64-bit,
  // length-delimited, group and 32-bit value, and each record is kept although the number repeats.
  const WireCase cases[] = {
      {"CaptionedPhotoComponentValue", &Reserialize<pc::CaptionedPhotoComponentValue>,
       f1999 + f2000 + f1000 + FromHex("70 00 0A 00"),
       FromHex("0A 00 70 00") + f1999 + f2000 + f1000},
      {"CategorizedPhotosComponentFilter", &Reserialize<pc::CategorizedPhotosComponentFilter>,
       f1000 + FromHex("30 01") + f2000, FromHex("30 01") + f1000 + f2000},
      {"SearchResultPlacePhotoComponentValue",
       &Reserialize<pc::SearchResultPlacePhotoComponentValue>, f1999 + FromHex("0A 00"),
       FromHex("0A 00") + f1999},
      {"BusinessAssetsComponentValue (no range)", &Reserialize<pc::BusinessAssetsComponentValue>,
       f1000 + FromHex("12 00"), FromHex("12 00") + f1000},
      {"GuidesLocationEntry (no range)", &Reserialize<pc::GuidesLocationEntry>,
       f1000 + FromHex("38 01 10 02"), FromHex("10 02 38 01") + f1000},
      {"FactoidComponentValue field 4 and the range", &Reserialize<pc::FactoidComponentValue>,
       FromHex("20 07") + f1000 + FromHex("50 00 0A 00"),
       FromHex("0A 00 50 00 20 07") + f1000},
      {"ResultSnippetComponentValue field 7", &Reserialize<pc::ResultSnippetComponentValue>,
       FromHex("38 01 52 00") + f1000, FromHex("52 00 38 01") + f1000},
      {"ChildPlace", &Reserialize<pc::ChildPlace>, f1999 + FromHex("12 00"),
       FromHex("12 00") + f1999},
      {"EtaComponentValue 200 to 699", &Reserialize<pc::EtaComponentValue>,
       f699 + f700 + f200 + FromHex("08 01"), FromHex("08 01") + f699 + f700 + f200},
      {"EtaComponentFilter (no range)", &Reserialize<pc::EtaComponentFilter>,
       f1000 + FromHex("48 01 10 00"), FromHex("10 00 48 01") + f1000},
      {"AmenitiesComponentValue", &Reserialize<pc::AmenitiesComponentValue>,
       f200 + FromHex("18 00"), FromHex("18 00") + f200},
      {"PoiClaimComponentValue in and out of range", &Reserialize<pc::PoiClaimComponentValue>,
       VarintField(5, 1) + f1000 + FromHex("22 00 08 00"),
       FromHex("08 00 22 00") + VarintField(5, 1) + f1000},
      {"AnnotatedItemTextBounds (no range)", &Reserialize<pc::AnnotatedItemTextBounds>,
       f1000 + FromHex("10 03"), FromHex("10 03") + f1000},
      {"SimpleRestaurantMenuTextComponentValue", &Reserialize<pc::SimpleRestaurantMenuTextComponentValue>,
       f200 + FromHex("0A 00"), FromHex("0A 00") + f200},
      {"RestaurantReservationLinkComponentValue (no range)",
       &Reserialize<pc::RestaurantReservationLinkComponentValue>, f200 + FromHex("0A 00"),
       FromHex("0A 00") + f200},
      {"IconComponentValue", &Reserialize<pc::IconComponentValue>, f699 + FromHex("18 01"),
       FromHex("18 01") + f699},
      {"LabelGeometryComponentValue", &Reserialize<pc::LabelGeometryComponentValue>,
       f2000 + f1000 + FromHex("10 00"), FromHex("10 00") + f2000 + f1000},
      {"LabelGeometryPath (no range)", &Reserialize<pc::LabelGeometryPath>,
       f1000 + FromHex("0A 00"), FromHex("0A 00") + f1000},
      {"OfflineDataVersion field 1 of every wire type", &Reserialize<pc::OfflineDataVersion>,
       FromHex("08 01 09 01 02 03 04 05 06 07 08 0A 01 61 0B 10 01 0C 0D 01 02 03 04 12 01 76"),
       FromHex("12 01 76 08 01 09 01 02 03 04 05 06 07 08 0A 01 61 0B 10 01 0C 0D 01 02 03 04")},
      {"PoiEventComponentValue", &Reserialize<pc::PoiEventComponentValue>,
       f200 + FromHex("40 01 1A 00"), FromHex("1A 00 40 01") + f200},
      {"RapComponentValue 10000 to 10999", &Reserialize<pc::RapComponentValue>,
       f11000 + f10999 + f10000 + FromHex("08 01"), FromHex("08 01") + f11000 + f10999 + f10000},
  };
  // Exact bytes are compared, so a dropped, merged or reordered unknown field fails its row.
  ExpectWireCases(cases);
}

// With no declared fields, everything read is unknown, so the output must equal the input without
// any reordering. A declared field added to one of these messages would break this if its number
// and type matched a record in the sample: that record would be written first.
TEST(ComponentFieldlessMessages, WriteNothingOrExactlyWhatTheyRead) {
  // The entries carry no names, so a failure prints only the position in this list, counted from
  // zero: "message 4" is MessageLinkComponentFilter.
  const Reserializer messages[] = {
      &Reserialize<pc::BusinessAssetsComponentFilter>,
      &Reserialize<pc::WifiFingerprintComponentFilter>,
      &Reserialize<pc::PlacecardUrlComponentFilter>,
      &Reserialize<pc::AssociatedAppComponentFilter>,
      &Reserialize<pc::MessageLinkComponentFilter>,
      &Reserialize<pc::ChildActionDataA>,
      &Reserialize<pc::ChildActionDataB>,
      &Reserialize<pc::ChildActionDataC>,
      &Reserialize<pc::ChildActionDataD>,
      &Reserialize<pc::ContainedPlaceComponentFilter>,
      &Reserialize<pc::SpatialLookupResultComponentFilter>,
      &Reserialize<pc::ZundrelComponentFilter>,
      &Reserialize<pc::VendorAmenitiesComponentFilter>,
      &Reserialize<pc::StyleAttributesComponentFilter>,
      &Reserialize<pc::PoiClaimComponentFilter>,
      &Reserialize<pc::EvChargerComponentFilter>,
      &Reserialize<pc::SimpleRestaurantMenuTextComponentFilter>,
      &Reserialize<pc::RestaurantReservationLinkComponentFilter>,
      &Reserialize<pc::BrandLogoEmbeddingComponentFilter>,
      &Reserialize<pc::VisualEvidenceComponentFilter>,
      &Reserialize<pc::PlaceEmbeddingComponentFilter>,
      &Reserialize<pc::IconComponentFilter>,
      &Reserialize<pc::TransitAssociatedInfoComponentFilter>,
      &Reserialize<pc::TextBlockComponentFilter>,
      &Reserialize<pc::AboutComponentFilter>,
      &Reserialize<pc::EnrichmentInfoComponentFilter>,
      &Reserialize<pc::LabelGeometryComponentFilter>,
      &Reserialize<pc::EnhancedPlacementComponentFilter>,
      &Reserialize<pc::GroundViewComponentFilter>,
      &Reserialize<pc::OfflineAreaComponentFilter>,
      &Reserialize<pc::SupportsOfflineMapsComponentFilter>,
      &Reserialize<pc::OfflineIdentifierComponentFilter>,
      &Reserialize<pc::OfflineQuadNodesComponentFilter>,
      &Reserialize<pc::OfflineSizeComponentFilter>,
      &Reserialize<pc::OfflineUpdateManifestComponentFilter>,
      &Reserialize<pc::LocationEventComponentFilter>,
      &Reserialize<pc::GroundViewLabelComponentFilter>,
      &Reserialize<pc::RapComponentFilter>,
  };
  // Every wire type (a group too), numbers inside and outside the ranges some
  // of them declare, and a repeated number.
  const std::string fields =
      FromHex("08 01 11 01 02 03 04 05 06 07 08 1A 02 61 62 25 01 02 03 04 2B 08 01 2C "
              "08 FF FF FF FF FF FF FF FF FF 01") +
      VarintField(1000, 9) + VarintField(200, 8) + VarintField(10000, 7);
  // Runs the same sample through each message. Its 2B 08 01 2C is a group, field 5 opened by 2B
  // and closed by 2C, whose inner 08 01 belongs to the group and not to the message. Field 1
  // appears twice at the top level with different values, and both must survive; a declared field
  // 1 that is not repeated would keep only the last.
  for (size_t i = 0; i < std::size(messages); ++i) {
    // An empty input is a valid message, and writing it must add nothing.
    EXPECT_EQ(messages[i](""), "") << "message " << i;
    // Fields 1000, 200 and 10000 end the sample in that order, so output sorted by number would
    // fail here.
    EXPECT_EQ(ToHex(messages[i](fields)), ToHex(fields)) << "message " << i;
  }
}

// A field set to its zero value must stay distinct from a field that was never set. Dropping it on
// output would turn an explicit "false" or "0" into "not given" for the next reader.
TEST(ComponentPresence, ZeroFalseAndEmptyValuesThatArePresentAreWritten) {
  // The rows cover each kind of zero: false flags, the number 0, an enumeration number 0, empty
  // submessages written as a tag with length 0, and empty strings. In the repeated string rows 12
  // 00 12 01 61 12 01 61 12 00 is four elements, so empty strings and duplicates both count and
  // keep their places. The flag_6 and flag_9 row also arrives in reverse and is written in order
  // of number.
  const WireCase cases[] = {
      {"CaptionedPhotoComponentValue flag_14 false", &Reserialize<pc::CaptionedPhotoComponentValue>,
       FromHex("70 00"), FromHex("70 00")},
      {"GuidesLocationEntry empty info", &Reserialize<pc::GuidesLocationEntry>, FromHex("22 00"),
       FromHex("22 00")},
      {"ContainedPlaceEntry empty style attributes", &Reserialize<pc::ContainedPlaceEntry>,
       FromHex("22 00"), FromHex("22 00")},
      {"TransitAssociatedPoint empty coordinate", &Reserialize<pc::TransitAssociatedPoint>,
       FromHex("0A 00"), FromHex("0A 00")},
      {"EtaComponentFilter flag_6 false, flag_9 true", &Reserialize<pc::EtaComponentFilter>,
       FromHex("48 01 30 00"), FromHex("30 00 48 01")},
      {"AmenitiesComponentFilter flag_1 false", &Reserialize<pc::AmenitiesComponentFilter>,
       FromHex("08 00"), FromHex("08 00")},
      {"FactoidComponentFilter flag_1 false", &Reserialize<pc::FactoidComponentFilter>,
       FromHex("08 00"), FromHex("08 00")},
      {"PoiClaimComponentValue flag_1 false", &Reserialize<pc::PoiClaimComponentValue>,
       FromHex("08 00"), FromHex("08 00")},
      {"PoiEventComponentFilter flag_1 false", &Reserialize<pc::PoiEventComponentFilter>,
       FromHex("08 00"), FromHex("08 00")},
      {"OfflineSizeComponentValue size 0", &Reserialize<pc::OfflineSizeComponentValue>,
       FromHex("08 00"), FromHex("08 00")},
      {"RapComponentValue UNKNOWN", &Reserialize<pc::RapComponentValue>, FromHex("08 00"),
       FromHex("08 00")},
      {"AssociatedAppComponentValue empty and repeated strings",
       &Reserialize<pc::AssociatedAppComponentValue>, FromHex("12 00 12 01 61 12 01 61 12 00"),
       FromHex("12 00 12 01 61 12 01 61 12 00")},
      {"RawAttributeComponentFilter empty and repeated strings",
       &Reserialize<pc::RawAttributeComponentFilter>, FromHex("0A 01 61 0A 00 0A 01 61"),
       FromHex("0A 01 61 0A 00 0A 01 61")},
      {"RestaurantMenuTextSection empty strings", &Reserialize<pc::RestaurantMenuTextSection>,
       FromHex("12 00 12 01 62 12 00"), FromHex("12 00 12 01 62 12 00")},
  };
  // Apart from the flag_6 and flag_9 row, the expected bytes equal the input.
  ExpectWireCases(cases);
}

}  // namespace
