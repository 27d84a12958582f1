// Place records and typed results on the wire: result fields kept whatever
// the result type says, closed enumerations, unknown fields inside and
// outside the extension range, list order through merges, and required
// coordinates deep in the tree.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "place_data/place_record.pb.h"
#include "wire_fixture.h"

namespace {

namespace pd = kvz::place_data;
using wire::KeptCase;
using wire::Nested;
using wire::ParseHex;
using wire::Present;
using wire::Reserialize;
using wire::SerializeBytes;
using wire::ToHex;

// The result type does not act as a oneof selector: setting or parsing one result neither clears
// the others nor has to agree with the type. Code that reads a typed result must therefore check
// presence itself.
TEST(PlaceRecordWire, TypedResultKeepsEveryResultWhateverItsType) {
  // Type PLACE, yet a place, a collection, a questionnaire (field 100) and a
  // batch reverse geocode (field 101) are all present.
  const std::string hex = "08 01 12 02 08 05 1A 02 10 01 A2 06 02 08 01 AA 06 02 0A 00";
  // Fields 100 and 101 have two-byte tags: 100 * 8 + 2 = 802 is written as A2 06, and 101 * 8 + 2
  // = 810 as AA 06.
  const auto result = wire::ExpectRoundTrip<pd::TypedResult>(hex);
  EXPECT_EQ(result.result_type(), kvz::search_shared::ATLO_RESULT_TYPE_PLACE);
  EXPECT_EQ(result.place().value_1(), 5u);
  EXPECT_EQ(result.collection().status(), kvz::search::STATUS_FAILED);
  EXPECT_FALSE(result.has_publisher());
  EXPECT_TRUE(result.has_place_questionnaire());
  // The batch result holds just 0A 00, a place of length zero. The tag alone makes the place
  // present.
  EXPECT_TRUE(result.batch_reverse_geocode().has_place());

  // Merging a publisher result in adds it beside the others.
  pd::TypedResult merged = result;
  // The merge overwrites the scalar type, 1 becoming 3, but leaves the sub-messages that the
  // source lacks. The empty publisher result still counts as present and is written as 22 00
  // between fields 3 and 100, by its number.
  merged.MergeFrom(ParseHex<pd::TypedResult>("08 03 22 00"));
  EXPECT_EQ(merged.result_type(), kvz::search_shared::ATLO_RESULT_TYPE_PUBLISHER);
  EXPECT_EQ(ToHex(SerializeBytes(merged)), "08 03 12 02 08 05 1A 02 10 01 22 00 A2 06 02 08 01 AA 06 02 0A 00");
}

TEST(PlaceRecordWire, EnumerationFieldsAcceptExactlyTheirValues) {
  using Place = pd::PlaceData;
  using Typed = pd::TypedResult;
  using Collection = pd::CollectionResult;
  using Publisher = pd::PublisherResult;
  // The status enumerations have gaps, so a simple upper bound would not do as a check: a place
  // status of 60 is accepted while the smaller 3 is not. Where the rejected field is the sole
  // input, as with place status 61 and publisher status 4, the written bytes equal the input and
  // presence alone tells the outcome.
  const KeptCase cases[] = {
      {"result type 5", Present<Typed>(&Typed::has_result_type), &Reserialize<Typed>, "08 05", true, "08 05"},
      {"result type 6", Present<Typed>(&Typed::has_result_type), &Reserialize<Typed>, "08 06 12 00", false,
       "12 00 08 06"},
      {"place status 60", Present<Place>(&Place::has_status), &Reserialize<Place>, "10 3C", true, "10 3C"},
      {"place status 3, in a gap", Present<Place>(&Place::has_status), &Reserialize<Place>, "10 03 18 01", false,
       "18 01 10 03"},
      {"place status 61", Present<Place>(&Place::has_status), &Reserialize<Place>, "10 3D", false, "10 3D"},
      {"place 11: 1", Present<Place>(&Place::has_value_11), &Reserialize<Place>, "58 01", true, "58 01"},
      {"place 11: 2", Present<Place>(&Place::has_value_11), &Reserialize<Place>, "58 02 62 00", false,
       "62 00 58 02"},
      {"place 13: 7", Present<Place>(&Place::has_value_13), &Reserialize<Place>, "68 07", true, "68 07"},
      {"place 13: 8", Present<Place>(&Place::has_value_13), &Reserialize<Place>, "68 08 50 01", false,
       "50 01 68 08"},
      {"collection status 3", Present<Collection>(&Collection::has_status), &Reserialize<Collection>,
       "10 03 1A 00", false, "1A 00 10 03"},
      {"publisher status 50", Present<Publisher>(&Publisher::has_status), &Reserialize<Publisher>, "10 32", true,
       "10 32"},
      {"publisher status 4", Present<Publisher>(&Publisher::has_status), &Reserialize<Publisher>, "10 04", false,
       "10 04"},
  };
  wire::ExpectKept(cases);
  // A rejected type reads as 0 through the getter, so the 6 can be found only among the unknown
  // fields.
  EXPECT_EQ(ParseHex<pd::TypedResult>("08 06").result_type(), 0);
}

TEST(PlaceRecordWire, UnknownFieldsFollowTheKnownOnesInArrivalOrder) {
  struct Case {
    const char* what;
    // Each row names the Reserialize instance of its own message type, which lets one table cover
    // four types.
    wire::Reserializer reserialize;
    const char* input;
    const char* written;
  };
  // In the first row the known fields 13 and 1 arrive last and are written first, sorted as 1 and
  // 13. The unknown ones are not sorted: 14 stays behind 1999 because it arrived later. Sorting
  // them by number, or treating the extension range separately from the rest, would change the
  // expected bytes.
  const Case cases[] = {
      // 200 and 1999 bound the extension range; 14 and 2000 lie outside it.
      {"place record 200, 1999, 14, 2000", &Reserialize<pd::PlaceData>,
       "C0 0C 01 F8 7C 02 70 03 80 7D 04 68 07 08 01", "08 01 68 07 C0 0C 01 F8 7C 02 70 03 80 7D 04"},
      {"typed result 5 and 99", &Reserialize<pd::TypedResult>,
       "28 01 98 06 02 08 01", "08 01 28 01 98 06 02"},
      {"displayed place 5", &Reserialize<pd::DisplayedPlace>,
       "2A 01 78 22 01 61", "22 01 61 2A 01 78"},
      {"batch result 3", &Reserialize<pd::BatchReverseGeocodeResult>,
       "18 09 12 00 0A 00", "0A 00 12 00 18 09"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ToHex(c.reserialize(wire::FromHex(c.input))), c.written);
  }
}

TEST(PlaceRecordWire, EmptyPlaceRecordIsZeroBytesAndReadsZeros) {
  const pd::PlaceData place = ParseHex<pd::PlaceData>("");
  EXPECT_EQ(SerializeBytes(place), "");
  EXPECT_EQ(place.value_1(), 0u);
  // An absent status reads as STATUS_SUCCESS, so the getter alone cannot tell a reported success
  // from a missing status; has_status() can.
  EXPECT_EQ(place.status(), kvz::search::STATUS_SUCCESS);
  EXPECT_EQ(place.value_5(), 0);
  EXPECT_FALSE(place.flag_10());
  EXPECT_EQ(place.value_11(), 0);
  EXPECT_EQ(place.value_13(), 0);
  EXPECT_EQ(place.texts_12_size(), 0);
  EXPECT_FALSE(place.has_place_identifier() || place.has_placecard_configuration());

  // Present fields are written even when they hold their defaults.
  pd::PlaceData zeros;
  zeros.set_value_1(0);
  zeros.set_flag_10(false);
  // An empty string is still an element of the list, so it is written as a tag with length zero,
  // 62 00, and would be counted by texts_12_size().
  zeros.add_texts_12("");
  EXPECT_EQ(ToHex(SerializeBytes(zeros)), "08 00 50 00 62 00");
}

TEST(PlaceRecordWire, ListsKeepTheirOrderAndMergesAppend) {
  // Components of types 1, 2 and 3, then a text, a fourth component after it.
  pd::PlaceData place = ParseHex<pd::PlaceData>("22 02 08 01 22 02 08 02 62 01 61 22 02 08 03");
  // The third component arrived after the text but is written with the other components, since a
  // list is written whole at its field number. The interleaving of different fields is lost, while
  // the order within each list is kept.
  EXPECT_EQ(ToHex(SerializeBytes(place)), "22 02 08 01 22 02 08 02 22 02 08 03 62 01 61");

  // Merging appends to both lists: type 4 goes behind 1, 2, 3, and the text "b" behind "a".
  // Nothing is replaced or matched by type, so merging the same record twice would double its
  // entries.
  place.MergeFrom(ParseHex<pd::PlaceData>("22 02 08 04 62 01 62"));
  std::vector<int> types;
  for (const auto& component : place.components()) types.push_back(component.component_type());
  EXPECT_EQ(types, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(ToHex(SerializeBytes(place)), "22 02 08 01 22 02 08 02 22 02 08 03 22 02 08 04 62 01 61 62 01 62");

  // The list in field 2 is filled before the single place in field 1, yet the single place is
  // written first.
  pd::BatchReverseGeocodeResult batch;
  batch.add_places()->set_value_1(2);
  batch.add_places()->set_value_1(3);
  batch.mutable_place()->set_value_1(1);
  EXPECT_EQ(ToHex(SerializeBytes(batch)), "0A 02 08 01 12 02 08 02 12 02 08 03");
}

// Both halves of a coordinate are required fields, and a message counts as initialized only if all
// messages below it do. One half missing several levels down is therefore enough to fail the
// outermost record.
TEST(PlaceRecordWire, CoordinatesMissingALatitudeOrLongitudeLeaveTheHoldersUninitialized) {
  // Tag 09 is field 1 and tag 11 is field 2, both as eight-byte little-endian doubles, here 1.0
  // and 2.0.
  const std::string latitude = wire::FromHex("09 00 00 00 00 00 00 F0 3F");
  const std::string longitude = wire::FromHex("11 00 00 00 00 00 00 00 40");
  // A place info value (field 2 of a value) holds a coordinate in its field 1.
  auto component_with = [](const std::string& coordinate) {
    // Built from the inside out: the coordinate goes into field 1, the result into field 2 of the
    // value, and that into field 8 of the component.
    return Nested(8, Nested(2, Nested(1, coordinate)));
  };
  // A typed identifier holds an identifier whose field 2 is a coordinate.
  auto identifier_with = [](const std::string& coordinate) { return Nested(1, Nested(2, coordinate)); };

  // The hex strings are named locals because the table rows take c_str() pointers into them, so
  // they have to live as long as the table is in use.
  const std::string place_ok = ToHex(Nested(4, component_with(latitude + longitude)));
  const std::string place_no_lon = ToHex(Nested(4, component_with(latitude)));
  const std::string place_id_no_lat = ToHex(Nested(7, identifier_with(longitude)));
  // The first component is empty and therefore complete. The check has to go on to the second one
  // to find the missing latitude.
  const std::string place_later_bad = ToHex(Nested(4, "") + Nested(4, component_with(longitude)));
  const wire::InitCase places[] = {
      {"empty", "", true},
      {"component coordinate complete", place_ok.c_str(), true},
      {"component coordinate without longitude", place_no_lon.c_str(), false},
      {"identifier coordinate without latitude", place_id_no_lat.c_str(), false},
      {"second component incomplete", place_later_bad.c_str(), false},
  };
  wire::ExpectCheckedParses<pd::PlaceData>(places);

  // The three failing paths reach the coordinate through different results: a collection's
  // component list (field 3), a publisher's identifier (field 1), and a place inside the batch
  // list (field 2 of field 101).
  const std::string typed_collection = ToHex(Nested(3, Nested(3, component_with(latitude))));
  const std::string typed_publisher_id = ToHex(Nested(4, Nested(1, identifier_with(latitude))));
  const std::string typed_batch_list = ToHex(Nested(101, Nested(2, Nested(4, component_with(longitude)))));
  // The same kind of nesting with both halves present has to pass, which shows that the failures
  // come from the missing half and not from the depth.
  const std::string typed_complete = ToHex(Nested(2, Nested(4, component_with(latitude + longitude))));
  const wire::InitCase typed[] = {
      {"collection component", typed_collection.c_str(), false},
      {"publisher identifier", typed_publisher_id.c_str(), false},
      {"batch list place", typed_batch_list.c_str(), false},
      {"complete place", typed_complete.c_str(), true},
  };
  wire::ExpectCheckedParses<pd::TypedResult>(typed);

  // Here the coordinate sits directly in field 2 of the displayed place, with no component or
  // identifier in between.
  const std::string displayed_no_lat = ToHex(Nested(2, longitude));
  const std::string displayed_ok = ToHex(Nested(2, latitude + longitude) + Nested(3, ""));
  const wire::InitCase displayed[] = {
      {"coordinate without latitude", displayed_no_lat.c_str(), false},
      {"complete coordinate", displayed_ok.c_str(), true},
  };
  wire::ExpectCheckedParses<pd::DisplayedPlace>(displayed);
}

}  // namespace
