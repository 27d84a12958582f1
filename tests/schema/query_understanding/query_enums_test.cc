// The name, parse and validity functions of the query understanding
// enumerations: each accepts exactly its contiguous range, names nothing
// outside it, and each enumeration has a name table of its own.
#include <gtest/gtest.h>

#include <string>

#include "query_understanding/qu_enums.pb.h"
#include "query_understanding/query_analysis.pb.h"
#include "query_understanding/query_intents.pb.h"
#include "query_understanding/spell_correction.pb.h"
#include "query_understanding/tokenized_query.pb.h"

namespace {

namespace qu = kvz::query_understanding;

// One row of the table below with the enumeration's own type erased: values are plain int and
// functions plain pointers, so enumerations of different types fit in one array. The macro's
// lambdas can fill these pointers because they capture nothing.
struct EnumFunctions {
  const char* enumeration;
  // Both ends are included, and the tests expect a declared value at each number between them.
  int first;
  int last;
  const char* zero_name;  // nullptr when 0 is not a value
  bool (*is_valid)(int);
  std::string (*name)(int);
  // The macro's version writes the int even when the name is refused, because it copies its local
  // value out before returning. Callers have to go by the returned bool, and a number stored
  // beforehand does not survive the call.
  bool (*parse)(const std::string&, int*);
};

// Wraps the generated functions of the enumeration `Scope Enum` (Scope is
// `qu::` or a scope message).
// clang-format off
#define ENUM_FUNCTIONS(Scope, Enum, first, last, zero_name)                \
  EnumFunctions {                                                          \
    #Enum, first, last, zero_name, &Scope Enum##_IsValid,                  \
        [](int value) { return std::string(Scope Enum##_Name(value)); },   \
        [](const std::string& name, int* value) {                          \
          Scope Enum parsed{};                                             \
          const bool ok = Scope Enum##_Parse(name, &parsed);               \
          *value = parsed;                                                 \
          return ok;                                                       \
        }                                                                  \
  }
// clang-format on

const EnumFunctions kEnumerations[] = {
    ENUM_FUNCTIONS(qu::, QueryTokenVariantType, 0, 3, "READING"),
    ENUM_FUNCTIONS(qu::, SpellCorrectionStatus, 1, 6, nullptr),
    ENUM_FUNCTIONS(qu::SpellCorrectionDebugModeScope::, SpellCorrectionDebugMode, 0, 2, "NONE"),
    ENUM_FUNCTIONS(qu::SpellCorrectionQueryTypeScope::, SpellCorrectionQueryType, 0, 2, "UNKNOWN"),
    ENUM_FUNCTIONS(qu::, SpellCorrectionModelType, 0, 2, "MODEL_TYPE_UNKNOWN"),
    ENUM_FUNCTIONS(qu::, CategoryRelationshipType, 0, 2, "CATEGORY_RELATIONSHIP_TYPE_UNKNOWN"),
    ENUM_FUNCTIONS(qu::, CategoryRelationshipKind, 1, 9, nullptr),
    ENUM_FUNCTIONS(qu::, NavigationalType, 0, 2, "DEFAULT"),
    ENUM_FUNCTIONS(qu::QueryLocationIntent::, LocationIntentKind, 0, 3, "UNKNOWN"),
    ENUM_FUNCTIONS(qu::, StructuredAttributeOperator, 0, 2, "STRUCTURED_ATTRIBUTE_OPERATOR_NONE"),
    ENUM_FUNCTIONS(qu::, TransitIntentKind, 0, 2, "TRANSIT_NONE"),
    ENUM_FUNCTIONS(qu::QueryRevisionKindScope::, QueryRevisionKind, 0, 3, "NONE"),
    ENUM_FUNCTIONS(qu::, LazyRewriteType, 0, 2, "LAZY_REWRITE_NONE"),
    ENUM_FUNCTIONS(qu::DirectionsPhraseParse::, DirectionsPhraseShape, 0, 5, "UNKNOWN"),
    ENUM_FUNCTIONS(qu::, DirectionsPreposition, 0, 2, "UNKNOWN_PREPOSITION"),
    ENUM_FUNCTIONS(qu::TokenizerKindScope::, TokenizerKind, 0, 7, "NONE"),
    ENUM_FUNCTIONS(qu::TokenizerLibraryScope::, TokenizerLibrary, 0, 2, "NONE"),
    ENUM_FUNCTIONS(qu::, AddressParseRule, 1, 6, nullptr),
    ENUM_FUNCTIONS(qu::, AddressParseHint, 1, 30, nullptr),
    ENUM_FUNCTIONS(qu::QueryClassifierKindScope::, QueryClassifierKind, 0, 7, "NONE"),
    ENUM_FUNCTIONS(qu::, QueryServiceType, 0, 3, "NONE_TYPE"),
    ENUM_FUNCTIONS(qu::, QueryNormalizationStep, 1, 5, nullptr),
    ENUM_FUNCTIONS(qu::PoiGeoScopeScope::, PoiGeoScope, 0, 3, "NONE"),
    ENUM_FUNCTIONS(qu::, QueryIntentType, 0, 14, "INTENT_TYPE_UNKNOWN"),
    ENUM_FUNCTIONS(qu::, GeoIntentType, 1, 19, nullptr),
    ENUM_FUNCTIONS(qu::, RewrittenQueryType, 0, 23, "NONE_REWRITTEN_QUERY_TYPE"),
    ENUM_FUNCTIONS(qu::, BooleanOperator, 0, 2, "BOOLEAN_OR"),
    ENUM_FUNCTIONS(qu::, BooleanFilterMode, 0, 1, "BOOLEAN_FILTER_OTHER_INTERPRETATIONS"),
};

TEST(QueryUnderstandingEnums, EachAcceptsAndNamesExactlyItsRange) {
  for (const EnumFunctions& e : kEnumerations) {
    SCOPED_TRACE(e.enumeration);
    // The range is probed one step past each end. For 1 to 6 that means 0 and 7, and for a range
    // starting at 0 the lower probe is -1. A number without a value has the empty string as its
    // name.
    EXPECT_FALSE(e.is_valid(e.first - 1));
    EXPECT_FALSE(e.is_valid(e.last + 1));
    EXPECT_EQ(e.name(e.first - 1), "");
    EXPECT_EQ(e.name(e.last + 1), "");
    // The full walk finds a gap inside the range, which the two outer probes would miss. It also
    // ties name and parse together, since a name must lead back to the number it came from.
    for (int value = e.first; value <= e.last; ++value) {
      EXPECT_TRUE(e.is_valid(value)) << value;
      const std::string name = e.name(value);
      // An empty name ends the whole test here, the remaining enumerations included, while the
      // EXPECT checks let the loop go on.
      ASSERT_NE(name, "") << value;
      int parsed = -1;
      EXPECT_TRUE(e.parse(name, &parsed)) << name;
      EXPECT_EQ(parsed, value) << name;
    }
  }
}

TEST(QueryUnderstandingEnums, ParseTakesOnlyTheExactName) {
  qu::RewrittenQueryType rewrite;
  // The variable starts without a value, so the ASSERT guards the read that follows: it is reached
  // after a successful parse.
  ASSERT_TRUE(qu::RewrittenQueryType_Parse("VOCRA_ATTRIBUTES", &rewrite));
  EXPECT_EQ(rewrite, 18);
  // Names are matched as declared, letter for letter, so this spelling has to stay as it is. The
  // near miss ZIP_DOOR_INTERPRETATION below must fail.
  ASSERT_TRUE(qu::RewrittenQueryType_Parse("ZIP_DOOR_INTERPREATION", &rewrite));
  EXPECT_EQ(rewrite, 17);
  for (const char* near_miss : {"vocra_attributes", "Vocra_Attributes", "VOCRA_ATTRIBUTE",
                                "ZIP_DOOR_INTERPRETATION", " VOCRA_ATTRIBUTES", ""}) {
    EXPECT_FALSE(qu::RewrittenQueryType_Parse(near_miss, &rewrite)) << near_miss;
  }
  EXPECT_EQ(qu::AddressParseHint_Name(qu::ALTER_ABOVE_STREET_GUNVREL_LOCALITY_ONLY),
            "ALTER_ABOVE_STREET_GUNVREL_LOCALITY_ONLY");
  EXPECT_EQ(qu::AddressParseHint_Name(30), "NAMED_INTERSECTION");
}

TEST(QueryUnderstandingEnums, EachEnumerationHasANameTableOfItsOwn) {
  // NONE and UNKNOWN name 0 in several enumerations of the package; a name
  // parses only in the enumerations that list it.
  for (const EnumFunctions& e : kEnumerations) {
    SCOPED_TRACE(e.enumeration);
    const std::string zero_name = e.zero_name != nullptr ? e.zero_name : "";
    // This checks the table itself: a row names its zero exactly when its range starts at 0. For
    // the other rows name(0) must be empty, which the fallback string expresses.
    EXPECT_EQ(e.first == 0, e.zero_name != nullptr);
    EXPECT_EQ(e.name(0), zero_name);
    for (const std::string shared : {"NONE", "UNKNOWN"}) {
      int value = -1;
      // For NavigationalType, whose zero is DEFAULT, both shared names must be refused; for
      // TokenizerKind, NONE is accepted and UNKNOWN refused. An enumeration that listed a shared
      // name at a number other than 0 would fail here.
      EXPECT_EQ(e.parse(shared, &value), shared == zero_name) << shared;
      if (shared == zero_name) {
        EXPECT_EQ(value, 0);
      }
    }
  }
}

}  // namespace
