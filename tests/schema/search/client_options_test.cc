// Wire behaviour of the client options: the seven non-zero defaults with
// presence, closed enumeration fields and the unused field number 15.
#include "search/client_options.pb.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "wire_fixture.h"

namespace {

using kvz::search::ClientOptions;
using wire::ToHex;

// These checks go through the getters and say nothing about presence, so they hold for a fresh
// message, for one just cleared and for one whose defaulted fields were set to the same values.
void ExpectDefaults(const ClientOptions& options) {
  EXPECT_EQ(options.maneuver_type(), 63);
  EXPECT_EQ(options.uint32_8(), 3u);
  EXPECT_EQ(options.int32_9(), 6);
  EXPECT_EQ(options.int32_10(), 7);
  EXPECT_EQ(options.enum_14(), 1);
  EXPECT_EQ(options.uint32_26(), 3u);
  EXPECT_EQ(options.enum_55(), 1);
}

TEST(ClientOptionsWire, NonZeroDefaultsAreWrittenOnlyWhenSet) {
  ClientOptions options;
  ExpectDefaults(options);
  // The getters have just been called on this message, so the empty output also shows that reading
  // a default does not make the field present.
  EXPECT_EQ(ToHex(wire::SerializeBytes(options)), "");

  // Each field set to its own default is written.
  struct SetToDefault {
    // A common function type lets setters with different argument types sit in one table.
    std::function<void(ClientOptions&)> set;
    const char* hex;
  };
  // Field numbers above 15 need a two-byte tag: field 55 as a varint is 55 * 8 = 440, written as
  // B8 03.
  const SetToDefault cases[] = {
      {[](ClientOptions& o) { o.set_maneuver_type(kvz::search_shared::SLIGHT_RIGHT_TURN); }, "20 3F"},
      {[](ClientOptions& o) { o.set_uint32_8(3); }, "40 03"},
      {[](ClientOptions& o) { o.set_int32_9(6); }, "48 06"},
      {[](ClientOptions& o) { o.set_int32_10(7); }, "50 07"},
      {[](ClientOptions& o) { o.set_enum_14(ClientOptions::ENUM_14_VALUE_1); }, "70 01"},
      {[](ClientOptions& o) { o.set_uint32_26(3); }, "D0 01 03"},
      {[](ClientOptions& o) { o.set_enum_55(kvz::search::SECTIONED); }, "B8 03 01"},
  };
  for (const SetToDefault& c : cases) {
    // A new message for each row keeps fields set by earlier rows out of the expected bytes.
    ClientOptions one;
    c.set(one);
    EXPECT_EQ(ToHex(wire::SerializeBytes(one)), c.hex);
  }

  // These changes cover defaulted scalars, a list and a sub-message, so that Clear has something
  // of each sort to undo.
  options.set_int32_10(0);
  options.set_uint32_26(0);
  options.set_enum_55(kvz::search::INTERLEAVED);
  options.add_enum_list_27(ClientOptions::TICKETING_URLS);
  options.mutable_flags_16()->set_flag_1(true);
  options.Clear();
  ExpectDefaults(options);
  EXPECT_EQ(ToHex(wire::SerializeBytes(options)), "");
}

TEST(ClientOptionsWire, UndeclaredValuesLeaveDefaultedFieldsAtTheirDefault) {
  // Field 4 = 8 (no maneuver type) and field 14 = 0 (outside 1 to 3).
  const ClientOptions options = wire::ParseHex<ClientOptions>("20 08 70 00");
  EXPECT_FALSE(options.has_maneuver_type());
  EXPECT_FALSE(options.has_enum_14());
  EXPECT_EQ(options.maneuver_type(), 63);
  EXPECT_EQ(options.enum_14(), 1);
  // Nothing known is set, so the output is just the two unknown fields in the order they were
  // read.
  EXPECT_EQ(ToHex(wire::SerializeBytes(options)), "20 08 70 00");
}

TEST(ClientOptionsWire, OfflineRegionListDropsUndeclaredStates) {
  // Tag F8 03 is field 63, given the values 1, 2 and 0. The undeclared 2 is taken out, while 0 is
  // a declared state and stays.
  const ClientOptions options = wire::ParseHex<ClientOptions>("F8 03 01 F8 03 02 F8 03 00");
  ASSERT_EQ(options.offline_region_states_size(), 2);
  EXPECT_EQ(options.offline_region_states(0), kvz::search::DOWNLOADED_OFFLINE_REGION_STATE_OUTSIDE);
  EXPECT_EQ(options.offline_region_states(1), kvz::search::DOWNLOADED_OFFLINE_REGION_STATE_UNKNOWN);
  // The value 2 moves behind 0, since unknown fields follow the list.
  EXPECT_EQ(ToHex(wire::SerializeBytes(options)), "F8 03 01 F8 03 00 F8 03 02");
}

TEST(ClientOptionsWire, FieldFifteenIsUnknown) {
  const ClientOptions options = wire::ParseHex<ClientOptions>("78 01 68 01");
  EXPECT_TRUE(options.flag_13());
  EXPECT_EQ(ToHex(options.unknown_fields()), "78 01");
  EXPECT_EQ(ToHex(wire::SerializeBytes(options)), "68 01 78 01");
}

TEST(ClientOptionsWire, MergeOverwritesWithSetDefaults) {
  ClientOptions destination;
  destination.set_int32_9(2);
  destination.set_int32_10(1);
  ClientOptions source;
  // The value 6 equals the field's default. Merging goes by presence, not by value, so it still
  // replaces the 2.
  source.set_int32_9(6);
  destination.MergeFrom(source);
  EXPECT_EQ(destination.int32_9(), 6);
  EXPECT_EQ(destination.int32_10(), 1) << "an unset source field keeps the destination's";
}

}  // namespace
