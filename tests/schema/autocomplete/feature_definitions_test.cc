/*
 * Checks how ranking feature definitions and the messages inside them are read from and written to
 * bytes. Hex inputs go through a round trip and the typed accessors are then compared, which
 * covers records present side by side, a composite inside a composite, and numbers just past an
 * enumeration. The last test covers a message that keeps its content as received.
 */
#include "autocomplete/feature_definitions.pb.h"

#include <gtest/gtest.h>

#include "wire_fixture.h"

namespace {

namespace ac = kvz::autocomplete;
using wire::ExpectRoundTrip;
using wire::ParseHex;
using wire::SerializeBytes;
using wire::ToHex;

TEST(FeatureDefinitionWire, SelectedFieldsAreIndependent) {
  // Source type with both function parameter records present.
  auto definition = ExpectRoundTrip<ac::RankingFeatureDefinition>(
      "08 01 12 02 08 09 20 01 2A 05 0D 00 00 80 3F 32 00");
  EXPECT_EQ(definition.source_feature().source_type(), ac::AUTOCOMPLETE_SOURCE_TYPE_SERVER);
  EXPECT_TRUE(definition.has_linear_parameters());
  // The closing 32 00 is field 6 with length zero: an empty record still counts as present, next
  // to the linear record in field 5.
  EXPECT_TRUE(definition.has_discrete_parameters());
  EXPECT_EQ(definition.linear_parameters().value_a(), 1.0f);
}

TEST(FeatureDefinitionWire, CompositesDoNotNest) {
  // A composite whose one term names the composite type and carries a field 7
  // of its own: the term's definition has no such field and keeps it unknown.
  auto definition = ExpectRoundTrip<ac::RankingFeatureDefinition>(
      "08 03 3A 0A 0A 08 0A 04 08 03 3A 00 10 02");
  // Reading inward: field 7 (3A 0A) holds one term (0A 08), whose feature (0A 04) is type 3 plus
  // 3A 00, the unknown field 7; 10 02 is the term's value.
  ASSERT_EQ(definition.composite_feature().terms_size(), 1);
  const ac::CompositeFeatureTerm& term = definition.composite_feature().terms(0);
  EXPECT_EQ(term.feature().feature_type(), ac::FEATURE_TYPE_COMPOSITE);
  EXPECT_EQ(term.value(), 2u);
}

TEST(FeatureDefinitionWire, ValuesOutsideEnumerationsGoToUnknownFields) {
  struct Case {
    const char* name;
    const char* hex;
  };
  const Case cases[] = {
      {"feature type 4, function type 3", "08 04 20 03"},
      {"source type 15, kind 10", "12 04 08 0F 10 0A"},
      {"result feature 42", "1A 02 08 2A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto definition = ExpectRoundTrip<ac::FeatureDefinition>(c.hex);
    EXPECT_FALSE(definition.has_feature_type());
    EXPECT_FALSE(definition.has_function_type());
    EXPECT_FALSE(definition.source_feature().has_source_type());
    EXPECT_FALSE(definition.source_feature().has_kind());
    EXPECT_FALSE(definition.result_feature().has_result_feature());
  }
  // 0x29 is 41, the last valid result feature, one below the rejected 42 (2A) above.
  EXPECT_EQ(ParseHex<ac::ResultFeature>("08 29").result_feature(),
            ac::PREFIX_TOKEN_MATCH_LOCATION_SECOND_QUERY_TOKEN);
  EXPECT_EQ(ParseHex<ac::SourceFeature>("10 09").kind(), ac::SUGGESTION_PUBLISHER);
}

TEST(RankingResultFeatureEnum, ValidityIsTheRangeZeroToFortyOne) {
  EXPECT_TRUE(ac::RankingResultFeature_IsValid(0));
  EXPECT_TRUE(ac::RankingResultFeature_IsValid(41));
  EXPECT_FALSE(ac::RankingResultFeature_IsValid(42));
  EXPECT_FALSE(ac::RankingResultFeature_IsValid(-1));
}

TEST(AutocompleteExtensionsWire, EverythingIsKeptInTheOrderReceived) {
  EXPECT_EQ(SerializeBytes(ac::AutocompleteExtensions()), "");
  // B0 09 01 is field 150 and 38 02 is field 7. Sorting by number would swap them, so the round
  // trip shows that arrival order is kept.
  auto extensions = ExpectRoundTrip<ac::AutocompleteExtensions>("B0 09 01 38 02");
  EXPECT_EQ(extensions.ByteSizeLong(), 5u);
}

}  // namespace
