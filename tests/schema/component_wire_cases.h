// Tables of byte cases for the place component records: each row parses its
// input and names the bytes expected back.
//
//   const WireCase cases[] = {
//       {"flag written when false", &Reserialize<Amenity>, FromHex("10 00"), FromHex("10 00")},
//   };
//   ExpectWireCases(cases);
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "wire_fixture.h"

namespace component_cases {

using Reserializer = std::string (*)(const std::string& bytes);

// Partial parse, then partial serialization.
template <typename Message>
std::string Reserialize(const std::string& bytes) {
  Message message;
  EXPECT_TRUE(message.ParsePartialFromString(bytes)) << wire::ToHex(bytes);
  return wire::SerializeBytes(message);
}

struct WireCase {
  std::string what;
  Reserializer reserialize;
  std::string in;
  std::string out;
};

inline void ExpectWireCases(std::span<const WireCase> cases) {
  for (const WireCase& c : cases) {
    EXPECT_EQ(wire::ToHex(c.reserialize(c.in)), wire::ToHex(c.out))
        << c.what << "; in: " << wire::ToHex(c.in);
  }
}

}  // namespace component_cases
