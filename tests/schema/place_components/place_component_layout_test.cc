// Field order and pass-through of the place component and transit records:
// declared fields are written in field-number order whatever order they
// arrived in; undeclared numbers (gaps in a message, numbers inside or outside
// an extension range, since no extension is declared) survive and follow the
// declared fields in arrival order; field 2047 of the transit records comes
// after every lower field; and a holder is initialized only when every
// message it holds has its required fields.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "place_components/address_components.pb.h"
#include "place_components/attribution_categories.pb.h"
#include "place_components/component_records.pb.h"
#include "place_components/entity.pb.h"
#include "place_components/place_info.pb.h"
#include "place_components/prices_hours.pb.h"
#include "place_components/ratings_reviews.pb.h"
#include "place_components/transit_enums.pb.h"
#include "place_components/transit_incidents.pb.h"
#include "place_components/transit_info.pb.h"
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

struct LayoutCase {
  const char* what;
  std::string (*rewrite)(std::string_view);
  const char* input;
  const char* written;
};

TEST(PlaceComponentLayout, DeclaredFieldsFirstInNumberOrderThenUndeclaredInArrivalOrder) {
  const LayoutCase kCases[] = {
      {"ReviewComponentValue: 3 is a gap", Rewrite<pc::ReviewComponentValue>, "18 07 0A 00 32 00",
       "0A 00 32 00 18 07"},
      {"PlaceCategory: 2 is a gap", Rewrite<pc::PlaceCategory>, "10 01 2A 01 41 08 05",
       "08 05 2A 01 41 10 01"},
      {"LocalizedFormattedAddress: 2 is a gap", Rewrite<pc::LocalizedFormattedAddress>,
       "12 00 1A 00 0A 01 41", "0A 01 41 1A 00 12 00"},
      {"TransitScheduleComponentFilter: 1 to 4 are gaps",
       Rewrite<pc::TransitScheduleComponentFilter>, "08 01 12 00 40 00 18 02 22 00",
       "40 00 08 01 12 00 18 02 22 00"},
      {"TransitDepartureFrequency: 6 is a gap", Rewrite<pc::TransitDepartureFrequency>,
       "30 09 38 01 08 02", "08 02 38 01 30 09"},
      {"TransitTripStopTimeComponentValue: 1 is a gap",
       Rewrite<pc::TransitTripStopTimeComponentValue>, "0A 00 12 00", "12 00 0A 00"},
      {"TransitInfoComponentValue: 3 to 8 are gaps", Rewrite<pc::TransitInfoComponentValue>,
       "18 01 42 00 5A 00 0A 00", "0A 00 5A 00 18 01 42 00"},
      {"TransitInfoConnection: 2 is a gap", Rewrite<pc::TransitInfoConnection>, "10 01 08 02",
       "08 02 10 01"},
      {"TransitDepartureSequence: two-byte tags after one-byte gaps",
       Rewrite<pc::TransitDepartureSequence>, "80 01 01 38 04 08 01", "08 01 80 01 01 38 04"},
      // The box of field 5 is a declared message: it is read, not passed
      // through, and written before an undeclared number.
      {"BoundsComponentValue: the box alone, then a gap", Rewrite<pc::BoundsComponentValue>,
       "30 01 2A 05 15 00 00 80 3F", "2A 05 15 00 00 80 3F 30 01"},
      {"BusinessClaimComponentFilter: no fields at all", Rewrite<pc::BusinessClaimComponentFilter>,
       "08 01 12 01 41", "08 01 12 01 41"},
      // Extension range 200 to 1999: 199 and 2000 lie outside, 200 and 1999
      // inside; none is declared, so all four pass through alike.
      {"EntityComponentValue: around its extension range", Rewrite<pc::EntityComponentValue>,
       "B8 0C 01 C0 0C 02 F8 7C 03 80 7D 04 08 01", "08 01 B8 0C 01 C0 0C 02 F8 7C 03 80 7D 04"},
      {"AttributionInfo: 500 inside, 800 outside 200 to 799", Rewrite<pc::AttributionInfo>,
       "A0 1F 01 80 32 02 22 00 22 00", "22 00 22 00 A0 1F 01 80 32 02"},
      {"TransitScheduleLookupParameters: 1500 inside, 1501 outside",
       Rewrite<pc::TransitScheduleLookupParameters>, "E0 5D 01 E8 5D 02 30 01",
       "30 01 E0 5D 01 E8 5D 02"},
      {"TransitArtwork: every field, scrambled", Rewrite<pc::TransitArtwork>,
       "72 01 54 80 4B 07 68 01 62 00 5A 00 52 00 10 0C 08 02",
       "08 02 10 0C 52 00 5A 00 62 00 68 01 72 01 54 80 4B 07"},
      {"TransitPaymentMethod: 949 outside, 950 inside its range", Rewrite<pc::TransitPaymentMethod>,
       "A8 3B 01 2A 00 B0 3B 02 20 03 18 04 10 00 0A 00",
       "0A 00 10 00 18 04 20 03 2A 00 A8 3B 01 B0 3B 02"},
      // Field 2047 (tag F8 7F) follows the lower fields; undeclared numbers
      // in and beyond the 1000 to 1499 range follow it.
      {"TransitLine: 2047 among an extension-range number and a higher one",
       Rewrite<pc::TransitLine>,
       "C0 3E 01 F8 7F 05 E0 5D 02 80 01 FF FF FF FF FF FF FF FF FF 01 1A 00",
       "1A 00 80 01 FF FF FF FF FF FF FF FF FF 01 F8 7F 05 C0 3E 01 E0 5D 02"},
      {"TransitIncident: 1, 5 to 18, then 2047", Rewrite<pc::TransitIncident>,
       "F8 7F 09 92 01 00 8A 01 00 52 00 28 01 08 03",
       "08 03 28 01 52 00 8A 01 00 92 01 00 F8 7F 09"},
      {"TransitStation: 2047 after 13", Rewrite<pc::TransitStation>, "F8 7F 01 6A 00 40 00",
       "40 00 6A 00 F8 7F 01"},
  };
  for (const LayoutCase& c : kCases) {
    EXPECT_EQ(c.rewrite(c.input), c.written) << c.what;
  }
}

// Records with nothing set write nothing: no field is written for a default.
TEST(PlaceComponentLayout, EmptyRecordsWriteNoBytes) {
  EXPECT_EQ(SerializeBytes(pc::EntityComponentValue()), "");
  EXPECT_EQ(SerializeBytes(pc::RatingComponentValue()), "");
  EXPECT_EQ(SerializeBytes(pc::TransitStation()), "");
  EXPECT_EQ(SerializeBytes(pc::TransitArtwork()), "");
  EXPECT_EQ(SerializeBytes(pc::TransitScheduleLookupParameters()), "");
  EXPECT_EQ(SerializeBytes(pc::PlaceBrowseCategoriesComponentFilter()), "");
}

// A message missing a required field, held one or more levels down. The held
// messages come from the shared primitives: a coordinate needs latitude and
// longitude, a text value its text, a sub-premise its type and text.
struct RequiredCase {
  const char* what;
  bool (*initialized)(std::string_view);  // parses, checks the round trip
  const char* missing;
  const char* complete;
};

template <typename Message>
bool Initialized(std::string_view hex) {
  const Message m = wire::ExpectRoundTrip<Message>(hex);
  return m.IsInitialized();
}

#define LAT "09 00 00 00 00 00 00 F0 3F"
#define LON "11 00 00 00 00 00 00 F0 3F"

TEST(PlaceComponentLayout, HoldersAreInitializedOnlyWhenWhatTheyHoldIs) {
  const RequiredCase kCases[] = {
      {"PlaceInfoComponentValue.coordinate_9", Initialized<pc::PlaceInfoComponentValue>,
       "4A 09 " LAT, "4A 12 " LAT " " LON},
      {"PlaceInfoComponentValue.text_value", Initialized<pc::PlaceInfoComponentValue>, "22 00",
       "22 02 0A 00"},
      {"BoundsComponentValue.map_region_2 coordinates", Initialized<pc::BoundsComponentValue>,
       "12 0B 4A 09 " LAT, "12 14 4A 12 " LAT " " LON},
      {"RoadAccessInfoComponentValue second access point",
       Initialized<pc::RoadAccessInfoComponentValue>, "0A 00 0A 0B 0A 09 " LON,
       "0A 00 0A 14 0A 12 " LAT " " LON},
      {"AddressComponentValue structured address sub-premise",
       Initialized<pc::AddressComponentValue>, "1A 07 1A 05 9A 01 02 08 01",
       "1A 09 1A 07 9A 01 04 08 01 12 00"},
      {"TransitStation.coordinate", Initialized<pc::TransitStation>, "22 09 " LON,
       "22 12 " LAT " " LON},
      {"TransitPointKindRecord.coordinate", Initialized<pc::TransitPointKindRecord>, "0A 09 " LAT,
       "0A 12 " LAT " " LON},
      {"TransitVehiclePositionComponentValue.coordinate",
       Initialized<pc::TransitVehiclePositionComponentValue>, "12 09 " LAT, "12 12 " LAT " " LON},
      {"TransitInfoComponentValue text entry text value",
       Initialized<pc::TransitInfoComponentValue>, "82 01 02 22 00", "82 01 04 22 02 0A 00"},
      {"TransitTripStopComponentValue snippet coordinate",
       Initialized<pc::TransitTripStopComponentValue>, "0A 0B 42 09 " LAT,
       "0A 14 42 12 " LAT " " LON},
  };
  for (const RequiredCase& c : kCases) {
    EXPECT_FALSE(c.initialized(c.missing)) << c.what;
    EXPECT_TRUE(c.initialized(c.complete)) << c.what;
  }
}

#undef LAT
#undef LON

// Merging a held message merges field by field; merging lists appends.
TEST(PlaceComponentLayout, MergeCombinesHeldRecordsAndAppendsLists) {
  // Target interval (1, 2) and number_2 7; source interval sets only field 2.
  auto window = ParseHex<pc::TransitScheduleWindow>("0A 04 08 01 10 02 10 07");
  window.MergeFrom(ParseHex<pc::TransitScheduleWindow>("0A 02 10 09 18 03"));
  EXPECT_EQ(ToHex(SerializeBytes(window)), "0A 04 08 01 10 09 10 07 18 03");

  // Lists append in order; the accuracy comes from the source only if set.
  auto address = ParseHex<pc::AddressComponentValue>("0A 00 12 00 20 02");
  address.MergeFrom(ParseHex<pc::AddressComponentValue>("0A 02 0A 00 12 02 1A 00 1A 00"));
  EXPECT_EQ(ToHex(SerializeBytes(address)), "0A 00 0A 02 0A 00 12 00 12 02 1A 00 1A 00 20 02");
  address.MergeFrom(ParseHex<pc::AddressComponentValue>("20 00"));
  EXPECT_EQ(address.geocode_accuracy(), pc::POINT);
}

}  // namespace
