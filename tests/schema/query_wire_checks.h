// Wire checks shared by the query understanding schema tests.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string_view>

#include "wire_fixture.h"

namespace query_wire {

// Parsing the first bytes and writing the message gives the second: the
// packed form of a repeated field comes back one tag per element, and
// unknown fields follow the known ones.
template <typename Message>
void ExpectWrittenAs(std::string_view in, std::string_view out) {
  const Message message = wire::ParseHex<Message>(in);
  EXPECT_EQ(wire::ToHex(wire::SerializeBytes(message)), wire::ToHex(wire::FromHex(out))) << "bytes: " << in;
}

// One row of a table of checks over messages of several types.
struct WireCase {
  const char* what;
  void (*check)(std::string_view hex);
  const char* hex;
};

struct RewriteCase {
  const char* what;
  void (*check)(std::string_view in, std::string_view out);
  const char* in;
  const char* out;
};

inline void RunCases(std::span<const WireCase> cases) {
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.check(c.hex);
  }
}

inline void RunCases(std::span<const RewriteCase> cases) {
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.check(c.in, c.out);
  }
}

}  // namespace query_wire
