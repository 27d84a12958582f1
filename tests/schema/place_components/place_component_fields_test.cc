// Enumeration and number fields of the place component and transit records on
// the wire: closed enumerations keep an unlisted number among the unknown
// fields (whole, under its own field number), repeated numbers are written one
// tag per element and read from packed or unpacked input, non-zero defaults
// are read while a field is absent and come back after Clear, and each field
// reads its number with the width and sign its type gives it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "place_components/address_components.pb.h"
#include "place_components/attribution_categories.pb.h"
#include "place_components/component_records.pb.h"
#include "place_components/entity.pb.h"
#include "place_components/photo.pb.h"
#include "place_components/place_info.pb.h"
#include "place_components/prices_hours.pb.h"
#include "place_components/ratings_reviews.pb.h"
#include "place_components/transit_enums.pb.h"
#include "place_components/transit_incidents.pb.h"
#include "place_components/transit_info.pb.h"
#include "place_components/transit_nearby.pb.h"
#include "place_components/transit_payment.pb.h"
#include "place_components/transit_records.pb.h"
#include "place_components/transit_schedule.pb.h"
#include "place_components/transit_trip.pb.h"
#include "wire_fixture.h"

namespace {

namespace pc = kvz::place_components;
using wire::FromHex;
using wire::ParseHex;
using wire::Rewrite;
using wire::SerializeBytes;
using wire::ToHex;
using wire::kMinusOne;

// Joins hex pieces with single spaces and adds none before the first piece, so Cat({"08",
// kMinusOne}) gives the tag 08 followed by the ten bytes of -1. The spacing matters:
// NonZeroDefaultsHaveSeparatePresence compares a result directly with ToHex output, where a
// doubled or missing space would count as a difference.
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

// Parses one enumeration field: an accepted number is stored and nothing is
// unknown; a rejected one is all unknown. Either way the bytes come back.
template <typename Message>
void CheckEnumField(std::string_view hex, bool accepted) {
  // The round trip and the unknown-field check below prove acceptance only together. If the bytes
  // come back and nothing is unknown, the number must sit in the declared field; if the bytes come
  // back but all of them are unknown, the enumeration refused it.
  const Message m = wire::ExpectRoundTrip<Message>(hex);
  // Passing hex through FromHex and ToHex puts the expected text into the same spelling as the
  // actual text. Only the unknown fields of the outer message are looked at; those of a held
  // message stay inside that message.
  EXPECT_EQ(ToHex(m.unknown_fields()), accepted ? "" : ToHex(FromHex(hex)));
}

// One row of the enumeration table. The check is a plain function pointer to an instantiation of
// CheckEnumField, which lets rows for different message types share one array.
struct EnumFieldCase {
  const char* field;
  void (*check)(std::string_view, bool);
  // An owning string, because some rows are built by Cat, whose temporary result would be gone by
  // the time the loop reads a view of it.
  std::string hex;  // tag, then the varint value
  bool accepted;
};

// Most rows come in pairs around an edge of the accepted set: the last number that is kept and the
// next one that is not. Others probe gaps inside a set, such as place_type 3 or artwork_use 2 and
// 8, where a simple range check would wrongly accept the number.
TEST(PlaceComponentFields, ClosedEnumerationFieldsAcceptExactlyTheirSet) {
  // The tag is the field number times 8 plus the wire type, which is 0 for a varint. "08 41" is
  // field 1 holding 65, and "08 42" is 66, one past the end. From field 16 on the tag takes two
  // bytes: 88 01 is 8 + 128 = 136, so field 17. A negative number fills ten bytes, so FE, eight FF
  // and 01 is -2, which structure_type rejects although it takes -1.
  const EnumFieldCase kCases[] = {
      {"EntityComponentValue.place_type", CheckEnumField<pc::EntityComponentValue>, "08 10", true},
      {"EntityComponentValue.place_type", CheckEnumField<pc::EntityComponentValue>, "08 41", true},
      {"EntityComponentValue.place_type", CheckEnumField<pc::EntityComponentValue>, "08 03", false},
      {"EntityComponentValue.place_type", CheckEnumField<pc::EntityComponentValue>, "08 42", false},
      {"EntityComponentValue.display_style", CheckEnumField<pc::EntityComponentValue>, "88 01 02",
       true},
      {"EntityComponentValue.display_style", CheckEnumField<pc::EntityComponentValue>, "88 01 03",
       false},
      {"EntityComponentValue.search_section", CheckEnumField<pc::EntityComponentValue>, "90 01 03",
       false},
      {"EntityComponentValue.result_kind", CheckEnumField<pc::EntityComponentValue>, "98 01 05",
       true},
      {"EntityComponentValue.result_kind", CheckEnumField<pc::EntityComponentValue>, "98 01 06",
       false},
      {"EntityComponentValue.kind_37", CheckEnumField<pc::EntityComponentValue>, "A8 02 04", true},
      {"EntityComponentValue.kind_37", CheckEnumField<pc::EntityComponentValue>, "A8 02 05", false},
      {"PhotoVariant.url_type", CheckEnumField<pc::PhotoVariant>, "20 01", true},
      {"PhotoVariant.url_type", CheckEnumField<pc::PhotoVariant>, "20 02", false},
      {"PhotoVariant.url_type", CheckEnumField<pc::PhotoVariant>, Cat({"20", kMinusOne}), false},
      {"RatingComponentValue.rating_type", CheckEnumField<pc::RatingComponentValue>, "08 05", true},
      {"RatingComponentValue.rating_type", CheckEnumField<pc::RatingComponentValue>, "08 06",
       false},
      {"RatingComponentValue.rating_type", CheckEnumField<pc::RatingComponentValue>,
       Cat({"08", kMinusOne}), false},
      // The rating inside a review is held whole, unknown field and all.
      {"ReviewComponentValue.rating.rating_type", CheckEnumField<pc::ReviewComponentValue>,
       "32 02 08 05", true},
      {"PlaceInfoComponentValue.kind_6", CheckEnumField<pc::PlaceInfoComponentValue>, "30 05",
       true},
      {"PlaceInfoComponentValue.kind_6", CheckEnumField<pc::PlaceInfoComponentValue>, "30 06",
       false},
      {"AddressComponentValue.geocode_accuracy", CheckEnumField<pc::AddressComponentValue>, "20 05",
       true},
      {"AddressComponentValue.geocode_accuracy", CheckEnumField<pc::AddressComponentValue>, "20 06",
       false},
      // Transit artwork accepts fewer types than the directions artwork does.
      {"TransitArtwork.artwork_type", CheckEnumField<pc::TransitArtwork>, "08 02", true},
      {"TransitArtwork.artwork_type", CheckEnumField<pc::TransitArtwork>, "08 03", false},
      {"TransitArtwork.artwork_type", CheckEnumField<pc::TransitArtwork>, "08 04", false},
      {"TransitArtwork.artwork_use", CheckEnumField<pc::TransitArtwork>, "10 02", false},
      {"TransitArtwork.artwork_use", CheckEnumField<pc::TransitArtwork>, "10 08", false},
      {"TransitArtwork.artwork_use", CheckEnumField<pc::TransitArtwork>, "10 09", true},
      {"TransitArtwork.artwork_use", CheckEnumField<pc::TransitArtwork>, "10 0C", true},
      {"TransitArtwork.artwork_use", CheckEnumField<pc::TransitArtwork>, "10 0D", false},
      {"TransitArtwork.artwork_badge", CheckEnumField<pc::TransitArtwork>, "68 02", false},
      {"TransitStation.structure_type", CheckEnumField<pc::TransitStation>, Cat({"40", kMinusOne}),
       true},
      {"TransitStation.structure_type", CheckEnumField<pc::TransitStation>, "40 04", true},
      {"TransitStation.structure_type", CheckEnumField<pc::TransitStation>, "40 05", false},
      {"TransitStation.structure_type", CheckEnumField<pc::TransitStation>,
       "40 FE FF FF FF FF FF FF FF FF 01", false},
      {"TransitLine.kind_10", CheckEnumField<pc::TransitLine>, "50 02", true},
      {"TransitLine.kind_10", CheckEnumField<pc::TransitLine>, "50 03", false},
      {"TransitLine.kind_18", CheckEnumField<pc::TransitLine>, "90 01 04", true},
      {"TransitLine.kind_18", CheckEnumField<pc::TransitLine>, "90 01 05", false},
      {"TransitLine.kind_29", CheckEnumField<pc::TransitLine>, "E8 01 03", false},
      {"TransitPointKindRecord.kind_2", CheckEnumField<pc::TransitPointKindRecord>, "10 03", false},
      {"TransitPointKindRecord.kind_3", CheckEnumField<pc::TransitPointKindRecord>, "18 02", true},
      {"TransitPointKindRecord.kind_3", CheckEnumField<pc::TransitPointKindRecord>, "18 03", false},
      {"TransitLabel.label_type", CheckEnumField<pc::TransitLabel>, "08 04", true},
      {"TransitLabel.label_type", CheckEnumField<pc::TransitLabel>, "08 05", false},
      {"TransitDeparture.departure_status", CheckEnumField<pc::TransitDeparture>, "50 03", true},
      {"TransitDeparture.departure_status", CheckEnumField<pc::TransitDeparture>, "50 04", false},
      {"TransitIncident.incident_icon", CheckEnumField<pc::TransitIncident>, "28 01", true},
      {"TransitIncident.incident_icon", CheckEnumField<pc::TransitIncident>, "28 02", false},
      {"TransitPaymentMethodSuggestion.purpose", CheckEnumField<pc::TransitPaymentMethodSuggestion>,
       "18 03", false},
      {"TransitPaymentMethodSuggestion.suggestion_type",
       CheckEnumField<pc::TransitPaymentMethodSuggestion>, "20 04", true},
      {"TransitPaymentMethodSuggestion.suggestion_type",
       CheckEnumField<pc::TransitPaymentMethodSuggestion>, "20 05", false},
      {"TransitPaymentMethod.payment_method_type", CheckEnumField<pc::TransitPaymentMethod>,
       "18 05", false},
      {"TransitPaymentMethod.kind_4", CheckEnumField<pc::TransitPaymentMethod>, "20 03", true},
      {"TransitPaymentMethod.kind_4", CheckEnumField<pc::TransitPaymentMethod>, "20 04", false},
      {"TransitNearbyScheduleRow.time_style", CheckEnumField<pc::TransitNearbyScheduleRow>, "50 04",
       true},
      {"TransitNearbyScheduleRow.time_style", CheckEnumField<pc::TransitNearbyScheduleRow>, "50 05",
       false},
  };
  for (const EnumFieldCase& c : kCases) {
    // The expectations sit in a shared template, so a failure's own line number does not tell
    // which row was running. The hex is part of the trace because several rows have the same field
    // name.
    SCOPED_TRACE(std::string(c.field) + " " + c.hex);
    c.check(c.hex, c.accepted);
  }
}

// A rejected number leaves the field as if it had not been sent: it reads its
// default, which for these fields is not zero.
TEST(PlaceComponentFields, RejectedNumberLeavesTheNonZeroDefault) {
  // Field 17 holding 3, one above the highest display style accepted in the table above.
  const auto entity = ParseHex<pc::EntityComponentValue>("88 01 03");
  // Presence is checked beside the value, since the getter returns the same thing for an absent
  // field and for one explicitly set to its default.
  EXPECT_FALSE(entity.has_display_style());
  EXPECT_EQ(entity.display_style(), pc::PLACE_DISPLAY_STYLE_FULL);

  // Field 8 holding 5, just past the accepted 4.
  const auto station = ParseHex<pc::TransitStation>("40 05");
  EXPECT_FALSE(station.has_structure_type());
  EXPECT_EQ(station.structure_type(), pc::TransitStructureTypeScope::TRANSIT_STRUCTURE_TYPE_UNKOWN);

  // Field 10 holding 4, just past the accepted 3.
  const auto departure = ParseHex<pc::TransitDeparture>("50 04");
  EXPECT_FALSE(departure.has_departure_status());
  EXPECT_EQ(departure.departure_status(), pc::TransitDepartureStatusScope::UNKNOWN);
}

// One row for a repeated enumeration. It needs separate input and output bytes, because a packed
// run is not written back as it came and rejected elements move to the end.
struct RepeatedEnumCase {
  const char* what;
  // A std::function rather than a function pointer, because Repeated returns a lambda that
  // captures its getter.
  std::function<std::vector<int>(const std::string&, std::string*)> parse;  // -> kept, written
  const char* input;
  // The accepted numbers in arrival order, whether they came packed or one by one.
  std::vector<int> kept;
  const char* written;  // known elements one tag each, then the rejected ones
};

// Builds the parse step for one repeated field. Message is named by the caller and Get is deduced
// from the lambda that picks the field. The returned function parses once, then reports both the
// re-serialized bytes and the numbers the field kept, so the two results describe the same
// message.
template <typename Message, typename Get>
std::function<std::vector<int>(const std::string&, std::string*)> Repeated(Get get) {
  // The getter is captured by value because the returned function outlives this call. The written
  // pointer is dereferenced without a check, so callers must pass a real string.
  return [get](const std::string& hex, std::string* written) {
    const Message m = ParseHex<Message>(hex);
    *written = ToHex(SerializeBytes(m));
    std::vector<int> out;
    // The getters return by value, and the range-for keeps that result alive until the loop ends.
    // Each element becomes a plain int, so enumerations of different types can be compared with
    // one kind of vector.
    for (int v : get(m)) out.push_back(v);
    return out;
  };
}

// In the first row B2 01 is 178, field 22 with wire type 2, and a run of three bytes holds 3, 24
// and 5. The field keeps 3 and 5, while 24 (hex 18) goes to the unknown fields as a record of its
// own with the unpacked tag B0 01. Unknown fields are written after the declared ones, so 24 ends
// up last although it arrived in the middle.
TEST(PlaceComponentFields, RepeatedEnumerationsDropRejectedElementsIntoUnknownFields) {
  const auto categories = Repeated<pc::EntityComponentValue>(
      [](const pc::EntityComponentValue& m) { return m.spatial_place_lookup_categories(); });
  const auto weekdays = Repeated<pc::HoursComponentValue>(
      [](const pc::HoursComponentValue& m) { return m.weekdays(); });
  // In the row with 8 and -1, the length 0D counts 13 bytes: one each for 1, 8 and 2, and ten for
  // -1. Both rejected numbers keep their order relative to each other when they are written after
  // 1 and 2.
  const RepeatedEnumCase kCases[] = {
      {"spatial categories, one packed run",
       categories,
       "B2 01 03 03 18 05",
       {3, 5},
       "B0 01 03 B0 01 05 B0 01 18"},
      {"spatial categories, 23 is a place category", categories, "B0 01 17", {23}, "B0 01 17"},
      {"weekdays, packed", weekdays, "0A 03 01 02 03", {1, 2, 3}, "08 01 08 02 08 03"},
      {"weekdays, packed then unpacked",
       weekdays,
       "08 07 0A 02 00 01 08 04",
       {7, 0, 1, 4},
       "08 07 08 00 08 01 08 04"},
      {"weekdays, 8 and -1 inside a packed run",
       weekdays,
       "0A 0D 01 08 FF FF FF FF FF FF FF FF FF 01 02",
       {1, 2},
       "08 01 08 02 08 08 08 FF FF FF FF FF FF FF FF FF 01"},
      {"weekdays, unpacked 8 before a good one", weekdays, "08 08 08 03", {3}, "08 03 08 08"},
  };
  for (const RepeatedEnumCase& c : kCases) {
    std::string written;
    // This call also fills the written string, so it has to run before the comparison below.
    EXPECT_EQ(c.parse(ToHex(FromHex(c.input)), &written), c.kept) << c.what;
    EXPECT_EQ(written, c.written) << c.what;
  }
}

// One row for a repeated number field. Rewrite captures nothing, so a function pointer is enough
// here, and comparing the output bytes covers both the values and their order.
struct RepeatedNumberCase {
  const char* what;
  std::string (*rewrite)(std::string_view);
  const char* input;
  const char* written;
};

// The packed and unpacked tags of a field differ only in the wire type, 2 against 0. C2 02 is 322,
// field 40 with wire type 2, and its three elements come out under C0 02, which is 320, field 40
// with wire type 0. No number is rejected here, so the output holds the elements in arrival order.
TEST(PlaceComponentFields, RepeatedNumbersAreReadPackedOrNotAndWrittenOneTagEach) {
  // A packed length counts bytes, not elements: in the 64-bit row 0B is 11, one byte for 1 and ten
  // for -1, giving two elements.
  const RepeatedNumberCase kCases[] = {
      {"EntityComponentValue.numbers_40", Rewrite<pc::EntityComponentValue>, "C2 02 03 01 02 03",
       "C0 02 01 C0 02 02 C0 02 03"},
      {"TransitNumberListRecord.numbers_2", Rewrite<pc::TransitNumberListRecord>, "12 03 01 02 03",
       "10 01 10 02 10 03"},
      {"TransitEntityIdList.numbers_1 (64-bit)", Rewrite<pc::TransitEntityIdList>,
       "0A 0B 01 FF FF FF FF FF FF FF FF FF 01", "08 01 08 FF FF FF FF FF FF FF FF FF 01"},
      {"TransitPaymentMethodSuggestion.numbers_1", Rewrite<pc::TransitPaymentMethodSuggestion>,
       "0A 02 05 06", "08 05 08 06"},
      {"TransitTripGeometryComponentValue.numbers_2",
       Rewrite<pc::TransitTripGeometryComponentValue>, "12 03 01 02 03", "10 01 10 02 10 03"},
      {"TransitNearbyScheduleGroup.numbers_2", Rewrite<pc::TransitNearbyScheduleGroup>,
       "12 02 07 08", "10 07 10 08"},
      {"TransitNearbyScheduleRow.numbers_6 to 8", Rewrite<pc::TransitNearbyScheduleRow>,
       "32 01 01 3A 01 02 42 01 03", "30 01 38 02 40 03"},
      // Packed and unpacked records of one field append in wire order.
      {"TransitNearbyScheduleRow.numbers_6 mixed", Rewrite<pc::TransitNearbyScheduleRow>,
       "30 09 32 02 01 02 30 03", "30 09 30 01 30 02 30 03"},
      {"TransitScheduleGroup.numbers_1", Rewrite<pc::TransitScheduleGroup>, "0A 02 01 02",
       "08 01 08 02"},
      {"TransitDepartureSequence.numbers_14", Rewrite<pc::TransitDepartureSequence>, "72 02 01 02",
       "70 01 70 02"},
  };
  for (const RepeatedNumberCase& c : kCases) {
    EXPECT_EQ(c.rewrite(c.input), c.written) << c.what;
  }
}

// The three fields with a non-zero default: the default is read while the
// field is absent (on a fresh message, after Clear and in a copy), and a set
// field is written even when it holds zero or the default itself.
TEST(PlaceComponentFields, NonZeroDefaultsHaveSeparatePresence) {
  pc::EntityComponentValue entity;
  EXPECT_EQ(entity.display_style(), pc::PLACE_DISPLAY_STYLE_FULL);
  // Reading the default above did not set the field, so there is still nothing to write.
  EXPECT_EQ(ToHex(SerializeBytes(entity)), "");
  // This enumerator is zero, as the bytes below show. It is written because the field was set,
  // whatever number it holds.
  entity.set_display_style(pc::PLACE_DISPLAY_STYLE_UNKNOWN);
  EXPECT_EQ(ToHex(SerializeBytes(entity)), "88 01 00");
  entity.Clear();
  EXPECT_FALSE(entity.has_display_style());
  // Clear must put the declared default back; resetting the storage to zero would make this read
  // the unknown style.
  EXPECT_EQ(entity.display_style(), pc::PLACE_DISPLAY_STYLE_FULL);

  // Tag 19 is field 3 with wire type 1, eight little-endian bytes. They form 4004000000000000, the
  // double 2.5, which differs from the default so that the clearing below has a visible effect.
  pc::RatingComponentValue rating =
      ParseHex<pc::RatingComponentValue>("19 00 00 00 00 00 00 04 40");
  EXPECT_EQ(rating.value_3(), 2.5);
  // Clearing the single field takes a different path from Clear on the whole message, so both are
  // checked for bringing back 5.0.
  rating.clear_value_3();
  EXPECT_EQ(rating.value_3(), 5.0);
  EXPECT_EQ(ToHex(SerializeBytes(rating)), "");
  // Set to the very value of the default. The field now counts as present and its eight bytes are
  // written, where the cleared message above wrote none.
  rating.set_value_3(5.0);
  EXPECT_EQ(ToHex(SerializeBytes(rating)), "19 00 00 00 00 00 00 14 40");
  rating.Clear();
  EXPECT_FALSE(rating.has_value_3());
  EXPECT_EQ(rating.value_3(), 5.0);
  // A rating held by a review reads the default too when the wire omits it.
  const auto review = ParseHex<pc::ReviewComponentValue>("32 02 08 01");
  EXPECT_EQ(review.rating().value_3(), 5.0);
  EXPECT_FALSE(review.rating().has_value_3());

  pc::TransitStation station;
  EXPECT_EQ(station.structure_type(), -1);
  // The copy is made from a station with nothing set, so it must carry over the default of -1 and
  // not start from zero.
  EXPECT_EQ(pc::TransitStation(station).structure_type(), -1);
  station.set_structure_type(pc::TransitStructureTypeScope::TRANSIT_STRUCTURE_TYPE_UNKOWN);
  // A negative enumeration number is sign-extended to 64 bits before it is written as a varint,
  // which is why -1 takes ten bytes after the tag.
  EXPECT_EQ(ToHex(SerializeBytes(station)), Cat({"40", kMinusOne}));
  // Zero is a real choice for this field, distinct from its default of -1, so it has to reach the
  // wire as 40 00.
  station.set_structure_type(pc::TransitStructureTypeScope::TRANSIT_STRUCTURE_TYPE_NONE);
  EXPECT_EQ(ToHex(SerializeBytes(station)), "40 00");
  station.Clear();
  EXPECT_FALSE(station.has_structure_type());
  EXPECT_EQ(station.structure_type(), -1);
  EXPECT_EQ(ToHex(SerializeBytes(station)), "");
}

// Each case parses, checks what the field reads, and writes the same bytes
// back. A field declared with the wrong integer or float type fails here:
// the bytes may survive, the value read does not.
struct ScalarCase {
  // Names the row in the failure trace, with the property under test where the bytes alone would
  // not show it.
  const char* what;
  std::function<void(const std::string&)> check;
  std::string hex;
};

// Wraps an expectation about one message type into a function that takes only hex, so the table
// can mix types. Message has to be spelled out by the caller, because the generic lambdas passed
// in do not name it.
template <typename Message>
std::function<void(const std::string&)> Reads(std::function<void(const Message&)> expect) {
  // The round trip runs first and hands its parsed message to the expectation, so each row checks
  // the bytes as well as the value. The expectation is captured by value and stays valid after
  // Reads returns.
  return [expect](const std::string& hex) { expect(wire::ExpectRoundTrip<Message>(hex)); };
}

// The same ten bytes of kMinusOne mean different things by type: -1 for an int32, the maximum for
// a uint64, and the minimum for a zigzag field. Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, so 18 01
// reads -1 and 18 02 reads 1, and the largest value is sent as two to the 64th minus 2, hence the
// FE.
TEST(PlaceComponentFields, NumbersReadWithTheirTypesWidthAndSign) {
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
  // The rows that use kMin64 and kMax64 capture with [=] because EXPECT_EQ binds its arguments by
  // reference, which needs the constant inside the lambda.
  const ScalarCase kCases[] = {
      {"PlaceCategory.number_1 -1 (int32, ten bytes)",
       Reads<pc::PlaceCategory>([](const auto& m) { EXPECT_EQ(m.number_1(), -1); }),
       Cat({"08", kMinusOne})},
      {"EntityComponentValue.number_21 -1",
       Reads<pc::EntityComponentValue>([](const auto& m) { EXPECT_EQ(m.number_21(), -1); }),
       Cat({"A8 01", kMinusOne})},
      {"EntityComponentValue.value_35 (float)",
       Reads<pc::EntityComponentValue>([](const auto& m) { EXPECT_EQ(m.value_35(), 1.0f); }),
       "9D 02 00 00 80 3F"},
      {"RatingComponentValue.number_4 -1",
       Reads<pc::RatingComponentValue>([](const auto& m) { EXPECT_EQ(m.number_4(), -1); }),
       Cat({"20", kMinusOne})},
      {"TransitLine.number_16 -1 and number_15 at the uint32 maximum",
       Reads<pc::TransitLine>([](const auto& m) {
         // The uint32 maximum fits in five bytes. Read as an int32 the same bytes would give -1
         // and be written back as ten, so the round trip would fail as well.
         EXPECT_EQ(m.number_15(), 4294967295u);
         EXPECT_EQ(m.number_16(), -1);
       }),
       Cat({"78 FF FF FF FF 0F 80 01", kMinusOne})},
      {"ComponentAuxInfo.number_1 -1",
       Reads<pc::ComponentAuxInfo>([](const auto& m) { EXPECT_EQ(m.number_1(), -1); }),
       Cat({"08", kMinusOne})},
      {"CategoryLookupKey.number_3 -1 (zigzag)",
       Reads<pc::CategoryLookupKey>([](const auto& m) { EXPECT_EQ(m.number_3(), -1); }), "18 01"},
      {"CategoryLookupKey.number_3 1 (zigzag)",
       Reads<pc::CategoryLookupKey>([](const auto& m) { EXPECT_EQ(m.number_3(), 1); }), "18 02"},
      {"CategoryLookupKey.number_3 smallest",
       Reads<pc::CategoryLookupKey>([=](const auto& m) { EXPECT_EQ(m.number_3(), kMin64); }),
       Cat({"18", kMinusOne})},
      {"CategoryLookupKey.number_3 largest",
       Reads<pc::CategoryLookupKey>([=](const auto& m) { EXPECT_EQ(m.number_3(), kMax64); }),
       "18 FE FF FF FF FF FF FF FF FF 01"},
      {"EventDateRange.number_1 and number_2 at the uint64 maximum",
       Reads<pc::EventDateRange>([](const auto& m) {
         EXPECT_EQ(m.number_1(), std::numeric_limits<uint64_t>::max());
         EXPECT_EQ(m.number_2(), 1u);
       }),
       Cat({"08", kMinusOne, "10 01"})},
      {"DoubleUintTripleRecord (double, then three uint32)",
       Reads<pc::DoubleUintTripleRecord>([](const auto& m) {
         // Only fields 1 and 4 are on the wire: tag 09 with the eight bytes of 1.0, then tag 20
         // with the five-byte uint32 maximum.
         EXPECT_EQ(m.value_1(), 1.0);
         EXPECT_EQ(m.number_4(), 4294967295u);
       }),
       "09 00 00 00 00 00 00 F0 3F 20 FF FF FF FF 0F"},
      {"BoundsComponentValue.value_3 set to 0.0",
       Reads<pc::BoundsComponentValue>([](const auto& m) {
         // The value alone does not tell whether the field was sent, so its presence is checked
         // too.
         EXPECT_TRUE(m.has_value_3());
         EXPECT_EQ(m.value_3(), 0.0f);
       }),
       "1D 00 00 00 00"},
      {"TransitVehiclePositionComponentValue.value_4 and value_5 (floats)",
       Reads<pc::TransitVehiclePositionComponentValue>([](const auto& m) {
         EXPECT_TRUE(m.has_value_4());
         // Tag 2D is field 5 with wire type 5, four bytes. If the field were a double it would
         // expect wire type 1, and this record would go to the unknown fields: the bytes would
         // still come back, but the getter would not read 1.0.
         EXPECT_EQ(m.value_5(), 1.0f);
       }),
       "25 00 00 00 00 2D 00 00 80 3F"},
      {"TransitPaymentMethodInfoComponentValue.value_3 set to 0.0 (double)",
       Reads<pc::TransitPaymentMethodInfoComponentValue>(
           [](const auto& m) { EXPECT_TRUE(m.has_value_3()); }),
       "19 00 00 00 00 00 00 00 00"},
      {"TransitDeparture.value_1 and value_5 (doubles)",
       Reads<pc::TransitDeparture>([](const auto& m) {
         EXPECT_EQ(m.value_1(), 1.0);
         EXPECT_EQ(m.value_5(), 2.5);
       }),
       "09 00 00 00 00 00 00 F0 3F 29 00 00 00 00 00 00 04 40"},
      {"TipComponentValue.texts_1 keeps an empty string in place",
       Reads<pc::TipComponentValue>([](const auto& m) {
         // ASSERT rather than EXPECT, because the lines below index elements 1 and 2. It leaves
         // only this lambda, so the remaining rows still run.
         ASSERT_EQ(m.texts_1_size(), 3);
         EXPECT_EQ(m.texts_1(1), "");
         EXPECT_EQ(m.texts_1(2), "B");
       }),
       "0A 01 41 0A 00 0A 01 42"},
      {"AttributionInfo.texts_4 keeps equal and empty strings",
       Reads<pc::AttributionInfo>([](const auto& m) { EXPECT_EQ(m.texts_4_size(), 3); }),
       "22 01 41 22 01 41 22 00"},
      {"PriceDescriptionComponentValue.text_1 set to empty",
       Reads<pc::PriceDescriptionComponentValue>(
           [](const auto& m) { EXPECT_TRUE(m.has_text_1()); }),
       "0A 00"},
      {"AddressObjectComponentFilter.flag_2 set to false",
       Reads<pc::AddressObjectComponentFilter>([](const auto& m) { EXPECT_TRUE(m.has_flag_2()); }),
       "10 00"},
      {"TransitScheduleComponentFilter.flag_8 set to false",
       Reads<pc::TransitScheduleComponentFilter>(
           [](const auto& m) { EXPECT_TRUE(m.has_flag_8()); }),
       "40 00"},
      {"AddressComponentValue.geocode_accuracy set to POINT",
       Reads<pc::AddressComponentValue>(
           [](const auto& m) { EXPECT_TRUE(m.has_geocode_accuracy()); }),
       "20 00"},
  };
  for (const ScalarCase& c : kCases) {
    // The failing expectation may sit inside a lambda or the round-trip helper, so the trace is
    // what ties it to its row.
    SCOPED_TRACE(c.what);
    c.check(c.hex);
  }
}

}  // namespace
