// Hostile requests and host inputs through the whole ranking call: nesting
// past the parser's limit, in the request or in the answer, a request of tens of megabytes, non-finite scores,
// distances, coordinates and levels, and metadata of the wrong kind. Each
// gets a ranking response with a status (and the sanitizer build runs them
// under AddressSanitizer and UndefinedBehaviorSanitizer).
#include <google/protobuf/io/coded_stream.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "autocomplete/ranking_exchange.pb.h"
#include "fuzz/ranking_call.h"
#include "module/testing/example_request.h"

namespace fuzz {
namespace {

namespace example = ranker::example;
using kvz::autocomplete::KVZAutocompletePersonalizationRequest;
using kvz::autocomplete::KVZAutocompletePersonalizationResponse;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Model choices of fuzz::Choices.
constexpr std::uint8_t kExampleModel = 1;
// The three model constants fill only bits 0-2 of Choices::model, so a test can still set a flag
// above them, as the metadata test does with 16.
constexpr std::uint8_t kNanForest = 3;
constexpr std::uint8_t kScriptedModel = 5;
constexpr std::uint8_t kFailingModel = 6;

// The example model, enabled, default levels, every metadata key of the
// right kind.
Choices rankedChoices(std::uint8_t model = kExampleModel, std::uint8_t param = 0) {
  // The values follow the field order of Choices: model, modelParam, enable, factors, metadata. An
  // enable of 1 has the low bits 01, which is true; zero factor bytes leave all six levels absent;
  // 0x55 is 01 01 01 01, code 1 (right kind) for four keys, so two such bytes cover the eight.
  return Choices{model, param, 1, {0, 0, 0}, {0x55, 0x55}};
}

// Partial serialization does not check required fields, so an incomplete message can still be sent
// as a request.
Bytes bytesOf(const KVZAutocompletePersonalizationRequest& request) {
  std::string s;
  EXPECT_TRUE(request.SerializePartialToString(&s));
  return Bytes(s.begin(), s.end());
}

// A status of -1 means the answer did not parse or carried no status. No test expects it, so such
// an answer cannot pass for a ranked one.
struct Outcome {
  int status = -1;
  std::size_t size = 0;
  std::string fault;
  Bytes answer;
};

// Builds the RankingCall first, because its constructor publishes the levels that the call then
// reads. The answer is judged twice: answerFault checks the general promise, and the parsed status
// lets a test tell which of the allowed outcomes it got.
Outcome rank(const Choices& choices, const Bytes& request) {
  const RankingCall call(choices);
  Outcome outcome;
  outcome.answer = call.rank(request);
  outcome.size = outcome.answer.size();
  outcome.fault = answerFault(call, request, outcome.answer);
  KVZAutocompletePersonalizationResponse response;
  // The parser takes an int length, so answers must stay below 2 GiB; the largest one here is a
  // little over 32 MiB.
  if (response.ParsePartialFromArray(outcome.answer.data(), static_cast<int>(outcome.answer.size())) &&
      response.has_status())
    outcome.status = response.status();
  return outcome;
}

// Appends `depth` nested groups of field 100, which the request does not
// declare, to the request's bytes.
Bytes withNestedGroups(Bytes bytes, int depth) {
  // Tag 100 << 3 | 3 is 803, as a varint A3 06; the end tag is 804, A4 06. All starts come before
  // the ends, so the groups nest instead of standing side by side: depth 2 gives A3 06 A3 06 A4 06
  // A4 06.
  for (int i = 0; i < depth; ++i) bytes.insert(bytes.end(), {0xA3, 0x06});  // start group 100
  for (int i = 0; i < depth; ++i) bytes.insert(bytes.end(), {0xA4, 0x06});  // end group 100
  return bytes;
}

class RankingCallLimits : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { silenceLogs(); }
};

// Checks both sides of the boundary with the same request: exactly the limit is still ranked, one
// more level is refused. The depth of 100000 adds 400000 bytes of groups and shows that the
// refusal does not depend on being only just past the limit.
TEST_F(RankingCallLimits, NestingPastTheParserLimitIsAProcessingError) {
  // The limit counts the levels nested below the request.
  const int limit = google::protobuf::io::CodedInputStream::GetDefaultRecursionLimit();
  const Bytes request = bytesOf(example::typicalRequest());

  const Outcome atLimit = rank(rankedChoices(), withNestedGroups(request, limit));
  EXPECT_EQ(atLimit.fault, "");
  EXPECT_EQ(atLimit.status, 1);

  for (int depth : {limit + 1, 100000}) {
    const Outcome past = rank(rankedChoices(), withNestedGroups(request, depth));
    EXPECT_EQ(past.fault, "") << depth;
    // 20 is the tag of field 4 as a varint (4 << 3 | 0) and 04 its value, so the answer is status
    // 4 and nothing else.
    EXPECT_EQ(past.answer, (Bytes{0x20, 0x04})) << depth;
  }
}

TEST_F(RankingCallLimits, EntryNestedOneLevelTooDeepForTheAnswerIsAProcessingError) {
  // An entry sits one level deeper in the answer than in the request: its
  // content may nest two levels less than the limit.
  const int limit = google::protobuf::io::CodedInputStream::GetDefaultRecursionLimit();
  // With a limit of 100, 98 levels inside an entry reach depth 99 in the request and 100 in the
  // answer, which still parses. 99 levels reach 100 in the request, which is accepted, but 101 in
  // the answer. The second case therefore fails on the answer, not on reading the request.
  for (int levels : {limit - 2, limit - 1}) {
    KVZAutocompletePersonalizationRequest request = example::typicalRequest();
    // The unknown fields are a string of raw wire bytes that serialization writes out as they
    // stand, so the groups end up inside the first client entry.
    std::string& unknown = *request.mutable_client_entries(0)->mutable_unknown_fields();
    const Bytes groups = withNestedGroups({}, levels);
    unknown.append(groups.begin(), groups.end());
    const Outcome outcome = rank(rankedChoices(), bytesOf(request));
    EXPECT_EQ(outcome.fault, "") << levels;
    if (levels == limit - 2) {
      EXPECT_EQ(outcome.status, 1) << levels;
    } else {
      EXPECT_EQ(outcome.answer, (Bytes{0x20, 0x04})) << levels;
    }
  }
}

TEST_F(RankingCallLimits, RequestOfTensOfMegabytesIsRanked) {
  KVZAutocompletePersonalizationRequest request = example::typicalRequest();
  // 32 << 20 is 33554432 bytes. The text alone has that size and its tags and lengths add more, so
  // an answer larger than this must contain the entry.
  const std::size_t big = std::size_t{32} << 20;
  request.mutable_client_entries(0)->mutable_client_result()->mutable_suggestion()->set_text(std::string(big, 'a'));
  const Outcome outcome = rank(rankedChoices(), bytesOf(request));
  EXPECT_EQ(outcome.fault, "");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_GT(outcome.size, big) << "the big entry is placed in a section";
}

TEST_F(RankingCallLimits, NonFiniteScoresDistancesCoordinatesAndLevelsAreRanked) {
  using Edit = std::function<void(KVZAutocompletePersonalizationRequest&)>;
  // Each helper returns an edit that runs later, in the loop over the cases, so the edit captures
  // its values by copy; references to the helper's parameters would dangle by then.
  auto everyScore = [](float score) -> Edit {
    return [score](KVZAutocompletePersonalizationRequest& r) {
      for (auto& e : *r.mutable_client_entries()) e.set_score(score);
      for (auto& e : *r.mutable_server_entries()) e.set_score(score);
    };
  };
  auto everyDistance = [](double fromCenter, int32_t fromUser) -> Edit {
    return [=](KVZAutocompletePersonalizationRequest& r) {
      for (auto& e : *r.mutable_client_entries()) {
        // The mutable accessors create the messages that are absent, so every client entry gets
        // the distances, even one that had no ranking features before.
        auto* f = e.mutable_client_result()->mutable_suggestion()->mutable_ranking_features();
        f->set_distance_to_suggestion_from_viewport_center(fromCenter);
        f->set_distance_to_suggestion(fromUser);
        // A fixed age keeps the rows comparable: they differ in their distances and not in how old
        // the entries are.
        f->set_age(0);
      }
    };
  };
  auto userAt = [](double latitude, double longitude) -> Edit {
    return [=](KVZAutocompletePersonalizationRequest& r) {
      auto* c = r.mutable_request_context()->mutable_device_location()->mutable_coordinate();
      c->set_latitude(latitude);
      c->set_longitude(longitude);
    };
  };
  auto viewport = [](double south, double north) -> Edit {
    return [=](KVZAutocompletePersonalizationRequest& r) {
      auto* region = r.mutable_request_context()
                         ->mutable_autocomplete_parameters()
                         ->mutable_all_entries_with_browse()
                         ->mutable_viewport_info()
                         ->mutable_region();
      region->set_south_latitude(south);
      region->set_north_latitude(north);
      // Both viewport rows get this NaN, so the infinite one mixes infinite latitudes with a NaN
      // longitude. The east longitude keeps whatever the request had.
      region->set_west_longitude(kNaN);
    };
  };
  const Edit none = [](KVZAutocompletePersonalizationRequest&) {};
  // factors: six 4-bit level indexes (see Choices): 13 NaN, 11 +inf, 12 -inf.
  auto levels = [](std::uint8_t nibble) {
    Choices c = rankedChoices();
    // One byte holds two levels, so 13 becomes 0xDD and three such bytes set all six. The enable
    // level stays true from rankedChoices, so a status of 5 in these rows comes from the numeric
    // levels.
    const auto both = static_cast<std::uint8_t>(nibble | nibble << 4);
    c.factors[0] = c.factors[1] = c.factors[2] = both;
    return c;
  };

  struct Case {
    const char* what;
    Choices choices;
    Edit edit;
    // The expected status: 1 ranked, 4 processing error, 5 ranking turned off.
    int status;
  } cases[] = {
      {"NaN request scores, model fails at the first entry", rankedChoices(kFailingModel, 0), everyScore(kNaN), 4},
      {"+inf request scores, model fails at the first entry", rankedChoices(kFailingModel, 0), everyScore(kInf), 4},
      {"-inf request scores, no model score", rankedChoices(kFailingModel, 0), everyScore(-kInf), 4},
      {"NaN model scores", rankedChoices(kNanForest), none, 1},
      {"NaN, 2, 0.75, 0.3, ... model scores", rankedChoices(kScriptedModel, 5), none, 1},
      {"+inf, 1e30, 0, NaN, ... model scores", rankedChoices(kScriptedModel, 6), none, 1},
      {"NaN distances from the viewport centre", rankedChoices(), everyDistance(kNaN, 60000), 1},
      {"+inf distances from the viewport centre", rankedChoices(), everyDistance(kInf, INT32_MAX), 1},
      {"-inf distances, negative distance from the user", rankedChoices(), everyDistance(-kInf, INT32_MIN), 1},
      {"far distances with scripted NaN scores", rankedChoices(kScriptedModel, 5), everyDistance(kInf, 60000), 1},
      {"NaN user location", rankedChoices(), userAt(kNaN, kNaN), 1},
      {"infinite user location", rankedChoices(), userAt(kInf, -kInf), 1},
      {"NaN viewport", rankedChoices(), viewport(kNaN, kNaN), 1},
      {"infinite viewport", rankedChoices(), viewport(-kInf, kInf), 1},
      {"NaN levels", levels(13), none, 1},
      {"-inf levels", levels(12), none, 1},
      {"+inf levels (the length threshold turns ranking off)", levels(11), none, 5},
  };
  for (const Case& c : cases) {
    // A fresh request for each row, since the edits change it in place and would otherwise pile
    // up.
    KVZAutocompletePersonalizationRequest request = example::typicalRequest();
    c.edit(request);
    const Outcome outcome = rank(c.choices, bytesOf(request));
    EXPECT_EQ(outcome.fault, "") << c.what;
    EXPECT_EQ(outcome.status, c.status) << c.what;
  }
}

TEST_F(RankingCallLimits, MetadataOfTheWrongKindIsAProcessingErrorAndOddValuesAreCopied) {
  const Bytes request = bytesOf(example::typicalRequest());
  for (int key = 0; key < 8; ++key) {
    for (std::uint8_t code : {2, 3}) {  // 2: odd but of the right kind, 3: the wrong kind
      Choices choices = rankedChoices();
      choices.metadata[0] = choices.metadata[1] = 0;
      // Four keys share a byte, two bits each, and the other seven keys stay absent. Key 5 with
      // code 3 sets byte 1 to 3 << 2, which is 0x0C.
      choices.metadata[key / 4] = static_cast<std::uint8_t>(code << (2 * (key % 4)));
      const Outcome outcome = rank(choices, request);
      EXPECT_EQ(outcome.fault, "") << "key " << key << " code " << int{code};
      EXPECT_EQ(outcome.status, code == 3 ? 4 : 1) << "key " << key << " code " << int{code};
    }
  }
  Choices noDictionary = rankedChoices();
  // Bit 4 makes the host give no dictionary at all, which must rank like an empty one.
  noDictionary.model |= 16;
  EXPECT_EQ(rank(noDictionary, request).status, 1);
}

}  // namespace
}  // namespace fuzz
