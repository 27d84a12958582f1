// Feature samples filled from requests: the presence gate, the one-hot groups,
// float rounding, byte-length queries, locales, days and server positions.
#include "ranker/client_server_sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "autocomplete/ranking_exchange.pb.h"
#include "autocomplete/ranking_features.pb.h"
#include "place_request/autocomplete_parameters.pb.h"

namespace ranker {
namespace {

using kvz::autocomplete::AutocompleteRankingFeatures;
using kvz::autocomplete::KVZAutocompletePersonalizationRequest;
using kvz::autocomplete::KVZAutocompleteSuggestion;
using platform::object::Number;

// Checks how ranking samples take their feature values from a request, a suggestion and, on the
// server side, a result position. An Input carries the protobuf messages a case builds, and fill
// hands them to a client or server sample, whose dictionary is then compared with expected values.
// Floats are compared by their bits, so NaN and signed zero are told apart like other values.
// Later tests compare two samples instead: one filled in a single call, the other overwritten
// group by group through the named operations, or brought into an unusual state before filling.
// Every expectation relies on the table order of kFeatureNames and on initialFeatureValue.
struct Input {
  KVZAutocompletePersonalizationRequest request;
  KVZAutocompleteSuggestion suggestion;
  // When false, fill leaves the result's suggestion field unset, which differs from a suggestion
  // that is present but empty.
  bool hasSuggestion = true;
  // The mutable accessor creates the record if it is absent. A bare in.features() in a case
  // therefore has an effect: it turns "no features record" into "empty features record", and that
  // decides whether the sample is filled at all.
  AutocompleteRankingFeatures* features() { return suggestion.mutable_ranking_features(); }
  // The string goes in as raw bytes, and the query-length flags count those bytes, not characters.
  void query(const std::string& q) {
    request.mutable_request_context()->mutable_autocomplete_parameters()->mutable_all_entries_with_browse()->set_query(q);
  }
  void locale(const std::string& l) { request.mutable_request_context()->set_locale(l); }
  // Days count from Monday as 0, so 5 is Saturday and 6 is Sunday. Larger values can be stored too
  // and serve as a case of their own.
  void day(uint32_t d) { request.mutable_request_context()->set_day_of_week(d); }
};

// One row of the fill test. The builder runs on a new Input, and the row lists only what departs
// from the baseline that expectedValues works out, so a row with an empty map still checks all the
// features.
struct Case {
  const char* what;
  bool server;
  int32_t position;  // server samples only
  std::function<void(Input&)> build;
  // Keys are feature names as spelt in kFeatureNames. A key outside that table would add an entry
  // that the sample is then required to hold, so a misspelling makes the test fail.
  std::map<std::string, float> expected;  // differences from the filled baseline
  bool filled = true;                     // false: the sample keeps its initial values
};

// The 75 values a sample should hold.
std::map<std::string, float> expectedValues(const Case& c) {
  std::map<std::string, float> values;
  // Start from the initial value of each slot, so a feature that a case does not mention is still
  // checked, against the value it had at creation.
  for (size_t i = 0; i < kSampleFeatureCount; ++i)
    values[std::string(kFeatureNames[i])] = initialFeatureValue(static_cast<Feature>(i));
  if (c.filled) {
    // An empty record and context: open state 0 and day 0 are values too.
    values["poiOpenStateCurrentlyClosed"] = 1;
    values["weekDay"] = 1;
  }
  // Applied last so that a case can undo the baseline of a filled sample. The Saturday case, for
  // instance, puts weekDay back to 0 and sets sat to 1.
  for (const auto& [name, value] : c.expected) values[name] = value;
  return values;
}

// The two populateFeatures calls have different parameters, so the sample is cast down to its
// concrete type. The casts are unchecked: c.server must match the type the sample was created
// with, otherwise the behaviour is undefined.
void fill(const Case& c, ClientServerSample& sample, Input& input) {
  if (c.server) {
    kvz::autocomplete::KVZAutocompleteServerResult result;
    // The copy is made only on demand, because even assigning an empty suggestion would mark the
    // field as present.
    if (input.hasSuggestion) *result.mutable_suggestion() = input.suggestion;
    static_cast<ServerSample&>(sample).populateFeatures(result, input.request, c.position);
  } else {
    kvz::autocomplete::KVZAutocompleteClientResult result;
    if (input.hasSuggestion) *result.mutable_suggestion() = input.suggestion;
    static_cast<ClientSample&>(sample).populateFeatures(result, input.request);
  }
}

// Each case is filled twice over: first straight from the request, checked by name against
// expectedValues, then from a shared SampleRequest, checked slot by slot against the first sample.
// An error in the expected table therefore shows in the first half, and a difference between the
// two ways of filling in the second.
TEST(ClientServerSampleTest, FillsFeaturesFromTheRecordAndTheRequest) {
  // Usable as an expected value only because the comparison below is on bits; NaN never compares
  // equal to itself as a float.
  const float nan = std::nanf("");
  const Case cases[] = {
      {"client result without a suggestion", false, 0, [](Input& in) { in.hasSuggestion = false; }, {}, false},
      {"suggestion without a features record", false, 0, [](Input& in) { in.suggestion.set_text("x"); }, {}, false},
      {"server result without features gets no position either", true, 1,
       [](Input& in) { in.suggestion.clear_ranking_features(); }, {}, false},
      {"empty features record", false, 0, [](Input& in) { in.features(); }, {}},
      {"source type 9 in a client sample", false, 0, [](Input& in) { in.features()->set_source_type(
           kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_SERVER); }, {{"acTypeServer", 1}}},
      {"favourite, open, Saturday in GB", false, 0,
       [](Input& in) {
         in.features()->set_source_type(static_cast<kvz::autocomplete::AutocompleteSourceType>(8));
         in.features()->set_poi_open_state(static_cast<kvz::autocomplete::PoiOpenState>(2));
         in.day(5);
         in.locale("GB");
       },
       {{"acTypeClientFavorite", 1}, {"poiOpenStateCurrentlyClosed", 0}, {"poiOpenStateCurrentlyOpen", 1},
        {"weekDay", 0}, {"sat", 1}, {"localeGB", 1}}},
      {"the last source type and open state at a server position", true, 3,
       [](Input& in) {
         in.features()->set_source_type(kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_ELQUON);
         in.features()->set_poi_open_state(kvz::autocomplete::OPEN_STATE_IS_CLOSING_SOON);
       },
       {{"acTypeClientElquon", 1}, {"poiOpenStateCurrentlyClosed", 0}, {"poiOpenStateIsClosingSoon", 1},
        {"resultPos3", 1}}},
      {"permanently closed", false, 0,
       [](Input& in) { in.features()->set_poi_open_state(static_cast<kvz::autocomplete::PoiOpenState>(1)); },
       {{"poiOpenStateCurrentlyClosed", 0}, {"poiOpenStatePermanentlyClosed", 1}}},
      {"server sample ignores the user distance", true, 2,
       [](Input& in) { in.features()->set_distance_to_suggestion(1200); }, {{"resultPos2", 1}}},
      {"client sample takes the user distance", false, 0,
       [](Input& in) { in.features()->set_distance_to_suggestion(1200); },
       {{"distanceToSuggestion", 1200}, {"distance", 1200}}},
      {"viewport distance wins for distance", false, 0,
       [](Input& in) {
         // Both distances are set, so the case shows precedence: each keeps its own feature, while
         // distance takes 345.5 and not 1200.
         in.features()->set_distance_to_suggestion(1200);
         in.features()->set_distance_to_suggestion_from_viewport_center(345.5);
       },
       {{"distanceToSuggestion", 1200}, {"distanceToSuggestionFromViewportCenter", 345.5f}, {"distance", 345.5f}}},
      {"rounded to float", false, 0,
       [](Input& in) {
         // 0.1 has no exact binary form, and its double and float approximations differ. The
         // expected 0.1f is the double rounded to the nearest float.
         in.features()->set_fraction_of_match(0.1);
         // This is 2^24 + 1, the first positive integer a float cannot hold. It lies halfway
         // between 16777216 and 16777218, and the tie goes to the even significand, giving
         // 16777216.
         in.features()->set_kinvoy_rank(16777217);
       },
       {{"fractionOfMatch", 0.1f}, {"kinvoyRank", 16777216.0f}}},
      {"beyond float range and NaN", false, 0,
       [](Input& in) {
         // The largest finite float is about 3.4e38, so 1e300 has to become infinity with its sign
         // kept, not a value clamped to the largest float.
         in.features()->set_contact_relevance_score(1e300);
         in.features()->set_atlo_suggest_poi_relevance_score(-1e300);
         in.features()->set_atlo_suggest_is_tourist_score(std::nan(""));
       },
       {{"contactRelevanceScore", INFINITY}, {"atloSuggestionsPoiRelevanceScore", -INFINITY}, {"istourist", nan}}},
      {"every other field under its own name", false, 0,
       [](Input& in) {
         // The numeric values differ from one another, so two fields wired to each other's names
         // would show up. The fractions are sums of powers of two and survive the conversion to
         // float exactly.
         auto* f = in.features();
         f->set_shown_to_user(true);
         f->set_matched_using_name(true);
         // Set to false explicitly and left out of the expected map, so matchedUsingOrganization
         // must come out equal to its initial value.
         f->set_matched_using_organization(false);
         f->set_matched_using_address(true);
         f->set_matched_using_label(true);
         f->set_matched_using_event_name(true);
         f->set_is_favorite(true);
         f->set_atlo_suggest_contact_relevance_score(0.75);
         f->set_prefix_last_token_match_cover(0.375f);
         f->set_prefix_match_cover(0.625f);
         f->set_prefix_match_position(4);
         // A negative number must reach the feature unchanged, without being clamped at 0.
         f->set_prefix_match_word_boundary(-2);
         f->set_prefix_token_match_length_first_query_token(3);
         f->set_prefix_token_match_position_first_query_token(5);
         f->set_prefix_token_is_number_first_query_token(true);
         f->set_prefix_token_match_location_first_query_token(7);
         f->set_prefix_token_match_length_second_query_token(9);
         f->set_prefix_token_match_position_second_query_token(10);
         f->set_prefix_token_is_number_second_query_token(true);
         f->set_prefix_token_match_location_second_query_token(12);
       },
       {{"shownToUser", 1}, {"matchedUsingName", 1}, {"matchedUsingAddress", 1}, {"matchedUsingLabel", 1},
        {"matchedUsingEventName", 1}, {"isFavorite", 1}, {"atloSuggestionsContactRelevanceScore", 0.75f},
        {"prefixLastTokenMatchCover", 0.375f}, {"prefixMatchCover", 0.625f}, {"prefixMatchPosition", 4},
        {"prefixMatchWordBoundary", -2}, {"prefixTokenMatchLengthFirstQueryToken", 3},
        {"prefixTokenMatchPositionFirstQueryToken", 5}, {"prefixTokenIsNumberFirstQueryToken", 1},
        {"prefixTokenMatchLocationFirstQueryToken", 7}, {"prefixTokenMatchLengthSecondQueryToken", 9},
        {"prefixTokenMatchPositionSecondQueryToken", 10}, {"prefixTokenIsNumberSecondQueryToken", 1},
        {"prefixTokenMatchLocationSecondQueryToken", 12}}},
      {"one-byte query", false, 0, [](Input& in) { in.features(); in.query("a"); }, {{"queryLen1", 1}}},
      {"three two-byte characters count six bytes", false, 0,
       [](Input& in) { in.features(); in.query("\xC3\xA9\xC3\xA9\xC3\xA9"); }, {{"queryLen6", 1}}},
      {"long query", false, 0, [](Input& in) { in.features(); in.query("coffee shop"); }, {{"queryLen7", 1}}},
      {"lower-case locale", false, 0, [](Input& in) { in.features(); in.locale("us"); }, {}},
      {"locale with a trailing space", false, 0, [](Input& in) { in.features(); in.locale("US "); }, {}},
      {"four-letter locale", false, 0, [](Input& in) { in.features(); in.locale("ESUS"); }, {{"localeESUS", 1}}},
      {"Sunday", false, 0, [](Input& in) { in.features(); in.day(6); }, {{"weekDay", 0}, {"sun", 1}}},
      {"day 7", false, 0, [](Input& in) { in.features(); in.day(7); }, {{"weekDay", 0}}},
      {"server position 0", true, 0, [](Input& in) { in.features(); }, {}},
      {"server position 1", true, 1, [](Input& in) { in.features(); }, {{"resultPos1", 1}}},
      {"server position 6", true, 6, [](Input& in) { in.features(); }, {{"resultPos6", 1}}},
      {"server position 7", true, 7, [](Input& in) { in.features(); }, {{"resultPos7", 1}}},
      {"server position 40", true, 40, [](Input& in) { in.features(); }, {{"resultPos7", 1}}},
  };
  for (const Case& c : cases) {
    Input input;
    c.build(input);
    std::unique_ptr<ClientServerSample> sample;
    if (c.server)
      sample = std::make_unique<ServerSample>(Number(int64_t{75}), true);
    else
      sample = std::make_unique<ClientSample>(Number(int64_t{75}), false);
    fill(c, *sample, input);
    // Holds for the unfilled cases as well: all names are entered at creation, and filling must
    // neither add nor drop one.
    ASSERT_EQ(sample->featuresDict().size(), kSampleFeatureCount) << c.what;
    for (const auto& [name, want] : expectedValues(c)) {
      const auto* got = platform::object::as<Number>(sample->featuresDict().get(name));
      ASSERT_NE(got, nullptr) << c.what << ": " << name;
      // Comparing bits lets an expected NaN match and keeps 0.0 and -0.0 apart, which a float
      // comparison would not do.
      EXPECT_EQ(std::bit_cast<uint32_t>(got->floatValue()), std::bit_cast<uint32_t>(want))
          << c.what << ": " << name << " is " << got->floatValue() << ", expected " << want;
    }
    // Filling sets features only; the sample has no score after it.
    EXPECT_EQ(sample->score(), nullptr);

    // What the request's samples share, read once and used by one sample
    // after another, fills each of them alike: every slot holds a float of
    // the same bits, as the model reads it.
    kvz::autocomplete::KVZAutocompleteClientResult clientResult;
    kvz::autocomplete::KVZAutocompleteServerResult serverResult;
    if (input.hasSuggestion) {
      *clientResult.mutable_suggestion() = input.suggestion;
      *serverResult.mutable_suggestion() = input.suggestion;
    }
    // Built once per case, outside the loop, so that both rounds below read the same object.
    const SampleRequest shared(input.request);
    // The second round would differ from the first if filling a sample changed what the shared
    // object holds.
    for (int reuse = 0; reuse < 2; ++reuse) {
      std::unique_ptr<ClientServerSample> fromShared;
      if (c.server) {
        // Held by its concrete type until it is filled, since populateFeatures belongs to the
        // derived classes, and only then moved to the base pointer used by the common checks.
        auto server = std::make_unique<ServerSample>(Number(int64_t{75}), true);
        server->populateFeatures(serverResult, shared, c.position);
        fromShared = std::move(server);
      } else {
        auto client = std::make_unique<ClientSample>(Number(int64_t{75}), false);
        client->populateFeatures(clientResult, shared);
        fromShared = std::move(client);
      }
      EXPECT_EQ(fromShared->isForServer(), c.server) << c.what;
      ASSERT_EQ(fromShared->featuresDict().size(), kSampleFeatureCount) << c.what;
      // Asserted before the slots are read one by one, as the loop relies on every slot holding a
      // number.
      ASSERT_TRUE(fromShared->featuresDict().slotsAllNumbers()) << c.what;
      for (size_t i = 0; i < kSampleFeatureCount; ++i) {
        const auto* want = sample->featuresDict().slotNumber(i);
        const auto* got = fromShared->featuresDict().slotNumber(i);
        ASSERT_NE(want, nullptr);
        ASSERT_NE(got, nullptr) << c.what << ": " << kFeatureNames[i];
        EXPECT_EQ(got->kind(), platform::object::NumberValue::Kind::kFloat) << c.what << ": " << kFeatureNames[i];
        EXPECT_EQ(got->kind(), want->kind()) << c.what << ": " << kFeatureNames[i];
        // Widening a float to double is exact, so equal 64-bit patterns here mean equal floats as
        // well.
        EXPECT_EQ(std::bit_cast<uint64_t>(got->doubleValue()), std::bit_cast<uint64_t>(want->doubleValue()))
            << c.what << ": " << kFeatureNames[i];
      }
    }
  }
}

// The count given to the constructor limits how many names, in table order, the dictionary starts
// with. It is clamped to the range 0 to 75: -3 enters none and 1000 enters 75.
TEST(ClientServerSampleTest, CreationEntersTheFirstNamesOnlyAndClampsTheCount) {
  const struct {
    int64_t count;
    size_t entered;
  } cases[] = {{75, 75}, {10, 10}, {0, 0}, {-3, 0}, {1000, 75}};
  for (const auto& c : cases) {
    ClientSample sample(Number(c.count), false);
    EXPECT_EQ(sample.featuresDict().size(), c.entered) << c.count;
    // The list of names belongs to the class and stays at 75 even when the dictionary starts with
    // fewer.
    EXPECT_EQ(sample.allFeatures().size(), 75u);
    if (c.entered > 0) {
      EXPECT_NE(sample.featuresDict().get("istourist"), nullptr);
    }
    // distance is the last name, index 74, so it is present at creation only if all 75 were
    // entered; a count of 10 stops well short of it.
    EXPECT_EQ(sample.featuresDict().get("distance") != nullptr, c.entered == 75) << c.count;
  }
  EXPECT_EQ(ClientServerSample::allFeatures()[69], "acTypeUnknown");
  EXPECT_EQ(ClientServerSample::allFeatures()[74], "distance");
  // The model's inputs are a shorter list than the features, and their indices do not line up:
  // index 69 is acTypeUnknown among the features but weekDay among the inputs. An index into one
  // list must not be used in the other.
  ASSERT_EQ(modelInputNames().size(), 73u);
  EXPECT_EQ(modelInputNames()[69], "weekDay");
}

// Source types 1 to 14 have names of their own, and the checks take both ends of that range plus
// the values just outside it. Open states end at 4, so 5 falls back to the unknown name.
TEST(ClientServerSampleTest, NamesOfTypesAndOpenStates) {
  EXPECT_EQ(ClientServerSample::getSuggestionsAutoCompleteTypeStr(1), "acTypeClientPathomy");
  EXPECT_EQ(ClientServerSample::getSuggestionsAutoCompleteTypeStr(14), "acTypeClientElquon");
  for (int outside : {0, 15, -1}) EXPECT_EQ(ClientServerSample::getSuggestionsAutoCompleteTypeStr(outside), "acTypeUnknown");
  EXPECT_EQ(ClientServerSample::getPOIOpenStateStr(4), "poiOpenStateIsClosingSoon");
  EXPECT_EQ(ClientServerSample::getPOIOpenStateStr(5), "poiOpenStateIsUnknown");
}

// A name is found by its bytes whatever holds them; a view of the table's own
// name is found by its address, and a view that starts where a name starts
// but is shorter or longer is another name, or none.
TEST(ClientServerSampleTest, FeatureSlotOfFindsNamesByTheirBytes) {
  const std::string_view favourite = featureName(Feature::acTypeClientFavorite);
  // The same bytes at another address, so a lookup by address alone cannot find it. The string
  // must outlive the table below, which keeps only a view of it.
  const std::string copied(favourite);
  // The first 12 bytes of acTypeClientFavorite spell acTypeClient, a feature in its own right,
  // while the first 7 spell acTypeC, which is none. Both views start at the address of the longer
  // name, so a match on address without the length would return the wrong slot.
  const struct {
    const char* what;
    std::string_view name;
    int slot;
  } cases[] = {
      {"the table's view", favourite, static_cast<int>(Feature::acTypeClientFavorite)},
      {"a copy", copied, static_cast<int>(Feature::acTypeClientFavorite)},
      {"a literal", "distance", static_cast<int>(Feature::distance)},
      {"a prefix of the table's view that is a name", favourite.substr(0, 12),
       static_cast<int>(Feature::acTypeClient)},
      {"a prefix of the table's view that is no name", favourite.substr(0, 7), -1},
      {"the table's view, one byte longer", std::string_view(favourite.data(), favourite.size() + 1), -1},
      {"empty, where a name starts", favourite.substr(0, 0), -1},
      {"empty", std::string_view(), -1},
      {"a view inside a name", featureName(Feature::localeESUS).substr(6), -1},
      {"no feature", ClientServerSample::kUnknownOpenState, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(featureSlotOf(c.name), c.slot) << c.what;
  // Looks up each name through the table's view and through a temporary copy. Getting its own
  // index back both times also shows that no two slots share a name.
  for (size_t i = 0; i < kSampleFeatureCount; ++i) {
    EXPECT_EQ(featureSlotOf(kFeatureNames[i]), static_cast<int>(i)) << kFeatureNames[i];
    EXPECT_EQ(featureSlotOf(std::string(kFeatureNames[i])), static_cast<int>(i)) << kFeatureNames[i];
  }
}

// The features of a sample as (name, value bits), in iteration order.
std::vector<std::pair<std::string, uint32_t>> featuresOf(const ClientServerSample& sample) {
  std::vector<std::pair<std::string, uint32_t>> out;
  sample.featuresDict().forEach([&](std::string_view name, const platform::object::ObjectPtr& value) {
    const auto* number = platform::object::as<Number>(value);
    // A value that is not a Number is still listed, with fixed placeholder bits, so that its name
    // is not lost from the comparison.
    out.emplace_back(name, number ? std::bit_cast<uint32_t>(number->floatValue()) : 0xdeadbeefu);
  });
  return out;
}

// The named one-hot operations clear their groups: a sample with every flag
// of both groups on, given the type's name, the open-state group zeroed and
// the state's name unless it is unknown, holds what the filling gives.
TEST(ClientServerSampleTest, NamedOneHotOperationsAgreeWithTheFilling) {
  // A record holds only values of the two enumerations; a value outside
  // them reads as 0.
  for (int value = -2; value <= 16; ++value) {
    Input input;
    if (kvz::autocomplete::AutocompleteSourceType_IsValid(value))
      input.features()->set_source_type(static_cast<kvz::autocomplete::AutocompleteSourceType>(value));
    if (kvz::autocomplete::PoiOpenState_IsValid(value))
      input.features()->set_poi_open_state(static_cast<kvz::autocomplete::PoiOpenState>(value));
    // Reading back through features() also creates the record when neither field was set. Without
    // it the filling would leave the sample at its initial values for such a number.
    const int sourceType = input.features()->source_type();
    const int openState = input.features()->poi_open_state();
    ClientSample filled(Number(int64_t{75}), false);
    kvz::autocomplete::KVZAutocompleteClientResult result;
    *result.mutable_suggestion() = input.suggestion;
    filled.populateFeatures(result, input.request);

    ClientSample named(Number(int64_t{75}), false);
    // The same filling gives the features outside the two groups equal values, so a difference at
    // the end can come only from the group operations.
    named.populateFeatures(result, input.request);
    // Every flag of both groups on first, so that the operations must clear them.
    for (int i = 0; i < 75; ++i) {
      const std::string_view name = kFeatureNames[i];
      if (name.starts_with("acType") || name.starts_with("poiOpenState")) named.populateBoolFeatureMLModel(true, name);
    }
    named.populateSuggestionTypeEnumFeatures(ClientServerSample::getSuggestionsAutoCompleteTypeStr(sourceType));
    // Takes no state and only clears the group, so the flag of the current state has to be set
    // after it; in the reverse order it would be wiped.
    named.populatePOIOpenStateEnumFeatures();
    const std::string_view state = ClientServerSample::getPOIOpenStateStr(openState);
    if (state != "poiOpenStateIsUnknown") named.populateBoolFeatureMLModel(true, state);
    // The vectors are compared in iteration order, so the named operations must also leave the
    // order of the names unchanged.
    EXPECT_EQ(featuresOf(named), featuresOf(filled)) << value;
  }
}

// The names whose value bits differ between two samples, or that one of them
// holds and the other not.
std::vector<std::string> differingFeatures(const ClientServerSample& a, const ClientServerSample& b) {
  // Keyed by name, so the result does not depend on the iteration order of either dictionary.
  std::map<std::string, uint32_t> of_a, of_b;
  for (auto& [name, bits] : featuresOf(a)) of_a[name] = bits;
  for (auto& [name, bits] : featuresOf(b)) of_b[name] = bits;
  std::vector<std::string> names;
  // of_b[name] is reached only after contains has succeeded, so the lookup never inserts a name
  // into of_b. An inserted name would be reported wrongly by the second loop.
  for (const auto& [name, bits] : of_a)
    if (!of_b.contains(name) || of_b[name] != bits) names.push_back(name);
  for (const auto& [name, bits] : of_b)
    if (!of_a.contains(name)) names.push_back(name);
  return names;
}

// Each named group operation, called on its own, clears its whole group and
// sets the flag its argument names: a sample with every flag of every group
// on, given the operations in the filling's order, holds what the filling of
// the same request gives (but for an empty query, whose operation sets none).
TEST(ClientServerSampleTest, NamedGroupOperationsInTheFillingsOrderAgreeWithTheFilling) {
  const struct {
    const char* what;
    std::function<void(Input&)> build;
    int32_t position;
  } cases[] = {
      {"empty record and request", [](Input&) {}, 0},
      {"one-byte query, US, Saturday, position 1",
       [](Input& in) {
         in.query("a");
         in.locale("US");
         in.day(5);
       },
       1},
      {"six-byte query, ESUS, Sunday, position 6",
       [](Input& in) {
         // Three characters of two bytes each, which selects queryLen6 and not queryLen3.
         in.query("\xC3\xA9\xC3\xA9\xC3\xA9");
         in.locale("ESUS");
         in.day(6);
       },
       6},
      {"long query, unknown locale, day 7, position 40",
       [](Input& in) {
         // Eleven bytes; lengths beyond 6 share queryLen7, just as position 40 shares resultPos7.
         in.query("coffee shop");
         in.locale("us");
         // Neither a weekday nor a weekend day, so weekDay, sat and sun must all end at 0.
         in.day(7);
       },
       40},
      {"Wednesday in VN, no position",
       [](Input& in) {
         in.query("cafe");
         in.locale("VN");
         in.day(2);
       },
       0},
  };
  for (const auto& c : cases) {
    Input input;
    // The type operation below is given the literal 9, which is this enumerator's value, and the
    // state operation is given 0, the value of the unset open state. A case that changed either
    // field would need those calls to follow it.
    input.features()->set_source_type(kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_SERVER);
    c.build(input);
    kvz::autocomplete::KVZAutocompleteServerResult result;
    *result.mutable_suggestion() = input.suggestion;
    ServerSample filled(Number(int64_t{75}), true);
    filled.populateFeatures(result, input.request, c.position);

    ServerSample named(Number(int64_t{75}), true);
    named.populateFeatures(result, input.request, c.position);
    for (size_t i = 0; i < kSampleFeatureCount; ++i) {
      const std::string_view name = kFeatureNames[i];
      // sat and sun are listed because the day group has no common prefix. localeREST is passed
      // over although it begins with locale, and so keeps the value the filling gave it.
      for (std::string_view group :
           {"acType", "poiOpenState", "resultPos", "queryLen", "locale", "weekDay", "sat", "sun"})
        if (name.starts_with(group) && name != "localeREST") named.populateBoolFeatureMLModel(true, name);
    }
    const auto& context = input.request.request_context();
    named.populateSuggestionTypeEnumFeatures(ClientServerSample::getSuggestionsAutoCompleteTypeStr(9));
    named.populatePOIOpenStateEnumFeatures();
    named.populateBoolFeatureMLModel(true, ClientServerSample::getPOIOpenStateStr(0));
    named.populateResultFeatures();
    // size() counts bytes, as the filling does.
    named.populateQueryLengthFeatures(context.autocomplete_parameters().all_entries_with_browse().query().size());
    named.populateLocaleFeatures(context.locale());
    named.populateWeekDayFeatures(context.day_of_week());
    // The position is passed only here, after populateResultFeatures, which takes no argument; the
    // two calls together settle the resultPos flags.
    named.populateActualServerResultPosValue(c.position);
    // An empty query sets no query-length flag: those stay as they were.
    std::vector<std::string> kept;
    // Applies to the first case alone. Its seven flags were switched on above and stay at 1, while
    // the filled sample has them off, so exactly these names differ. They are listed in sorted
    // order because differingFeatures returns them that way.
    if (context.autocomplete_parameters().all_entries_with_browse().query().empty())
      kept = {"queryLen1", "queryLen2", "queryLen3", "queryLen4", "queryLen5", "queryLen6", "queryLen7"};
    EXPECT_EQ(differingFeatures(named, filled), kept) << c.what;
  }
}

// A sample whose dictionary is not all plain numbers (a number read as an
// object, a stored Number, names not entered) is filled slot by slot: it
// takes the same values as a fresh sample, and the names the filling writes.
TEST(ClientServerSampleTest, FillingASampleThatIsNotAllPlainNumbersGivesTheSameValues) {
  Input input;
  input.features()->set_source_type(static_cast<kvz::autocomplete::AutocompleteSourceType>(7));
  input.features()->set_poi_open_state(kvz::autocomplete::OPEN_STATE_IS_CLOSING_SOON);
  input.features()->set_fraction_of_match(0.1);
  input.features()->set_shown_to_user(true);
  input.features()->set_distance_to_suggestion(1200);
  // Three bytes select queryLen3, the same name that one case below preloads with 5.0, so the
  // filling has to replace that value with 1.
  input.query("abc");
  input.locale("JP");
  input.day(3);
  kvz::autocomplete::KVZAutocompleteClientResult result;
  *result.mutable_suggestion() = input.suggestion;
  ClientSample fresh(Number(int64_t{75}), false);
  fresh.populateFeatures(result, input.request);
  // Fixes the fresh sample as the plain-number side of the comparison. The loop below also
  // dereferences its slots without a null check.
  ASSERT_TRUE(fresh.featuresDict().slotsAllNumbers());

  const struct {
    const char* what;
    int64_t count;
    // Runs between creation and filling and puts the dictionary into the state under test.
    std::function<void(ClientSample&)> before;
  } cases[] = {
      {"numbers read as objects", 75,
       [](ClientSample& s) {
         // The reads are done for their effect on the dictionary and their results are dropped.
         // as_const selects access through the const sample.
         std::as_const(s).featuresDict().get("acTypeClientContacts");
         std::as_const(s).featuresDict().get("fractionOfMatch");
       }},
      {"a stored Number", 75,
       [](ClientSample& s) { s.featuresDict().set("queryLen3", std::make_shared<Number>(5.0)); }},
      {"the first ten names only", 10, [](ClientSample&) {}},
  };
  for (const auto& c : cases) {
    ClientSample sample(Number(c.count), false);
    c.before(sample);
    sample.populateFeatures(result, input.request);
    for (size_t i = 0; i < kSampleFeatureCount; ++i) {
      const float want = fresh.featuresDict().slotNumber(i)->floatValue();
      // Null is allowed only for a name that was not entered and whose filled value equals its
      // initial one. With a count of 10, distance in slot 74 must still appear, since the filling
      // gives it 1200.
      const auto* got = sample.featuresDict().slotNumber(i);
      // Entered at creation, or given a value other than the initial one.
      if (static_cast<int64_t>(i) < c.count || want != initialFeatureValue(static_cast<Feature>(i))) {
        ASSERT_NE(got, nullptr) << c.what << ": " << kFeatureNames[i];
      }
      if (got == nullptr) continue;
      EXPECT_EQ(std::bit_cast<uint32_t>(got->floatValue()), std::bit_cast<uint32_t>(want))
          << c.what << ": " << kFeatureNames[i];
      // slotFloats is a second way to read the same slots and must agree with slotNumber even in a
      // dictionary of mixed contents.
      EXPECT_EQ(std::bit_cast<uint32_t>(sample.featuresDict().slotFloats()[i]), std::bit_cast<uint32_t>(want))
          << c.what << ": " << kFeatureNames[i];
    }
  }
}

// populateSuggestionTypeEnumFeatures clears the type group whatever name it
// is given, and sets that name, unless it is "acTypeUnknown".
TEST(ClientServerSampleTest, SuggestionTypeOperationSetsTheNameItIsGiven) {
  const struct {
    std::string_view name;
    // The names that must read 1 afterwards; all the others must be at their initial value.
    std::vector<std::string_view> on;
  } cases[] = {
      {"acTypeClientContacts", {"acTypeClientContacts"}},
      {"acTypeUnknown", {}},
      {"istourist", {"istourist"}},
  };
  for (const auto& c : cases) {
    ClientSample sample(Number(int64_t{75}), false);
    // Two flags of the group are switched on first, acTypeUnknown among them, so an operation that
    // cleared only the named types would be noticed.
    sample.populateBoolFeatureMLModel(true, "acTypeServer");
    sample.populateBoolFeatureMLModel(true, "acTypeUnknown");
    sample.populateSuggestionTypeEnumFeatures(c.name);
    for (const auto& [name, bits] : featuresOf(sample)) {
      const bool on = std::find(c.on.begin(), c.on.end(), name) != c.on.end();
      // The distance from the start of the table to the name found is the slot index. The name has
      // to be in the table, or the index would be one past the last feature.
      const float initial = initialFeatureValue(static_cast<Feature>(
          std::find(kFeatureNames.begin(), kFeatureNames.end(), name) - kFeatureNames.begin()));
      EXPECT_EQ(bits, std::bit_cast<uint32_t>(on ? 1.0f : initial)) << c.name << ": " << name;
    }
    // istourist lies outside the type group but is already in the dictionary, so setting it must
    // not add an entry.
    EXPECT_EQ(sample.featuresDict().size(), kSampleFeatureCount) << c.name;
  }
}

}  // namespace
}  // namespace ranker
