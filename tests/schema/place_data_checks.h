// Table checks shared by the place data tests: whether a parse keeps a field,
// and what writing the parsed message back gives.
//
//   {"entry 2: 3", Present<Entry>(&Entry::has_value_2), Reserialize<Entry>(), "10 03", false, "10 03"}
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "wire_fixture.h"

namespace place_data_checks {

struct KeptCase {
  const char* what;
  std::function<bool(std::string_view)> present;  // parses; is the field present?
  std::function<std::string(std::string_view)> reserialize;
  const char* input;
  bool kept;
  const char* written;
};

template <typename M>
std::function<std::string(std::string_view)> Reserialize() {
  return [](std::string_view hex) { return wire::ToHex(wire::SerializeBytes(wire::ParseHex<M>(hex))); };
}

template <typename M>
std::function<bool(std::string_view)> Present(bool (M::*has)() const) {
  return [has](std::string_view hex) { return (wire::ParseHex<M>(hex).*has)(); };
}

inline void ExpectKept(std::span<const KeptCase> cases) {
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.present(c.input), c.kept);
    EXPECT_EQ(c.reserialize(c.input), c.written);
  }
}

}  // namespace place_data_checks
