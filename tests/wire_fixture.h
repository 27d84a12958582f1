// Helpers for byte-level wire fixtures.
//
//   auto msg = ParseHex<kvz::geo_types::GeoCoordinate>("09 00 00 00 00 00 00 F0 3F");
//   EXPECT_EQ(msg.latitude(), 1.0);
//   EXPECT_EQ(ToHex(SerializeBytes(msg)), "09 00 00 00 00 00 00 F0 3F");
//
// Hex text may hold spaces, newlines and upper- or lower-case digits. Messages
// are always written with the partial serializers: serialization never checks
// required fields.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace wire {

// Decodes hex text into bytes; throws std::invalid_argument on a stray
// character or an odd number of digits.
std::string FromHex(std::string_view hex);

// Encodes bytes as upper-case hex pairs separated by single spaces.
std::string ToHex(std::string_view bytes);

template <typename Message>
std::string SerializeBytes(const Message& message) {
  std::string out;
  EXPECT_TRUE(message.SerializePartialToString(&out));
  return out;
}

// Partial parse: succeeds on input that lacks required fields.
template <typename Message>
Message ParseHex(std::string_view hex) {
  Message message;
  const std::string bytes = FromHex(hex);
  EXPECT_TRUE(message.ParsePartialFromString(bytes)) << "bytes: " << hex;
  return message;
}

// Parses the bytes and checks that writing them back gives the same bytes.
template <typename Message>
Message ExpectRoundTrip(std::string_view hex) {
  Message message = ParseHex<Message>(hex);
  EXPECT_EQ(ToHex(SerializeBytes(message)), ToHex(FromHex(hex)));
  return message;
}

}  // namespace wire
