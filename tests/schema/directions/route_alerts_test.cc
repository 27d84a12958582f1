/*
 * Checks which enumeration numbers the alert messages store, how a set zero is written and how a
 * merge treats nested texts. Inputs are hex bytes or setters, and the serialized result is
 * compared with expected hex. The tests share no messages.
 */
#include "directions/route_alerts.pb.h"

#include <gtest/gtest.h>

#include "wire_fixture.h"

namespace {

using kvz::directions::EnforcementAnnotation;
using kvz::directions::RouteAlert;
using kvz::directions::RouteAlertDisplay;
using kvz::directions::TrafficControlAnnotation;
using wire::ExpectAllKnown;
using wire::ExpectAllUnknown;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

TEST(RouteAlertsWire, EnumerationsAcceptExactlyTheirRanges) {
  ExpectAllKnown<EnforcementAnnotation>("10 06");
  ExpectAllUnknown<EnforcementAnnotation>("10 07");
  ExpectAllKnown<TrafficControlAnnotation>("10 02");
  ExpectAllUnknown<TrafficControlAnnotation>("10 03");
  ExpectAllKnown<RouteAlert>("08 03");
  ExpectAllUnknown<RouteAlert>("08 04");
  EXPECT_EQ(ParseHex<RouteAlert>("08 04").route_alert_kind(), RouteAlert::UNKNOWN);
}

TEST(RouteAlertsWire, ZeroFloatingValuesArePresentWhenSet) {
  EnforcementAnnotation enforcement;
  RouteAlertDisplay display;
  EXPECT_EQ(SerializeBytes(enforcement) + SerializeBytes(display), "");
  enforcement.set_value_7(0.0);
  display.set_value_4(0.0f);
  // Presence, not value, decides what is written: tag 39 is field 7 with eight bytes, and tag 25
  // below is field 4 with four.
  EXPECT_EQ(ToHex(SerializeBytes(enforcement)), "39 00 00 00 00 00 00 00 00");
  EXPECT_EQ(ToHex(SerializeBytes(display)), "25 00 00 00 00");
}

TEST(RouteAlertsWire, MergeTouchesEachAnnotationTextOnlyWhereTheSourceHasIt) {
  // Destination: text 5 holds string "a". Source: text 5 holds the flag, text 8 string "b".
  EnforcementAnnotation destination = ParseHex<EnforcementAnnotation>("2A 03 1A 01 61");
  EnforcementAnnotation source;
  source.mutable_annotation_text_5()->set_flag_4(true);
  source.mutable_annotation_text_8()->set_string_3("b");
  destination.MergeFrom(source);
  // Text 5 grows from 3 to 5 bytes because 20 01 joins the kept string; text 8 was absent from the
  // destination and is created.
  EXPECT_EQ(ToHex(SerializeBytes(destination)), "2A 05 1A 01 61 20 01 42 03 1A 01 62");
}

}  // namespace
