// Byte fixtures shared by the search type tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "wire_fixture.h"

namespace search_fixtures {

// A place reference whose coordinate has a longitude (1.0) and no latitude:
// identifier (1) -> coordinate (2) -> longitude (2). Not initialized.
inline constexpr char kPlaceWithoutLatitude[] = "0A 0B 12 09 11 00 00 00 00 00 00 F0 3F";
// The same place with latitude 0.0 added. Initialized.
inline constexpr char kCompletePlace[] =
    "0A 14 12 12 09 00 00 00 00 00 00 00 00 11 00 00 00 00 00 00 F0 3F";
// A coordinate with a latitude (1.0) and no longitude. Not initialized.
inline constexpr char kCoordinateWithoutLongitude[] = "09 00 00 00 00 00 00 F0 3F";

inline std::string Varint(std::size_t v) {
  std::string out;
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
  return out;
}

inline std::string Tag(int field, int wire_type) {
  return Varint(static_cast<std::size_t>(field) << 3 | static_cast<std::size_t>(wire_type));
}

// For a message that is not initialized: serialization still writes it, a
// checked parse of the bytes reports failure and a partial parse keeps all.
template <typename Message>
void ExpectOnlyPartialParseAccepts(const Message& message) {
  EXPECT_FALSE(message.IsInitialized());
  const std::string bytes = wire::SerializeBytes(message);
  Message checked;
  EXPECT_FALSE(checked.ParseFromString(bytes));
  Message partial;
  EXPECT_TRUE(partial.ParsePartialFromString(bytes));
  EXPECT_EQ(wire::SerializeBytes(partial), bytes);
}

// An enumeration whose values run from 0 to count - 1 without a gap.
struct DenseEnum {
  const char* name;
  bool (*is_valid)(int);
  int count;
};

inline void ExpectDense(const DenseEnum& e) {
  SCOPED_TRACE(e.name);
  for (int v = 0; v < e.count; ++v) EXPECT_TRUE(e.is_valid(v)) << v;
  EXPECT_FALSE(e.is_valid(-1));
  EXPECT_FALSE(e.is_valid(e.count));
}

}  // namespace search_fixtures
