/*
 * Checks the defaults and accepted enumeration numbers of the routing error, retrieval, arrival
 * region, request info and location trace messages. The first test follows fields from unset
 * through set to cleared; the second feeds numbers from both sides of each limit.
 */
#include "directions/arrival_and_errors.pb.h"

#include <gtest/gtest.h>

#include <string>

#include "wire_fixture.h"

namespace {

using kvz::directions::ArrivalRegion;
using kvz::directions::DeviceLocationTraceRecord;
using kvz::directions::DirectionsRequestInfo;
using kvz::directions::RouteSetRetrieval;
using kvz::directions::RoutingError;
using wire::ExpectAllKnown;
using wire::ExpectAllUnknown;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;
using wire::kMinusOne;

TEST(ArrivalAndErrorsWire, NonZeroDefaultsReadWhileUnsetAndAfterClear) {
  RoutingError error;
  RouteSetRetrieval retrieval;
  ArrivalRegion region;
  EXPECT_EQ(error.routing_error_code(), RoutingError::SEARCH_FAILED);
  EXPECT_EQ(error.value_2(), -1);
  EXPECT_EQ(retrieval.route_set_retrieval_purpose(), RouteSetRetrieval::PURPOSE_UNKNOWN);
  EXPECT_EQ(region.arrival_action(), ArrivalRegion::NO_ACTION);
  // The concatenation is empty only if all three messages write nothing, even though their getters
  // return defaults.
  EXPECT_EQ(SerializeBytes(error) + SerializeBytes(retrieval) + SerializeBytes(region), "");

  error.set_value_2(-1);
  EXPECT_EQ(ToHex(SerializeBytes(error)), "10 " + kMinusOne);
  // Setting the value that the getter already returned still marks the field present, so the -1 is
  // written out in ten bytes.
  retrieval.set_route_set_retrieval_purpose(RouteSetRetrieval::PURPOSE_UNKNOWN);
  EXPECT_EQ(ToHex(SerializeBytes(retrieval)), "08 " + kMinusOne);

  // Values other than the defaults are stored first, so that the reads after Clear show a real
  // reset.
  error.set_routing_error_code(RoutingError::UNSUPPORTED_REQUEST);
  region.set_arrival_action(ArrivalRegion::PREPARE_TO_PARK);
  error.Clear();
  retrieval.Clear();
  region.Clear();
  EXPECT_FALSE(error.has_value_2());
  EXPECT_EQ(error.value_2(), -1);
  EXPECT_EQ(error.routing_error_code(), RoutingError::SEARCH_FAILED);
  EXPECT_FALSE(retrieval.has_route_set_retrieval_purpose());
  EXPECT_EQ(region.arrival_action(), ArrivalRegion::NO_ACTION);
}

TEST(ArrivalAndErrorsWire, EnumerationsAcceptExactlyTheirValues) {
  // Error codes: 1 to 5 and 8 to 22.
  for (const char* hex : {"08 01", "08 05", "08 08", "08 16"}) ExpectAllKnown<RoutingError>(hex);
  // The numbers are 0, the gap at 6 and 7, then 23 and -1. The elements are spelled as std::string
  // because the braced list must have one element type and the last one is a string concatenation.
  for (const std::string& hex : {std::string("08 00"), std::string("08 06"), std::string("08 07"),
                                std::string("08 17"), "08 " + kMinusOne}) {
    ExpectAllUnknown<RoutingError>(hex);
  }
  const RoutingError error = ParseHex<RoutingError>("08 06");
  // The rejected 6 leaves the field unset, so the getter falls back to the default.
  EXPECT_FALSE(error.has_routing_error_code());
  EXPECT_EQ(error.routing_error_code(), RoutingError::SEARCH_FAILED);

  // Retrieval purpose: -1 and 2 only.
  for (const std::string& hex : {"08 " + kMinusOne, std::string("08 02")}) ExpectAllKnown<RouteSetRetrieval>(hex);
  for (const char* hex : {"08 00", "08 01", "08 03"}) ExpectAllUnknown<RouteSetRetrieval>(hex);

  for (const char* hex : {"10 01", "10 08"}) ExpectAllKnown<ArrivalRegion>(hex);
  for (const char* hex : {"10 00", "10 09"}) ExpectAllUnknown<ArrivalRegion>(hex);
  // Zero is outside this enumeration, so the getter returns the declared default instead of the
  // number received.
  EXPECT_EQ(ParseHex<ArrivalRegion>("10 00").arrival_action(), ArrivalRegion::NO_ACTION);

  for (const char* hex : {"08 0F", "10 05"}) ExpectAllKnown<DirectionsRequestInfo>(hex);
  for (const char* hex : {"08 10", "10 06"}) ExpectAllUnknown<DirectionsRequestInfo>(hex);
  // The hex values 13 and 14 are 19 and 20, so 19 is the highest number accepted.
  ExpectAllKnown<DeviceLocationTraceRecord>("10 13");
  ExpectAllUnknown<DeviceLocationTraceRecord>("10 14");
}

}  // namespace
