// Scoring: scores handed to their entries and logged in order (client
// entries, then server entries), the server adjustment, the threshold, the
// client order, and the blocks.
#include "ranker/entry_scoring.h"

#include <google/protobuf/arena.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ranker/bundle.h"
#include "ranker/client_server_sample.h"
#include "module/testing/example_request.h"
#include "ranker/client_ranking_frelkav.h"
#include "ranker/entry_list.h"
#include "ranker/response_sections.h"
#include "ranker/ranker_configuration.h"
#include "ranker/testing/engine_testing.h"
#include "ranker/testing/scripted_model.h"
#include "wire_fixture.h"

namespace ranker {
namespace {

using kvz::autocomplete::KVZAutocompletePersonalizationRequest;
using platform::object::Dictionary;
using platform::object::Number;
using platform::object::String;
using testing::Answer;
using testing::Fails;
using testing::NoClassOne;
using testing::Probability;
using testing::ThrowsStandard;
using testing::businessKey;
using testing::clientEntry;
using testing::labelOf;
using testing::requestWithQuery;
using testing::serverEntry;

using testing::Outcome;
using testing::bytesOf;
using testing::contains;
using testing::hexOf;
using testing::kNaN;
using testing::labels;
using testing::normalHex;
using testing::rank;

// ---------------------------------------------------------------------------
// Scoring.

TEST(Engine, InferenceFailureOfOneEntryKeepsItsRequestScore) {
  // Each case is the answer for the third entry only. The description is the text the log line
  // must end in.
  struct Case {
    Answer failure;
    const char* description;
  };
  // An answer without a probability of class 1 carries no error text, so the log shows "(null)" in
  // its place.
  const Case cases[] = {{Fails{"the input is not usable"}, "the input is not usable"},
                        {NoClassOne{}, "(null)"}};
  for (const Case& c : cases) {
    // c2 asks for 0.125, below the 0.9 and 0.8 the model gives the others, so the sort by score
    // leaves the order c0, c1, c2.
    KVZAutocompletePersonalizationRequest request = requestWithQuery();
    *request.add_client_entries() = clientEntry({.label = "c0"});
    *request.add_client_entries() = clientEntry({.label = "c1"});
    *request.add_client_entries() = clientEntry({.label = "c2", .score = 0.125f});
    Dictionary metadata;
    metadata.set("MLModelVersionStringKey", String::make("v1"));
    // The script is used up in entry order, so the failure falls on c2, client entry 2 in the log.
    Outcome out = rank(request, {Probability{0.9}, Probability{0.8}, c.failure}, metadata);
    EXPECT_TRUE(contains(out.log, std::string("[XGBAutocompleteRanker] ❌ Model inference error for "
                                              "client entry 2: ") + c.description));
    EXPECT_TRUE(contains(out.log, "[XGBAutocompleteRanker] ❌ Ranking failed due to model inference error"));
    // One failed entry turns the status of the whole call to an error, but the sections and the
    // model version are still filled in. A model that throws is different: it leaves the status
    // alone.
    EXPECT_EQ(out.response.status(), kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_PROCESSING_ERROR);
    EXPECT_EQ(out.response.model_metadata().model_version(), "v1") << "the response stays complete";
    ASSERT_EQ(out.response.sections_size(), 1);
    EXPECT_EQ(labels(out.response.sections(0)), (std::vector<std::string>{"c0", "c1", "c2"}));
    EXPECT_EQ(out.response.sections(0).entries(2).score(), 0.125f);
  }
}

// Both lists go to the model in one request, client entries first; each
// result must still reach its own entry and be logged list by list.
TEST(Engine, ScoresOfBothListsReachTheirEntriesInListOrder) {
  KVZAutocompletePersonalizationRequest request = requestWithQuery();
  *request.add_client_entries() = clientEntry({.label = "c0"});
  *request.add_client_entries() = clientEntry({.label = "c1", .score = 0.125f});
  *request.add_server_entries() = serverEntry(1);
  *request.add_server_entries() = serverEntry(2);
  // Entry by entry: 0.5 goes to c0, the first failure to c1, 0.25 to server entry 0 and the second
  // failure to server entry 1. The server index in the log starts again at 0, although that entry
  // is the fourth row of the request.
  Outcome out = rank(request, {Probability{0.5}, Fails{"no"}, Probability{0.25}, Fails{"no"}});
  std::vector<std::string> scoring;
  // The match is case-sensitive and needs the trailing "for", so neither the "Max server score"
  // line nor the closing "Ranking failed due to model inference error" line is picked up.
  for (const std::string& line : out.log)
    if (line.find(" Score: ") != std::string::npos || line.find("inference error for") != std::string::npos)
      scoring.push_back(line);
  EXPECT_EQ(scoring, (std::vector<std::string>{
                         "[XGBAutocompleteRanker] Client Score: 0.5",
                         "[XGBAutocompleteRanker] ❌ Model inference error for client entry 1: no",
                         "[XGBAutocompleteRanker] Server Score: 0.25",
                         "[XGBAutocompleteRanker] ❌ Model inference error for server entry 1: no",
                     }));
  ASSERT_EQ(out.response.sections_size(), 1);
  const auto& section = out.response.sections(0);
  // Scores are looked up by label because the order within the section is not the point here. The
  // entry count is checked on the section itself, since the map would merge entries with equal
  // labels.
  std::map<std::string, float> scores;
  for (const auto& e : section.entries()) scores[labelOf(e)] = e.score();
  EXPECT_EQ(section.entries_size(), 4);
  EXPECT_EQ(scores["c0"], 0.5f);
  EXPECT_EQ(scores["c1"], 0.125f) << "a failed entry keeps its request score";
}

// Both bounds are exclusive: 0.05 and 0.999 are added to the score, while 0, 1 and a negative
// value leave it at 0.25.
TEST(Engine, ServerScoreAdjustmentAppliesStrictlyBetweenZeroAndOne) {
  const double adjustments[] = {0.05, 0.0, 1.0, -0.05, 0.999};
  for (double adjustment : adjustments) {
    KVZAutocompletePersonalizationRequest request = requestWithQuery();
    *request.add_server_entries() = serverEntry(1);
    const AutocompleteRankerConfiguration t{.enableAutocompleteRankerModule = true,
                                            .serverScoreAdjustment = adjustment};
    Outcome out = rank(request, {Probability{0.25}}, {}, t);
    const bool applies = adjustment > 0 && adjustment < 1;
    // The sum is not clamped to 1: with 0.999 the entry scores 1.249.
    const double expected = applies ? 0.25 + adjustment : 0.25;
    EXPECT_EQ(out.response.sections(0).entries(0).score(), static_cast<float>(expected)) << adjustment;
    // The log shows the adjusted score as a double, whereas the entry holds it narrowed to float.
    // So the sum has to be made in double, and before the line is logged.
    EXPECT_TRUE(contains(out.log, "[XGBAutocompleteRanker] Server Score: " +
                                      Number::make(expected)->description()))
        << adjustment;
  }
}

// The first server scores 0.2 and a later one 0.9. With 0.2 as threshold the client at 0.3 enters
// the client-only section and the one at 0.1 does not; with 0.9 neither would.
TEST(Engine, ThresholdIsTheFirstServerScore) {
  KVZAutocompletePersonalizationRequest request = requestWithQuery();
  *request.add_client_entries() = clientEntry({.label = "fav high", .sourceType = 8});
  *request.add_client_entries() = clientEntry({.label = "fav low", .sourceType = 8});
  for (int i = 0; i < 3; ++i) *request.add_server_entries() = serverEntry(100 + i, {}, "s" + std::to_string(i));
  auto& sections = *request.mutable_place_response()->mutable_results()->mutable_autocomplete();
  // Both clients have the source type this section admits, so the score alone decides between
  // them.
  auto& clientOnly = *sections.add_sections();
  clientOnly.set_client_only(true);
  clientOnly.add_admitted_source_types(kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_FAVORITE);
  // The interleaved section comes second and receives what the client-only section left: the three
  // servers and the refused client.
  sections.add_sections()->set_interleave(true);

  // The first two answers are the clients', the last three the servers' in request order.
  Outcome out = rank(request, {Probability{0.3}, Probability{0.1}, Probability{0.2},
                               Probability{0.9}, Probability{0.5}});
  EXPECT_TRUE(contains(out.log, "[XGBAutocompleteRanker] 🥇 Max server score: 0.2000"));
  EXPECT_EQ(labels(out.response.sections(0)), std::vector<std::string>{"fav high"});
  // The server list is merged in request order: 0.2 against 0.1 takes the server first.
  EXPECT_EQ(labels(out.response.sections(1)),
            (std::vector<std::string>{"s0", "s1", "s2", "fav low"}));
}

// Without a server entry the threshold is -1, which even a client with probability 0 exceeds, so
// the client-only section takes the entry.
TEST(Engine, NoServerEntriesGiveThresholdMinusOne) {
  KVZAutocompletePersonalizationRequest request = requestWithQuery();
  *request.add_client_entries() = clientEntry({.label = "low", .sourceType = 8});
  auto& result = *request.mutable_place_response()->mutable_results()->mutable_autocomplete();
  auto& clientOnly = *result.add_sections();
  clientOnly.set_client_only(true);
  clientOnly.add_admitted_source_types(kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_FAVORITE);
  Outcome out = rank(request, {Probability{0.0}});
  EXPECT_TRUE(contains(out.log, "[XGBAutocompleteRanker] ⚠️ No server entries available for scoring"));
  EXPECT_EQ(labels(out.response.sections(0)), std::vector<std::string>{"low"});
}

// A NaN score can only come from the request, through an entry whose classification failed, so the
// test combines the two.
TEST(Engine, ClientEntriesAreSortedByScoreWithNaNLast) {
  KVZAutocompletePersonalizationRequest request = requestWithQuery();
  for (const char* label : {"a", "b", "c", "d"}) *request.add_client_entries() = clientEntry({.label = label});
  // "d" keeps its request score NaN: its classification fails.
  request.mutable_client_entries(3)->set_score(kNaN);
  Outcome out = rank(request, {Probability{0.4}, Probability{0.7}, Probability{0.4}, Fails{"x"}});
  // "a" and "c" tie at 0.4 and their relative order is left open: only the ends of the list are
  // checked.
  const auto order = labels(out.response.sections(0));
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], "b");
  EXPECT_EQ(order[3], "d");
}

// std::sort and its relatives need a strict weak order. A plain a > b is none once NaN occurs: NaN
// would be equivalent to both 1 and 0.5, although 1 comes before 0.5.
TEST(Engine, ScoreOrderIsAStrictWeakOrderThatAgreesWithScoreGreater) {
  // The values are picked for their edge cases: two NaN entries must be equivalent to each other,
  // -0 and 0 must be equivalent though their bits differ, and negative infinity must still come
  // before NaN.
  const float values[] = {kNaN, 1.0f, -0.0f, 0.0f, std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 0.5f, kNaN};
  std::vector<ResultEntry> entries(std::size(values));
  for (std::size_t i = 0; i < std::size(values); ++i) entries[i].set_score(values[i]);
  for (const auto& a : entries) {
    // Irreflexive: no entry comes before itself, NaN included.
    EXPECT_FALSE(scoreOrder(a, a));
    for (const auto& b : entries) {
      // The two functions are compared on numbers only, because they differ on purpose when one
      // side is NaN.
      if (!std::isnan(a.score()) && !std::isnan(b.score())) {
        EXPECT_EQ(scoreOrder(a, b), scoreGreater(a, b));
      }
      // Asymmetric: at most one of two entries comes before the other.
      if (scoreOrder(a, b)) {
        EXPECT_FALSE(scoreOrder(b, a));
      }
      for (const auto& c : entries) {
        // Incomparability is transitive.
        auto equivalent = [](const ResultEntry& x, const ResultEntry& y) {
          return !scoreOrder(x, y) && !scoreOrder(y, x);
        };
        if (equivalent(a, b) && equivalent(b, c)) {
          EXPECT_TRUE(equivalent(a, c));
        }
      }
    }
  }
  // Entry 0 is NaN and entry 1 is 1. scoreGreater is false both ways, where scoreOrder puts the 1
  // first.
  EXPECT_FALSE(scoreGreater(entries[0], entries[1]));
  EXPECT_FALSE(scoreGreater(entries[1], entries[0]));
}

// ---------------------------------------------------------------------------
// Scoring in blocks.

// Scores a sample from all its features, so that a score handed to another
// entry, or a sample filled for another server position, changes the answer.
// A "kinvoyRank" of kFailRank fails the prediction, one of kNoClassOneRank
// answers without a probability of class 1. Records each request's size.
class FeatureModel : public platform::ml::Model {
 public:
  // Both marker ranks lie far above the ranks blockRequest hands out, which are at most 64 in
  // these tests, so an entry fails only when setRank asks for it.
  static constexpr int32_t kFailRank = 1000;
  static constexpr int32_t kNoClassOneRank = 1001;

  const platform::ml::ModelDescription& modelDescription() const override { return description_; }
  platform::ml::Result<platform::ml::FeatureSet> prediction(const platform::ml::FeatureProvider& input,
                                                            const platform::ml::PredictionOptions&) const override {
    const std::vector<std::string>& names = ClientServerSample::allFeatures();
    // Each feature is weighted by its position, 1 for the first name, 2 for the second and so on,
    // so two features that swap values change the sum too.
    double sum = 0;
    for (std::size_t k = 0; k < names.size(); ++k)
      sum += static_cast<double>(k + 1) * input.featureValueForName(names[k])->doubleValue();
    const double rank = input.featureValueForName("kinvoyRank")->doubleValue();
    // The ranks are small whole numbers, which a double holds exactly, so comparing with == is
    // sound here.
    if (rank == kFailRank) return platform::ml::Error(platform::ml::ErrorCode::kInvalidArgument, "rank refused");
    platform::ml::FeatureSet out;
    if (rank == kNoClassOneRank) {
      // Only class 0 gets a probability. The prediction itself succeeds, and the failure appears
      // when the probability of class 1 is read.
      out.set("classProbability", platform::ml::FeatureValue::fromDictionary({{0, 1.0}}));
      return out;
    }
    const double scaled = sum * 0.0137;
    // Keeps the fractional part of the scaled sum and maps it to 0.05 up to 0.95. A sum of 100
    // gives 1.37, then 0.37, then p = 0.383 and class 0. floor rounds downwards, so negative sums,
    // as the -100000 initial distances can cause, work as well: -100 gives 0.63 and p = 0.617.
    const double p = 0.05 + 0.9 * (scaled - std::floor(scaled));
    return platform::ml::FeatureSet::classifierOutput(p > 0.5 ? 1 : 0, 1.0 - p, p);
  }
  void predictEachInto(std::span<const platform::ml::FeatureProvider* const> inputs,
                       std::span<platform::ml::PredictionSlot> results,
                       const platform::ml::PredictionOptions& options) const override {
    // The size is recorded before the base class does the predictions, so one call adds one
    // element however its rows turn out.
    request_sizes_.push_back(inputs.size());
    Model::predictEachInto(inputs, results, options);
  }
  const std::vector<std::size_t>& requestSizes() const { return request_sizes_; }

 private:
  platform::ml::ModelDescription description_;
  // Mutable because the model interface predicts through const methods. The sizes add up over the
  // model's life, so a test that reads them uses a new model for each run.
  mutable std::vector<std::size_t> request_sizes_;
};

// The engine with another scoring block size.
class RankerWithBlockSize : public XGBAutocompleteRanker {
 public:
  // SIZE_MAX puts all entries into one block, which the tests use as the reference run.
  explicit RankerWithBlockSize(std::size_t size) : size_(size) {}

 protected:
  std::size_t scoringBlockSize() const override { return size_; }

 private:
  std::size_t size_;
};

// Entries whose features differ from one to the next, some far enough to be
// demoted, a prominent client, keyed, keyless, client-only and interleaved
// sections: every stage after the scoring shows in the answer and the log.
KVZAutocompletePersonalizationRequest blockRequest(int clientCount, int serverCount) {
  KVZAutocompletePersonalizationRequest request = requestWithQuery();
  // The types repeat every seven clients. The client-only section below admits favorites and
  // contacts, types 8 and 7, so some clients qualify by type and others do not.
  const int sourceTypes[] = {8, 7, 10, 4, 8, 11, 2};
  for (int i = 0; i < clientCount; ++i) {
    auto& entry = *request.add_client_entries();
    entry = clientEntry({.label = "c" + std::to_string(i),
                         .sourceType = sourceTypes[i % 7],
                         .score = 0.01f * static_cast<float>(i),
                         .distanceFromUser = 1000 * (i + 1),
                         .distanceFromViewportCenter = 17000.0 * (i % 5),
                         .prominent = i == 3});
    // The rank equals the client's index, so no two clients share all their features and a score
    // given to the wrong client shows.
    entry.mutable_client_result()->mutable_suggestion()->mutable_ranking_features()->set_kinvoy_rank(i);
  }
  for (int i = 0; i < serverCount; ++i) {
    auto& entry = *request.add_server_entries();
    // Server ids start at 1, so the business keys 3 and 1 below find entries as soon as there are
    // three servers.
    entry = serverEntry(static_cast<uint64_t>(i + 1), 0.3f + 0.02f * static_cast<float>(i), "s" + std::to_string(i));
    auto& features = *entry.mutable_server_result()->mutable_suggestion()->mutable_ranking_features();
    // Ranks repeat every 5 servers and match fractions every 3, so the pair repeats only after 15.
    features.set_kinvoy_rank(i % 5);
    features.set_fraction_of_match(0.1 * (i % 3));
  }
  auto& result = *request.mutable_place_response()->mutable_results()->mutable_autocomplete();
  // The keys are listed against the request's order, 3 before 1.
  auto& keyed = *result.add_sections();
  *keyed.add_keys() = businessKey(3);
  *keyed.add_keys() = businessKey(1);
  *result.add_sections()->add_keys() = businessKey(99);  // matches nothing: takes the prominent client
  auto& clientOnly = *result.add_sections();
  clientOnly.set_client_only(true);
  clientOnly.add_admitted_source_types(kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_FAVORITE);
  clientOnly.add_admitted_source_types(kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_CONTACTS);
  result.add_sections()->set_interleave(true);
  return request;
}

void setRank(ResultEntry& entry, int32_t rank) {
  // The side is chosen with has_server_result first, because a protobuf mutable_ accessor creates
  // the message it is asked for and would add a result to the wrong side.
  auto& suggestion = entry.has_server_result() ? *entry.mutable_server_result()->mutable_suggestion()
                                               : *entry.mutable_client_result()->mutable_suggestion();
  suggestion.mutable_ranking_features()->set_kinvoy_rank(rank);
}

// Each block is one model request; the last may be shorter.
std::vector<std::size_t> blocksOf(std::size_t entries, std::size_t blockSize) {
  std::vector<std::size_t> sizes;
  // 13 entries in blocks of 5 give 5, 5, 3. The block size must be at least 1: with 0 the loop
  // would never advance.
  for (std::size_t first = 0; first < entries; first += blockSize) sizes.push_back(std::min(blockSize, entries - first));
  return sizes;
}

// The block size may change only how many model requests are made, not a byte of the answer or a
// line of the log.
TEST(Engine, ScoringInBlocksKeepsTheAnswerAndTheLog) {
  // 7 client and 6 server entries; failures at the first and last entry of
  // each list, so that blocks begin and end on them.
  KVZAutocompletePersonalizationRequest request = blockRequest(7, 6);
  // In the common numbering the clients are entries 0 to 6 and the servers 7 to 12, so the
  // failures sit at 0, 6, 7 and 12. Both kinds of failure occur in each list.
  setRank(*request.mutable_client_entries(0), FeatureModel::kFailRank);
  setRank(*request.mutable_client_entries(6), FeatureModel::kNoClassOneRank);
  setRank(*request.mutable_server_entries(0), FeatureModel::kNoClassOneRank);
  setRank(*request.mutable_server_entries(5), FeatureModel::kFailRank);
  // The request is serialized once, so that every run ranks the same bytes.
  const Bytes data = bytesOf(request);
  const AutocompleteRankerConfiguration tuning{.enableAutocompleteRankerModule = true,
                                               .serverScoreAdjustment = 0.05};

  const Outcome whole = rank(RankerWithBlockSize(SIZE_MAX), data, std::make_shared<FeatureModel>(), {}, tuning);
  ASSERT_EQ(whole.response.status(), kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_PROCESSING_ERROR);
  // Makes sure the reference run really contains the failures. Otherwise the comparisons below
  // could agree without testing them.
  ASSERT_TRUE(contains(whole.log, "[XGBAutocompleteRanker] ❌ Model inference error for client entry 0: rank refused"));
  ASSERT_TRUE(contains(whole.log, "[XGBAutocompleteRanker] ❌ Model inference error for server entry 5: rank refused"));
  // With 7 clients and 13 entries, 6 and 8 put the list boundary inside a block, 7 puts it between
  // two, 12 leaves one entry over, and 13 and 14 fit everything into one request. 0 must behave
  // like 1.
  for (const std::size_t blockSize : {0, 1, 2, 3, 5, 6, 7, 8, 12, 13, 14}) {
    auto model = std::make_shared<FeatureModel>();
    const Outcome blocked = rank(RankerWithBlockSize(blockSize), data, model, {}, tuning);
    // Hex makes a mismatch readable in the test output.
    EXPECT_EQ(hexOf(blocked.bytes), hexOf(whole.bytes)) << blockSize;
    EXPECT_EQ(blocked.log, whole.log) << blockSize;
    EXPECT_EQ(model->requestSizes(), blocksOf(13, std::max<std::size_t>(blockSize, 1))) << blockSize;
  }
}

// The limit counts both lists together: 32 clients and 32 servers fill one block of 64, and a 33rd
// server goes into a second request of one row.
TEST(Engine, OneScoringBlockHoldsTheTypicalRequestAndOneMoreEntryStartsAnother) {
  constexpr int kBlock = static_cast<int>(kScoringBlockSize);
  struct Case {
    int clients;
    int servers;
    std::vector<std::size_t> requests;
  };
  const Case cases[] = {
      {10, 10, {20}},
      {kBlock / 2, kBlock - kBlock / 2, {kScoringBlockSize}},
      {kBlock / 2, kBlock - kBlock / 2 + 1, {kScoringBlockSize, 1}},
      {kBlock + 1, 0, {kScoringBlockSize, 1}},
  };
  for (const Case& c : cases) {
    const Bytes data = bytesOf(blockRequest(c.clients, c.servers));
    auto model = std::make_shared<FeatureModel>();
    // This is the engine itself, without an override, so its own block size is what the recorded
    // requests show.
    const Outcome blocked = rank(XGBAutocompleteRanker(), data, model);
    EXPECT_EQ(model->requestSizes(), c.requests) << c.clients << " + " << c.servers;
    const Outcome whole = rank(RankerWithBlockSize(SIZE_MAX), data, std::make_shared<FeatureModel>());
    EXPECT_EQ(hexOf(blocked.bytes), hexOf(whole.bytes)) << c.clients << " + " << c.servers;
    EXPECT_EQ(blocked.log, whole.log) << c.clients << " + " << c.servers;
  }
}

// The bundled model evaluates a request's rows together, in groups: its
// scores must not depend on how the entries fall into blocks.
TEST(Engine, BundledModelGivesTheSameAnswerWhateverTheBlocks) {
  const auto model = platform::ml::loadModel(bundleResourcePath() / kBundledModelFileName);
  ASSERT_TRUE(model.ok()) << model.error().localizedDescription();
  const Bytes data = bytesOf(example::requestWithSuggestions(500, 500));
  const Outcome whole = rank(RankerWithBlockSize(SIZE_MAX), data, model.value());
  // Two failed runs could give equal answers, so the reference has to succeed first.
  ASSERT_EQ(whole.response.status(), kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_SUCCESS);
  // With 500 + 500 entries, 7 leaves a last block of 6, 64 leaves one of 40 and 999 leaves a
  // single row. The bytes are compared, so the scores must match exactly, not just closely.
  for (const std::size_t blockSize : {std::size_t{1}, std::size_t{7}, kScoringBlockSize, std::size_t{999}}) {
    const Outcome blocked = rank(RankerWithBlockSize(blockSize), data, model.value());
    EXPECT_EQ(hexOf(blocked.bytes), hexOf(whole.bytes)) << blockSize;
    EXPECT_EQ(blocked.log, whole.log) << blockSize;
  }
}


// The lines of the scoring, from the first score to the exception: what a
// scoring of one entry at a time writes before the model throws. The client
// entries are scored and logged, then demoted and sorted, and only then are
// the server entries scored. A model that throws after it has stored every
// result of its batch fails the call too, after the lines of every score.
// Each time the exception line comes once and the answer is status 4 alone.
TEST(Engine, ModelThatThrowsLeavesTheLinesOfTheEntriesScoredBeforeIt) {
  const std::string exception = "[XGBAutocompleteRanker] ❌ Exception during ranking: model exploded";
  const std::string client = "[XGBAutocompleteRanker] Client Score: ";
  const std::string server = "[XGBAutocompleteRanker] Server Score: ";
  auto scripted = [](std::vector<Answer> script) { return std::make_shared<testing::ScriptedModel>(script); };
  const auto afterItsResults = std::make_shared<testing::ThrowsAfterItsResults>();
  struct Case {
    const char* name;
    int clients;
    int servers;
    platform::ml::ModelPtr model;
    std::vector<std::string> lines;
  };
  // In the second case the exception waits until server entry 0 is read, so both client scores are
  // logged first. In the last two every entry has its result, and the exception surfaces only
  // after both lists are scored.
  const Case cases[] = {
      {"throws at the second client", 2, 0, scripted({Probability{0.3}, ThrowsStandard{}}),
       {client + "0.3", exception}},
      {"throws at the first server", 2, 1, scripted({Probability{0.3}, Probability{0.2}, ThrowsStandard{}}),
       {client + "0.3", client + "0.2", exception}},
      {"throws after the results of clients alone", 2, 0, afterItsResults,
       {client + "0.5", client + "0.5", exception}},
      {"throws after the results of clients and a server", 2, 1, afterItsResults,
       {client + "0.5", client + "0.5", server + "0.5", exception}},
  };
  for (const Case& c : cases) {
    KVZAutocompletePersonalizationRequest request = requestWithQuery();
    for (int i = 0; i < c.clients; ++i) *request.add_client_entries() = clientEntry({.label = "c" + std::to_string(i)});
    for (int i = 0; i < c.servers; ++i) *request.add_server_entries() = serverEntry(static_cast<uint64_t>(i + 1));
    const Outcome out = rank(XGBAutocompleteRanker(), bytesOf(request), c.model);
    EXPECT_EQ(out.calls, 1) << c.name;
    // The whole answer is compared, so a section or model metadata left beside the status would
    // fail the test.
    EXPECT_EQ(hexOf(out.bytes), normalHex("2004")) << c.name;
    EXPECT_EQ(std::count(out.log.begin(), out.log.end(), exception), 1) << c.name;
    // This line precedes the first score and marks where the slice begins. Its 75 is the sample's
    // feature count.
    const auto first = std::find(out.log.begin(), out.log.end(), "[XGBAutocompleteRanker] 🔢 Using 75 features for ranking");
    // Stops the test here, since first + 1 below would step past the end of the log if the line
    // were absent.
    ASSERT_NE(first, out.log.end()) << c.name;
    const auto last = std::find(first, out.log.end(), exception);
    ASSERT_NE(last, out.log.end()) << c.name;
    // The slice leaves out the feature line and includes the exception line. Any other line logged
    // between them fails the test as well.
    EXPECT_EQ(std::vector<std::string>(first + 1, last + 1), c.lines) << c.name;
  }
}

}  // namespace
}  // namespace ranker
