// Wire checks shared by the directions schema tests.
#pragma once

#include <string_view>

#include "wire_fixture.h"

namespace wire {

// The bytes hold only fields the message must not store: a value outside an
// enumeration's accepted set, a wire type that does not match the declared
// field, a number the message does not declare or one inside an extension
// range that has no extension. All of them land in the unknown fields and are
// written back unchanged.
template <typename Message>
void ExpectAllUnknown(std::string_view hex) {
  const Message message = ParseHex<Message>(hex);
  EXPECT_EQ(ToHex(message.unknown_fields()), ToHex(FromHex(hex))) << "bytes: " << hex;
  EXPECT_EQ(ToHex(SerializeBytes(message)), ToHex(FromHex(hex))) << "bytes: " << hex;
}

// The bytes hold only fields the message stores as known fields (values at
// the edges of an accepted range, for instance): nothing reaches the unknown
// fields and writing gives the same bytes back.
template <typename Message>
void ExpectAllKnown(std::string_view hex) {
  const Message message = ParseHex<Message>(hex);
  EXPECT_EQ(message.unknown_fields(), "") << "bytes: " << hex;
  EXPECT_EQ(ToHex(SerializeBytes(message)), ToHex(FromHex(hex))) << "bytes: " << hex;
}

}  // namespace wire
