// Wire behaviour of the result place and its business details: the rating
// default, required fields of the business records, unknown fields around the
// extension range and the weekday list.
#include "search/result_place.pb.h"

#include <gtest/gtest.h>

#include <string>

#include "wire_fixture.h"

namespace {

using kvz::search::BusinessHours;
using kvz::search::BusinessRating;
using kvz::search::ResultPlace;
using wire::ToHex;

TEST(BusinessRatingWire, TopOfScaleDefaultsToFiveWithPresence) {
  BusinessRating rating;
  EXPECT_EQ(rating.double_2(), 5.0);
  EXPECT_EQ(ToHex(wire::SerializeBytes(rating)), "");

  rating.set_double_2(5.0);
  EXPECT_EQ(ToHex(wire::SerializeBytes(rating)), "11 00 00 00 00 00 00 14 40");

  rating.set_double_2(0.0);
  rating.Clear();
  EXPECT_FALSE(rating.has_double_2());
  EXPECT_EQ(rating.double_2(), 5.0);

  // A source that leaves field 2 unset keeps the destination's value.
  BusinessRating destination = wire::ParseHex<BusinessRating>("11 00 00 00 00 00 00 10 40");
  destination.MergeFrom(wire::ParseHex<BusinessRating>("18 07"));
  EXPECT_EQ(destination.double_2(), 4.0);
  EXPECT_EQ(destination.int32_3(), 7);
}


// Business records (field 10) with their required fields, and the held
// primitives whose own checks count in the place's.
TEST(ResultPlaceWire, RequiredFieldsOfBusinessRecordsDecideInitialization) {
  const wire::InitCase cases[] = {
      {"entry group with only field 1", "52 06 9A 01 03 0A 01 61", false},
      {"entry group with field 2 = 0 as well", "52 08 9A 01 05 0A 01 61 10 00", true},
      {"value list with only field 2", "52 05 A2 01 02 10 00", false},
      {"value list with both", "52 07 A2 01 04 0A 00 10 00", true},
      {"string triple with only field 1", "52 05 A2 06 02 0A 00", false},
      {"string triple with fields 1 and 2", "52 07 A2 06 04 0A 00 12 00", true},
      {"string pair record without its strings", "52 02 7A 00", false},
      {"business coordinate without latitude and longitude", "52 03 8A 01 00", false},
      {"flag record, empty", "52 03 B2 06 00", true},
      {"camera view coordinate without latitude and longitude", "B2 01 02 12 00", false},
      // Field 1 of the camera view (the camera pose) is not examined.
      {"camera view with a camera pose", "B2 01 04 0A 02 08 01", true},
      {"text value without its text", "9A 01 00", false},
      {"access point with an empty coordinate", "AA 01 02 0A 00", false},
  };
  wire::ExpectCheckedParses<ResultPlace>(cases);
}

TEST(ResultPlaceWire, UnknownFieldsInsideAndOutsideExtensionRangeFollowField100) {
  // Field 250 (inside 200 to 699), field 100, field 150 (outside), field 1.
  const ResultPlace place = wire::ParseHex<ResultPlace>("D0 0F 01 A0 06 05 B0 09 02 08 07");
  EXPECT_EQ(place.int64_100(), 5);
  EXPECT_EQ(ToHex(wire::SerializeBytes(place)), "08 07 A0 06 05 D0 0F 01 B0 09 02");
}

TEST(BusinessHoursWire, UndeclaredWeekdayLeavesTheList) {
  for (const char* hex : {"08 01 08 09 08 07", "0A 03 01 09 07"}) {
    const BusinessHours hours = wire::ParseHex<BusinessHours>(hex);
    ASSERT_EQ(hours.weekdays_size(), 2) << hex;
    EXPECT_EQ(hours.weekdays(0), kvz::search::MONDAY);
    EXPECT_EQ(hours.weekdays(1), kvz::search::EVERYDAY);
    EXPECT_EQ(ToHex(wire::SerializeBytes(hours)), "08 01 08 07 08 09") << hex;
  }
}

}  // namespace
