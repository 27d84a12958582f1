// Required fields reached through the later place component values: a held
// text value or fixed point that lacks its required fields makes every holder
// up the tree uninitialized, while the partial parse still keeps every byte.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "place_components/linked_services.pb.h"
#include "place_components/related_places.pb.h"
#include "place_components/template_place.pb.h"
#include "wire_fixture.h"

namespace {

namespace pc = kvz::place_components;
using wire::FromHex;
using wire::ToHex;

// What one input gives on two separate parses: whether the checked parse took it, whether the
// partially parsed message counts as initialized, and the hex of what the partial message writes
// back.
struct Outcome {
  bool checked_parse;
  bool initialized;
  std::string reserialized;
};

// Uses two message objects because a checked parse returns false both for malformed bytes and for
// a missing required field. The partial parse tells these apart: it succeeds on well-formed bytes
// and leaves the missing field to be seen through IsInitialized.
template <typename Message>
Outcome Check(std::string_view hex) {
  Message checked;
  const bool ok = checked.ParseFromString(FromHex(hex));
  const Message partial = wire::ParseHex<Message>(hex);
  return {ok, partial.IsInitialized(), ToHex(wire::SerializeBytes(partial))};
}

TEST(ComponentRequiredFields, MissingRequiredFieldsFailTheWholeTree) {
  struct Case {
    const char* path;
    // A plain function pointer lets one table hold instantiations of Check for unrelated message
    // types.
    Outcome (*check)(std::string_view hex);
    const char* hex;
    bool initialized;
  };
  // Presence is what counts, not content. In "0A 04 42 02 0A 00" field 1 holds field 8, which
  // holds a present but empty field 1, so the tree is initialized. In "0A 02 42 00 0A 00" field 8
  // itself is empty, and the trailing "0A 00" is a second outer field 1 that does not fill the
  // gap.
  const Case kCases[] = {
      {"iso code without a point", &Check<pc::Iso3166CodeComponentValue>, "12 02 44 45", true},
      {"iso code, point with both values", &Check<pc::Iso3166CodeComponentValue>,
       "0A 0A 0D 01 00 00 00 15 FF FF FF FF", true},
      {"iso code, point without its second value", &Check<pc::Iso3166CodeComponentValue>,
       "0A 05 0D 01 00 00 00", false},
      {"iso code, point without its first value", &Check<pc::Iso3166CodeComponentValue>,
       "0A 05 15 01 00 00 00 20 01", false},
      {"template place value, text value without its text",
       &Check<pc::TemplatePlaceComponentValue>, "0A 02 42 00 0A 00", false},
      {"template place value, text value with an empty text",
       &Check<pc::TemplatePlaceComponentValue>, "0A 04 42 02 0A 00", true},
      {"linked service, place info whose text value lacks its text",
       &Check<pc::LinkedServiceComponentValue>, "12 02 22 00 1A 00", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    const Outcome outcome = c.check(c.hex);
    // One expected flag serves both checks, since the inputs are well formed and can fail only for
    // a missing required field.
    EXPECT_EQ(outcome.checked_parse, c.initialized);
    EXPECT_EQ(outcome.initialized, c.initialized);
    // Must hold for the uninitialized rows as well. Passing the input through FromHex and ToHex
    // gives both sides the same spacing.
    EXPECT_EQ(outcome.reserialized, ToHex(FromHex(c.hex)));
  }
}

}  // namespace
