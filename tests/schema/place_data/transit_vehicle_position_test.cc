// Transit vehicle position entries on the wire: closed enumerations in single
// and repeated fields, packed input to unpacked lists, the two-byte tag of
// field 16, floats bit for bit, and a whole entry tree with unknown fields at
// every level.
#include <gtest/gtest.h>

#include <google/protobuf/message_lite.h>

#include <memory>
#include <string>
#include <vector>

#include "place_data/transit_vehicle_position.pb.h"
#include "wire_fixture.h"

namespace {

namespace pd = kvz::place_data;
using wire::KeptCase;
using wire::ParseHex;
using wire::Present;
using wire::Reserialize;
using wire::SerializeBytes;
using wire::ToHex;

// Copies the repeated field into a vector of plain integers, in list order, so that a test can
// compare it with a literal list in one step.
std::vector<int> Values4(const pd::TransitVehiclePositionDetails& details) {
  return {details.values_4().begin(), details.values_4().end()};
}

// Field 4 can arrive under two tags: 20 for a single value and 22 for a packed run. The values 0
// to 4 seen here are kept, while 5, 7 and -1 are not, and a rejected value must not take its valid
// neighbours with it.
TEST(TransitVehiclePositionWire, RepeatedEnumerationKeepsValidValuesAndMovesTheRestBehind) {
  struct Case {
    const char* what;
    const char* input;
    std::vector<int> values;
    const char* written;
  };
  // In the third row the packed run is 13 bytes long: 05, 00, the ten bytes of -1, and 03. The
  // list keeps 0 and 3. The rejected 5 and -1 leave the run and are stored as separate fields,
  // each with its own tag 20, so they can be written behind the list without the packed length.
  const Case cases[] = {
      {"unpacked, 7 in the middle", "20 01 20 07 20 03 0A 01 61", {1, 3}, "0A 01 61 20 01 20 03 20 07"},
      {"packed", "22 03 01 04 02", {1, 4, 2}, "20 01 20 04 20 02"},
      {"packed with 5 and -1", "22 0D 05 00 FF FF FF FF FF FF FF FF FF 01 03", {0, 3},
       "20 00 20 03 20 05 20 FF FF FF FF FF FF FF FF FF 01"},
      {"packed then unpacked append", "22 02 02 02 20 04", {2, 2, 4}, "20 02 20 02 20 04"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto details = ParseHex<pd::TransitVehiclePositionDetails>(c.input);
    EXPECT_EQ(Values4(details), c.values);
    EXPECT_EQ(ToHex(SerializeBytes(details)), c.written);
  }
}

TEST(TransitVehiclePositionWire, IdListAcceptsPackedInputAndWritesOneTagPerElement) {
  // The packed run takes 12 bytes: one for 1, ten for the largest 64-bit number and one for 0.
  const auto packed =
      ParseHex<pd::TransitVehiclePositionIdList>("0A 0C 01 FF FF FF FF FF FF FF FF FF 01 00");
  // An ASSERT, because the next line reads element 1 and must not run on a shorter list.
  ASSERT_EQ(packed.values_1_size(), 3);
  EXPECT_EQ(packed.values_1(1), 18446744073709551615u);
  EXPECT_EQ(ToHex(SerializeBytes(packed)), "08 01 08 FF FF FF FF FF FF FF FF FF 01 08 00");
  // The unpacked form is valid input too and comes back unchanged, so what this message writes can
  // be read again by the same parser.
  wire::ExpectRoundTrip<pd::TransitVehiclePositionIdList>("08 01 08 FF FF FF FF FF FF FF FF FF 01 08 00");
}

TEST(TransitVehiclePositionWire, SingleEnumerationFieldsAcceptExactlyTheirRanges) {
  using Details = pd::TransitVehiclePositionDetails;
  using Info = pd::TransitVehiclePositionInfo;
  using Entry = pd::TransitVehiclePositionEntry;
  // A tag is the field number times 8 plus the wire type. Field 15 gives 15 * 8 + 2 = 122, which
  // still fits in one byte (7A), while field 16 gives 128 and is split into 80 01. In the rejected
  // row both tag bytes have to move behind field 15 together with the value 02.
  const KeptCase cases[] = {
      {"details 12: 4", Present<Details>(&Details::has_value_12), &Reserialize<Details>, "60 04", true, "60 04"},
      {"details 12: 5", Present<Details>(&Details::has_value_12), &Reserialize<Details>, "60 05 10 01", false,
       "10 01 60 05"},
      // Field 16's tag takes two bytes.
      {"details 16: 1", Present<Details>(&Details::has_value_16), &Reserialize<Details>, "80 01 01", true,
       "80 01 01"},
      {"details 16: 2", Present<Details>(&Details::has_value_16), &Reserialize<Details>, "80 01 02 7A 01 61",
       false, "7A 01 61 80 01 02"},
      {"info 8: 1", Present<Info>(&Info::has_value_8), &Reserialize<Info>, "40 01", true, "40 01"},
      {"info 8: 2", Present<Info>(&Info::has_value_8), &Reserialize<Info>, "40 02 10 01", false, "10 01 40 02"},
      {"entry 2: 2", Present<Entry>(&Entry::has_value_2), &Reserialize<Entry>, "10 02", true, "10 02"},
      {"entry 2: 3", Present<Entry>(&Entry::has_value_2), &Reserialize<Entry>, "10 03 1A 00", false,
       "1A 00 10 03"},
  };
  wire::ExpectKept(cases);

  // The setter has to give the same three bytes as the accepted row above: two of tag, then the
  // constant's number 1.
  Details details;
  details.set_value_16(Details::VALUE_16_KIND_1);
  EXPECT_EQ(ToHex(SerializeBytes(details)), "80 01 01");
}

TEST(TransitVehiclePositionWire, FloatsTravelBitForBit) {
  // Quiet and signalling NaN with payloads, both infinities, negative zero and
  // the smallest subnormal.
  const char* const floats[] = {"00 00 C0 7F", "01 00 A0 7F", "FF FF FF FF", "00 00 80 7F",
                                "00 00 80 FF", "00 00 00 80", "01 00 00 00"};
  // The comparison is made on hex text because float comparison would not do: a NaN is unequal
  // even to itself, and negative zero equals positive zero.
  for (const char* bits : floats) {
    SCOPED_TRACE(bits);
    // Tag 25 is field 4 as a four-byte little-endian value.
    const std::string hex = std::string("25 ") + bits;
    wire::ExpectRoundTrip<pd::TransitVehiclePositionTextItem>(hex);
    pd::TransitVehiclePositionTextItem copy;
    // The round trip above may never handle the value as a float in the test's own code; this copy
    // passes it through the getter and the setter. A conversion on the way could turn a signalling
    // NaN into a quiet one, so that 01 00 A0 7F would come out as 01 00 E0 7F.
    copy.set_value_4(ParseHex<pd::TransitVehiclePositionTextItem>(hex).value_4());
    EXPECT_EQ(ToHex(SerializeBytes(copy)), hex);
  }
}

TEST(TransitVehiclePositionWire, EntryNumbersAndPresentEmptyRecords) {
  const auto entry = wire::ExpectRoundTrip<pd::TransitVehiclePositionEntry>("08 FF FF FF FF FF FF FF FF FF 01");
  EXPECT_EQ(entry.value_1(), 18446744073709551615u);

  pd::TransitVehiclePositionEntry with_info;
  // Asking for the mutable record is enough to make it present, even though nothing is set in it.
  // It is then written as 1A 00, and the parse below sees it as present again.
  with_info.mutable_info();
  EXPECT_EQ(ToHex(SerializeBytes(with_info)), "1A 00");
  EXPECT_TRUE(ParseHex<pd::TransitVehiclePositionEntry>("1A 00").has_info());
  EXPECT_FALSE(ParseHex<pd::TransitVehiclePositionEntry>("1A 00").has_details());
}

TEST(TransitVehiclePositionWire, EmptyMessagesAreZeroBytes) {
  // The types share only their base class here, so one loop can treat them alike. The default
  // instances serve as prototypes and are not modified.
  const google::protobuf::MessageLite* const prototypes[] = {
      &pd::TransitVehiclePositionTextItem::default_instance(), &pd::TransitVehiclePositionInfoPart::default_instance(),
      &pd::TransitVehiclePositionIdList::default_instance(),   &pd::TransitVehiclePositionInfo::default_instance(),
      &pd::TransitVehiclePositionDetails::default_instance(),  &pd::TransitVehiclePositionEntry::default_instance(),
  };
  for (const auto* prototype : prototypes) {
    // New() returns a heap message that the caller owns, hence the unique_ptr.
    std::unique_ptr<google::protobuf::MessageLite> fresh(prototype->New());
    EXPECT_EQ(SerializeBytes(*fresh), "") << prototype->GetTypeName();
    EXPECT_TRUE(fresh->ParsePartialFromString(""));
    // An empty message counts as initialized, so none of these types has a required field at its
    // top level.
    EXPECT_TRUE(fresh->IsInitialized());
  }
}

// An entry with every record and every field, and an unknown field 99 at each
// level after the known fields.
std::string FullEntry() {
  using wire::Nested;
  using wire::VarintField;
  // The tag is left without its value; each level appends a different number from 1 to 6, so a
  // lost or misplaced unknown field can be traced to its level. The pieces below are put together
  // in ascending field order with the unknown field last, because that is the order of writing and
  // other orders would not come back byte for byte.
  const std::string unknown = "\x98\x06";  // tag of field 99, varint
  const std::string text_item = Nested(1, "e") + Nested(2, "") + Nested(3, "i") + wire::FromHex("25 01 00 A0 7F") +
                                unknown + "\x01";
  // Fields 1 and 7 are lists and end with an empty element here. Such elements carry no content
  // but still have to be counted and written.
  const std::string info_part = Nested(1, "d") + Nested(1, "") + VarintField(2, 7) + VarintField(3, 8) +
                                VarintField(4, 1) + VarintField(5, 0) + VarintField(6, 1) + Nested(7, text_item) +
                                Nested(7, "") + unknown + "\x02";
  const std::string id_list = VarintField(1, 5) + VarintField(1, 6) + unknown + "\x03";
  // The same localized string is used in field 6 of the info and in field 8 of the details.
  const std::string localized = Nested(3, "txt");
  const std::string info = Nested(1, "a") + VarintField(2, 1) + Nested(3, "b") + Nested(4, "") + Nested(5, "") +
                           Nested(6, localized) + Nested(6, "") + Nested(7, "c") + VarintField(8, 1) +
                           Nested(9, info_part) + Nested(10, id_list) + VarintField(11, 1) + Nested(12, "f") +
                           unknown + "\x04";
  // Several fields are set to 0 on purpose. A writer that skipped default values would drop them
  // and shorten the record. Field 4 is given one tag per value, since the packed form would be
  // rewritten.
  const std::string details = Nested(1, "g") + VarintField(2, 1) + VarintField(3, 0) + VarintField(4, 4) +
                              VarintField(4, 0) + Nested(5, "") + VarintField(6, 1) + VarintField(7, 0) +
                              Nested(8, localized) + VarintField(9, 9) + VarintField(10, 1) + VarintField(11, 0) +
                              VarintField(12, 2) + VarintField(13, 1) + VarintField(14, 0) + Nested(15, "h") +
                              VarintField(16, 1) + unknown + "\x05";
  return VarintField(1, 42) + VarintField(2, 1) + Nested(3, info) + Nested(4, details) + unknown + "\x06";
}

TEST(TransitVehiclePositionWire, WholeEntryTreeRoundTrips) {
  const std::string bytes = FullEntry();
  const auto entry = wire::ExpectRoundTrip<pd::TransitVehiclePositionEntry>(ToHex(bytes));
  const auto& info = entry.info();
  EXPECT_EQ(info.localized_strings_size(), 2);
  EXPECT_EQ(info.localized_strings(0).text(), "txt");
  // The size is asserted first because the lines below index into the list.
  ASSERT_EQ(info.info_part().text_items_size(), 2);
  EXPECT_EQ(info.info_part().text_items(0).text_3(), "i");
  // The unknown field stays with the text item it arrived in, marked by its number 1, and is not
  // gathered at the top of the tree.
  EXPECT_EQ(ToHex(info.info_part().text_items(0).unknown_fields()), "98 06 01");
  EXPECT_EQ(info.info_part().texts_1_size(), 2);
  EXPECT_EQ(info.id_list().values_1_size(), 2);
  EXPECT_EQ(info.text_12(), "f");
  EXPECT_EQ(entry.details().value_12(), pd::TransitVehiclePositionDetails::FEATURE_KIND_2);
  EXPECT_EQ(Values4(entry.details()), (std::vector<int>{4, 0}));
  // The flag was written as 0, so this checks presence and not the value.
  EXPECT_TRUE(entry.details().has_flag_14());
  // The entry reports just its own unknown field, number 6; those of the nested records are not
  // included.
  EXPECT_EQ(ToHex(entry.unknown_fields()), "98 06 06");
}

}  // namespace
