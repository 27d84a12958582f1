#include "ranker/xgb_autocomplete_ranker.h"

#include <google/protobuf/arena.h>
#include <google/protobuf/io/coded_stream.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "module/host/example_request.h"
#include "ranker/bundle.h"
#include "ranker/client_ranking_frelkav.h"
#include "ranker/client_server_sample.h"
#include "ranker/distance_demotion.h"
#include "ranker/entry_list.h"
#include "ranker/entry_scoring.h"
#include "ranker/request_parsing.h"
#include "ranker/response_answer.h"
#include "ranker/response_sections.h"
#include "ranker/ranker_configuration.h"
#include "ranker/testing/scripted_model.h"
#include "wire_fixture.h"

namespace ranker {
namespace {

using kvz::autocomplete::AutocompleteEntry;
using kvz::autocomplete::KVZAutocompletePersonalizationRequest;
using kvz::autocomplete::KVZAutocompletePersonalizationResponse;
using kvz::place_request::AutocompleteSection;
using kvz::place_request::PlaceResponse;
using platform::object::Dictionary;
using platform::object::Number;
using platform::object::String;
using testing::Answer;
using testing::ClientFields;
using testing::Fails;
using testing::NoClassOne;
using testing::Probability;
using testing::ProcessLogRecorder;
using testing::ScriptedModel;
using testing::ThrowsStandard;
using testing::ThrowsUnknown;
using testing::businessKey;
using testing::clientEntry;
using testing::labelOf;
using testing::requestWithQuery;
using testing::serverEntry;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The experiment settings' defaults, with the module enabled.
constexpr AutocompleteRankerConfiguration kEnabled{.enableAutocompleteRankerModule = true};

struct Outcome {
  int calls = 0;
  Bytes bytes;
  KVZAutocompletePersonalizationResponse response;
  std::vector<std::string> log;
};

Bytes bytesOf(const KVZAutocompletePersonalizationRequest& request) {
  std::string s;
  request.SerializePartialToString(&s);
  return Bytes(s.begin(), s.end());
}

std::string hexOf(const Bytes& bytes) { return wire::ToHex(std::string(bytes.begin(), bytes.end())); }
std::string normalHex(std::string_view hex) { return wire::ToHex(wire::FromHex(hex)); }

Outcome rank(const XGBAutocompleteRanker& engine, const Bytes& data,
             const platform::ml::ModelPtr& model, const Dictionary& metadata = {},
             const AutocompleteRankerConfiguration& c = kEnabled) {
  Outcome out;
  ProcessLogRecorder recorder;
  engine.rankWithRequestData(
      data, model, metadata, c.viewportFreshnessThreshold, c.scoreDemotionFactor, c.distanceThresholdForSuppression,
      c.ageThresholdForDistanceSuppression, c.enableAutocompleteRankerModule, c.serverScoreAdjustment,
      c.lengthThreshold,
      [&](std::optional<Bytes> bytes, std::exception_ptr error) {
        ++out.calls;
        EXPECT_FALSE(error);
        ASSERT_TRUE(bytes);
        out.bytes = *bytes;
      });
  out.log = recorder.lines();
  EXPECT_TRUE(out.response.ParsePartialFromArray(out.bytes.data(), static_cast<int>(out.bytes.size())));
  return out;
}

Outcome rank(const KVZAutocompletePersonalizationRequest& request, std::vector<Answer> script,
             const Dictionary& metadata = {}, const AutocompleteRankerConfiguration& c = kEnabled) {
  return rank(XGBAutocompleteRanker(), bytesOf(request), std::make_shared<ScriptedModel>(script),
              metadata, c);
}

std::vector<std::string> labels(const kvz::autocomplete::KVZAutocompletePersonalizedSection& section) {
  std::vector<std::string> out;
  for (const auto& e : section.entries()) out.push_back(labelOf(e));
  return out;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The engine with a wrapper that holds no model: the branches of an absent model.
class RankerWithoutModel : public XGBAutocompleteRanker {
 protected:
  std::shared_ptr<ClientRankingFrelkav> makeModelWrapper(const platform::ml::ModelPtr&) const override {
    return std::make_shared<ClientRankingFrelkav>(nullptr);
  }
};

const std::vector<std::string> kParameterLines = {
    "[XGBAutocompleteRanker] 🚀 Starting ranking process with parameters:",
    "[XGBAutocompleteRanker]    📊 Viewport freshness threshold: 600.0",
    "[XGBAutocompleteRanker]    📉 Score demotion factor: 10.0",
    "[XGBAutocompleteRanker]    📏 Distance threshold for suppression: 50000.0",
    "[XGBAutocompleteRanker]    ⏰ Age threshold for distance suppression: 86400.0",
    "[XGBAutocompleteRanker]    🎛️ Ranker module enabled: YES",
    "[XGBAutocompleteRanker]    📏 Server score adjustment: 0.00",
    "[XGBAutocompleteRanker]    📏 Length threshold: 0.00",
};

// ---------------------------------------------------------------------------
// Early answers, parsing and the exact answers.

TEST(Engine, EarlyAnswersAndParseFailures) {
  const Bytes garbage = {0xff, 0xff, 0xff, 0xff};  // a field tag that never ends
  struct Case {
    const char* name;
    Bytes data;
    bool model;
    bool enabled;
    double lengthThreshold;
    const char* expectedHex;
    const char* expectedLine;
  };
  const Case cases[] = {
      {"no model, garbage is not parsed", garbage, false, true, 0, "2005",
       "[XGBAutocompleteRanker] ⏹️ No model available from KVZ. Disabling module"},
      {"disabled", bytesOf(requestWithQuery("cafe")), true, false, 0, "2005",
       "[XGBAutocompleteRanker] ⏹️ Ranker module disabled - returning early"},
      {"query of 3 bytes, threshold 3", bytesOf(requestWithQuery("abc")), true, true, 3, "2005",
       "[XGBAutocompleteRanker] ⏹️ Ranker module disabled - returning early"},
      {"empty query, threshold 0", bytesOf(requestWithQuery("")), true, true, 0, "2005",
       "[XGBAutocompleteRanker] ⏹️ Ranker module disabled - returning early"},
      {"no context at all", {}, true, true, 0, "2005",
       "[XGBAutocompleteRanker] ⏹️ Ranker module disabled - returning early"},
      {"query of 4 bytes, threshold 3", bytesOf(requestWithQuery("abcd")), true, true, 3,
       "0a001200" "1a002001", "[XGBAutocompleteRanker] ✅ Ranking completed successfully with ML model"},
      {"two 2-byte characters count 4", bytesOf(requestWithQuery("\xc3\xa9\xc3\xa9")), true, true, 3,
       "0a001200" "1a002001", "[XGBAutocompleteRanker] ✅ Ranking completed successfully with ML model"},
      {"garbage, enabled, negative threshold", garbage, true, true, -1, "2004",
       "[XGBAutocompleteRanker] ❌ Request could not be parsed: its bytes are not a valid ranking "
       "request"},
      {"garbage, disabled stays 5", garbage, true, false, -1, "2005",
       "[XGBAutocompleteRanker] ⏹️ Ranker module disabled - returning early"},
  };
  for (const Case& c : cases) {
    const AutocompleteRankerConfiguration t{.enableAutocompleteRankerModule = c.enabled,
                                            .lengthThreshold = c.lengthThreshold};
    const auto model = c.model ? std::make_shared<ScriptedModel>() : nullptr;
    Outcome out = rank(XGBAutocompleteRanker(), c.data, model, {}, t);
    EXPECT_EQ(out.calls, 1) << c.name;
    EXPECT_EQ(hexOf(out.bytes), normalHex(c.expectedHex)) << c.name;
    EXPECT_TRUE(contains(out.log, c.expectedLine)) << c.name;
  }
}

TEST(Engine, NoModelLogsOnlyTheParametersAndOneLine) {
  Outcome out = rank(XGBAutocompleteRanker(), {0x0a, 0x05}, nullptr);
  std::vector<std::string> expected = kParameterLines;
  expected.push_back("[XGBAutocompleteRanker] ⏹️ No model available from KVZ. Disabling module");
  EXPECT_EQ(out.log, expected);
}

TEST(Engine, RequestThatOnlyLacksRequiredFieldsIsRanked) {
  KVZAutocompletePersonalizationRequest request = requestWithQuery("cafe");
  request.mutable_request_context()->mutable_device_location();  // its coordinate is required
  ASSERT_FALSE(request.IsInitialized());
  EXPECT_EQ(rank(request, {}).response.status(), kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_SUCCESS);
}

TEST(Engine, FullLogOfOneClientAndOneServerWithoutSections) {
  KVZAutocompletePersonalizationRequest request = requestWithQuery();
  *request.add_client_entries() = clientEntry({});
  *request.add_server_entries() = serverEntry(1);
  Outcome out = rank(request, {Probability{0.25}, Probability{0.75}});
  std::vector<std::string> expected = kParameterLines;
  const std::vector<std::string> rest = {
      "[XGBAutocompleteRanker] 🔄 KVZ provided Frelkav model available",
      "[XGBAutocompleteRanker] ✅ KVZ Frelkav model loaded successfully",
      "[XGBAutocompleteRanker] 📄 Parsed request - Client results: 1, Server results: 1",
      "[XGBAutocompleteRanker] 🏗️ Processing sections - Total: 0, ClientOnly: -1, Interleave: -1",
      "[XGBAutocompleteRanker] 🤖 ML Model availability: Available",
      "[XGBAutocompleteRanker] 🔢 Using 75 features for ranking",
      "[XGBAutocompleteRanker] Client Score: 0.25",
      "[XGBAutocompleteRanker] Server Score: 0.75",
      "[XGBAutocompleteRanker] 📊 Post-processing counts - Client entries: 1, Server entries: 1",
      "[XGBAutocompleteRanker] 🥇 Max server score: 0.7500",
      "[XGBAutocompleteRanker] 🔄 Starting section processing for 0 sections",
      "[XGBAutocompleteRanker] ➕ No sections found - creating new section for 1 client and 1 "
      "server entries",
      "[XGBAutocompleteRanker] 📝 Logging model metadata to response",
      "[XGBAutocompleteRanker] 🧪 Logging experiment metadata to response",
      "[XGBAutocompleteRanker] ✅ Ranking completed successfully with ML model",
      "[XGBAutocompleteRanker] 📤 Serializing response for return",
      "[XGBAutocompleteRanker] 🏁 Ranking process completed - returning " +
          std::to_string(out.bytes.size()) + " bytes",
  };
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(out.log, expected);

  ASSERT_EQ(out.response.sections_size(), 1);
  const auto& section = out.response.sections(0);
  ASSERT_EQ(section.entries_size(), 2);
  EXPECT_TRUE(section.entries(0).has_server_result()) << "server entries come first";
  EXPECT_EQ(section.entries(0).score(), 0.75f);
  EXPECT_EQ(section.entries(1).score(), 0.25f);
  EXPECT_FALSE(section.has_text());
}

TEST(Engine, EmptyRequestAnswersEightBytes) {
  Outcome out = rank(requestWithQuery("q"), {});
  EXPECT_EQ(hexOf(out.bytes), normalHex("0a0012001a002001"));
  EXPECT_EQ(out.log.back(), "[XGBAutocompleteRanker] 🏁 Ranking process completed - returning 8 bytes");
}

TEST(Engine, EntriesReachTheResponseWithEveryByteAndTheirNewScore) {
  KVZAutocompletePersonalizationRequest request = requestWithQuery();
  *request.add_client_entries() = clientEntry({.label = "c", .sourceType = 8, .distanceFromUser = 12});
  *request.add_server_entries() = serverEntry(7, 0.5f, "s");
  // Fields the schema does not declare, on the entries and further down:
  // field 111 as a varint and as bytes.
  const std::string varint = wire::FromHex("f8 06 0a");
  const std::string bytes = wire::FromHex("fa 06 03 61 62 63");
  request.mutable_client_entries(0)->mutable_unknown_fields()->append(varint);
  request.mutable_client_entries(0)->mutable_client_result()->mutable_suggestion()->mutable_unknown_fields()->append(
      bytes);
  request.mutable_server_entries(0)->mutable_server_result()->mutable_unknown_fields()->append(varint + bytes);

  Outcome out = rank(request, {Probability{0.25}, Probability{0.75}});
  ResultEntry server = request.server_entries(0);
  server.set_score(0.75f);
  ResultEntry client = request.client_entries(0);
  client.set_score(0.25f);
  ASSERT_EQ(out.response.sections_size(), 1);
  ASSERT_EQ(out.response.sections(0).entries_size(), 2);
  EXPECT_EQ(wire::ToHex(wire::SerializeBytes(out.response.sections(0).entries(0))),
            wire::ToHex(wire::SerializeBytes(server)));
  EXPECT_EQ(wire::ToHex(wire::SerializeBytes(out.response.sections(0).entries(1))),
            wire::ToHex(wire::SerializeBytes(client)));
}

// The request a host really sends: business keys carrying full place
// records, a place response with typed results, places and a
// query-understanding answer. Every entry reaches the response whole, its
// records byte for byte, with only its score new.
TEST(Engine, RealisticRequestPassesItsRecordsWhole) {
  const KVZAutocompletePersonalizationRequest request = example::realisticRequest();
  // Ten clients, then ten servers, as in the typical request.
  std::vector<Answer> script;
  for (double p : {0.95, 0.85, 0.30, 0.20, 0.10, 0.05, 0.04, 0.03, 0.02, 0.01}) script.push_back(Probability{p});
  for (double p : {0.60, 0.90, 0.50, 0.40, 0.70, 0.35, 0.25, 0.15, 0.12, 0.11}) script.push_back(Probability{p});
  const Outcome out = rank(request, script);
  ASSERT_EQ(out.response.status(), kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_SUCCESS);
  ASSERT_EQ(out.response.sections_size(), 3);
  EXPECT_EQ(labels(out.response.sections(0)),
            (std::vector<std::string>{"Coffee place 1", "Coffee place 2", "Coffee place 3"}));
  EXPECT_EQ(labels(out.response.sections(1)), (std::vector<std::string>{"Saved coffee 1", "Saved coffee 2"}));
  EXPECT_EQ(out.response.sections(2).entries_size(), 15);

  // Each request entry by its text, and how many of the answer's entries
  // carried a place record.
  std::map<std::string, const ResultEntry*> byLabel;
  for (const auto* list : {&request.client_entries(), &request.server_entries()})
    for (const ResultEntry& entry : *list) byLabel[labelOf(entry)] = &entry;
  int places = 0;
  int placed = 0;
  for (const auto& section : out.response.sections()) {
    for (const ResultEntry& entry : section.entries()) {
      ++placed;
      const auto it = byLabel.find(labelOf(entry));
      ASSERT_NE(it, byLabel.end()) << labelOf(entry);
      const ResultEntry& sent = *it->second;
      ASSERT_TRUE(entry.has_score());
      ResultEntry expected = sent;
      expected.set_score(entry.score());
      EXPECT_EQ(wire::ToHex(wire::SerializeBytes(entry)), wire::ToHex(wire::SerializeBytes(expected)))
          << labelOf(entry);
      if (sent.server_result().autocomplete_entry().business().has_place_data()) {
        ++places;
        EXPECT_EQ(wire::ToHex(wire::SerializeBytes(entry.server_result().autocomplete_entry().business().place_data())),
                  wire::ToHex(wire::SerializeBytes(sent.server_result().autocomplete_entry().business().place_data())))
            << labelOf(entry);
      }
    }
  }
  EXPECT_EQ(placed, 20);
  EXPECT_EQ(places, 8) << "the business entries of the ten servers";
}

// A query-understanding answer without its required fields is still a
// request to rank: it parses partially and gets the complete request's
// answer, byte for byte.
TEST(Engine, RealisticRequestWithAnIncompleteQueryUnderstandingAnswerIsRanked) {
  const KVZAutocompletePersonalizationRequest complete = example::realisticRequest();
  KVZAutocompletePersonalizationRequest incomplete = complete;
  auto& understanding =
      *incomplete.mutable_place_response()->mutable_results()->mutable_query_understanding()->mutable_query_understandings(0);
  understanding.mutable_int32_float_pairs(0)->clear_value_2();
  understanding.mutable_string_pairs(0)->clear_text_1();
  ASSERT_TRUE(complete.IsInitialized());
  ASSERT_FALSE(incomplete.IsInitialized());

  std::vector<Answer> script(20, Probability{0.5});
  const Outcome ranked = rank(incomplete, script);
  EXPECT_EQ(ranked.response.status(), kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_SUCCESS);
  EXPECT_EQ(ranked.response.sections_size(), 3);
  EXPECT_EQ(hexOf(ranked.bytes), hexOf(rank(complete, script).bytes));
}

// ---------------------------------------------------------------------------
// Nesting: an entry sits one level deeper in the answer (response, section,
// entry) than in the request (request, entry), and the host parses the answer
// with the runtime's default nesting limit.

// Whether the entry's bytes parse with at most `limit` levels below the entry.
bool parsesWithin(const ResultEntry& entry, int limit) {
  const std::string bytes = wire::SerializeBytes(entry);
  google::protobuf::io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()),
                                               static_cast<int>(bytes.size()));
  input.SetRecursionLimit(limit);
  ResultEntry parsed;
  return parsed.ParsePartialFromCodedStream(&input) && input.ConsumedEntireMessage();
}

// A server entry whose content nests `levels` deep with known fields only:
// server result, autocomplete entry, business, place data, component,
// component value, browse categories (7 levels), then categories nested as
// subcategories.
ResultEntry entryNestedByCategories(int levels) {
  ResultEntry entry = serverEntry(1, 0.5f, "deep");
  auto* category = entry.mutable_server_result()
                       ->mutable_autocomplete_entry()
                       ->mutable_business()
                       ->mutable_place_data()
                       ->add_components()
                       ->add_values()
                       ->mutable_browse_categories()
                       ->add_categories();
  for (int level = 8; level < levels; ++level) category = category->add_subcategories();
  category->set_string_1("innermost");
  return entry;
}

// A client entry holding `levels` nested groups of field 100, which the
// entry does not declare.
ResultEntry entryNestedByGroups(int levels) {
  ResultEntry entry = clientEntry({.label = "deep", .sourceType = 8});
  std::string& unknown = *entry.mutable_unknown_fields();
  for (int i = 0; i < levels; ++i) unknown += "\xA3\x06";  // start group 100
  for (int i = 0; i < levels; ++i) unknown += "\xA4\x06";  // end group 100
  return entry;
}

TEST(Nesting, TheLimitsFollowTheRuntimesDefault) {
  EXPECT_EQ(kParseRecursionLimit,
            google::protobuf::io::CodedInputStream::GetDefaultRecursionLimit());
}

// Whatever the bytes, the engine's parse reads what the runtime's default
// parse reads and calls invalid what it refuses.
TEST(Nesting, ParseRequestAgreesWithTheDefaultParse) {
  const int limit = kParseRecursionLimit;
  auto groups = [](int levels) {
    std::string bytes;
    for (int i = 0; i < levels; ++i) bytes += wire::FromHex("A3 06");
    for (int i = 0; i < levels; ++i) bytes += wire::FromHex("A4 06");
    return bytes;
  };
  KVZAutocompletePersonalizationRequest full = requestWithQuery();
  *full.add_client_entries() = clientEntry({.label = "c", .sourceType = 8, .score = 0.5f});
  *full.add_server_entries() = serverEntry(3, 0.25f, "s");
  full.mutable_request_context()->mutable_device_location();  // lacks its required coordinate
  const std::string valid = wire::SerializeBytes(full);
  KVZAutocompletePersonalizationRequest tooDeep = full;
  *tooDeep.add_client_entries() = entryNestedByGroups(limit - 1);

  struct Case {
    const char* name;
    std::string bytes;
    RequestParse expected;
  };
  const Case cases[] = {
      {"empty", "", RequestParse::kParsed},
      {"a request lacking a required field", valid, RequestParse::kParsed},
      {"cut short", valid.substr(0, valid.size() / 2), RequestParse::kInvalid},
      {"a tag that never ends", wire::FromHex("FF FF FF FF"), RequestParse::kInvalid},
      {"tag 0 after a field", valid + wire::FromHex("00"), RequestParse::kInvalid},
      {"an end-group tag at the top", valid + wire::FromHex("A4 06"), RequestParse::kInvalid},
      {"a group left open", valid + wire::FromHex("A3 06"), RequestParse::kInvalid},
      {"a length past the end", wire::FromHex("0A 05 00"), RequestParse::kInvalid},
      {"field number 0", wire::FromHex("02 00"), RequestParse::kInvalid},
      {"a known field of another wire type", valid + wire::FromHex("18 01"), RequestParse::kParsed},
      {"groups one level below the limit", valid + groups(limit - 1), RequestParse::kParsed},
      {"groups at the limit", valid + groups(limit), RequestParse::kParsed},
      {"groups past the limit", valid + groups(limit + 1), RequestParse::kInvalid},
      {"an entry too deep for the answer", wire::SerializeBytes(tooDeep), RequestParse::kNestsTooDeeply},
      {"an entry too deep and groups past the limit", wire::SerializeBytes(tooDeep) + groups(limit + 1),
       RequestParse::kInvalid},
  };
  for (const Case& c : cases) {
    google::protobuf::Arena arena;
    auto& request = *google::protobuf::Arena::CreateMessage<KVZAutocompletePersonalizationRequest>(&arena);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(parseRequest(bytes, request), c.expected) << c.name;
    KVZAutocompletePersonalizationRequest reference;
    EXPECT_EQ(reference.ParsePartialFromString(c.bytes), c.expected != RequestParse::kInvalid) << c.name;
    EXPECT_EQ(wire::ToHex(wire::SerializeBytes(request)), wire::ToHex(wire::SerializeBytes(reference))) << c.name;
  }
}

TEST(Nesting, RequestWhoseAnswerWouldPassTheDefaultLimitIsRefused) {
  const int limit = google::protobuf::io::CodedInputStream::GetDefaultRecursionLimit();
  const int deepestAccepted = limit - 2;  // levels below the entry: response, section, entry, content
  struct Form {
    const char* name;
    ResultEntry (*entry)(int levels);
    bool server;
  };
  const Form forms[] = {{"browse categories", entryNestedByCategories, true},
                        {"unknown groups", entryNestedByGroups, false}};
  for (const Form& form : forms) {
    for (const int levels : {deepestAccepted, deepestAccepted + 1}) {
      const ResultEntry deep = form.entry(levels);
      ASSERT_TRUE(parsesWithin(deep, levels) && !parsesWithin(deep, levels - 1)) << form.name << ": " << levels;
      KVZAutocompletePersonalizationRequest request = requestWithQuery();
      *request.add_client_entries() = clientEntry({.label = "c"});
      *request.add_server_entries() = serverEntry(2, 0.5f, "s");
      *(form.server ? request.add_server_entries() : request.add_client_entries()) = deep;
      const Bytes bytes = bytesOf(request);
      ASSERT_TRUE(KVZAutocompletePersonalizationRequest().ParseFromArray(bytes.data(), static_cast<int>(bytes.size())))
          << form.name << ": the request itself parses with the default limit";

      const Outcome out = rank(XGBAutocompleteRanker(), bytes, std::make_shared<ScriptedModel>());
      KVZAutocompletePersonalizationResponse answer;
      EXPECT_TRUE(answer.ParseFromString(std::string(out.bytes.begin(), out.bytes.end())))
          << form.name << ": " << levels << " levels";
      if (levels == deepestAccepted) {
        EXPECT_EQ(answer.status(), kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_SUCCESS) << form.name;
        ASSERT_EQ(answer.sections_size(), 1) << form.name;
        EXPECT_EQ(answer.sections(0).entries_size(), 3) << form.name;
      } else {
        EXPECT_EQ(hexOf(out.bytes), "20 04") << form.name;
        EXPECT_TRUE(contains(out.log, "[XGBAutocompleteRanker] ❌ Request nests too deeply: an entry would pass "
                                      "the parser's nesting limit in the answer"))
            << form.name;
      }
    }
  }
}

TEST(Nesting, NestingToTheLimitOutsideTheEntriesIsRanked) {
  // The request's own unknown groups, and the place response's, reach the
  // default limit; they do not pass into the answer.
  const int limit = google::protobuf::io::CodedInputStream::GetDefaultRecursionLimit();
  auto groups = [](int levels) {
    std::string bytes;
    for (int i = 0; i < levels; ++i) bytes += "\xA3\x06";
    for (int i = 0; i < levels; ++i) bytes += "\xA4\x06";
    return bytes;
  };
  KVZAutocompletePersonalizationRequest request = requestWithQuery();
  *request.add_client_entries() = entryNestedByGroups(limit - 2);
  *request.add_server_entries() = entryNestedByCategories(limit - 2);
  KVZAutocompletePersonalizationRequest topLevel = request;
  topLevel.mutable_unknown_fields()->append(groups(limit));
  KVZAutocompletePersonalizationRequest inPlaceResponse = request;
  inPlaceResponse.mutable_place_response()->mutable_unknown_fields()->append(groups(limit - 1));
  for (const auto* r : {&topLevel, &inPlaceResponse}) {
    const Outcome out = rank(*r, {});
    KVZAutocompletePersonalizationResponse answer;
    EXPECT_TRUE(answer.ParseFromString(std::string(out.bytes.begin(), out.bytes.end())));
    EXPECT_EQ(answer.status(), kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_SUCCESS);
    EXPECT_EQ(answer.sections(0).entries_size(), 2);
  }
}

// ---------------------------------------------------------------------------
// Scoring.

TEST(Engine, InferenceFailureOfOneEntryKeepsItsRequestScore) {
  struct Case {
    Answer failure;
    const char* description;
  };
  const Case cases[] = {{Fails{"the input is not usable"}, "the input is not usable"},
                        {NoClassOne{}, "(null)"}};
  for (const Case& c : cases) {
    KVZAutocompletePersonalizationRequest request = requestWithQuery();
    *request.add_client_entries() = clientEntry({.label = "c0"});
    *request.add_client_entries() = clientEntry({.label = "c1"});
    *request.add_client_entries() = clientEntry({.label = "c2", .score = 0.125f});
    Dictionary metadata;
    metadata.set("MLModelVersionStringKey", String::make("v1"));
    Outcome out = rank(request, {Probability{0.9}, Probability{0.8}, c.failure}, metadata);
    EXPECT_TRUE(contains(out.log, std::string("[XGBAutocompleteRanker] ❌ Model inference error for "
                                              "client entry 2: ") + c.description));
    EXPECT_TRUE(contains(out.log, "[XGBAutocompleteRanker] ❌ Ranking failed due to model inference error"));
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
  Outcome out = rank(request, {Probability{0.5}, Fails{"no"}, Probability{0.25}, Fails{"no"}});
  std::vector<std::string> scoring;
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
  std::map<std::string, float> scores;
  for (const auto& e : section.entries()) scores[labelOf(e)] = e.score();
  EXPECT_EQ(section.entries_size(), 4);
  EXPECT_EQ(scores["c0"], 0.5f);
  EXPECT_EQ(scores["c1"], 0.125f) << "a failed entry keeps its request score";
}

TEST(Engine, ServerScoreAdjustmentAppliesStrictlyBetweenZeroAndOne) {
  const double adjustments[] = {0.05, 0.0, 1.0, -0.05, 0.999};
  for (double adjustment : adjustments) {
    KVZAutocompletePersonalizationRequest request = requestWithQuery();
    *request.add_server_entries() = serverEntry(1);
    const AutocompleteRankerConfiguration t{.enableAutocompleteRankerModule = true,
                                            .serverScoreAdjustment = adjustment};
    Outcome out = rank(request, {Probability{0.25}}, {}, t);
    const bool applies = adjustment > 0 && adjustment < 1;
    const double expected = applies ? 0.25 + adjustment : 0.25;
    EXPECT_EQ(out.response.sections(0).entries(0).score(), static_cast<float>(expected)) << adjustment;
    EXPECT_TRUE(contains(out.log, "[XGBAutocompleteRanker] Server Score: " +
                                      Number::make(expected)->description()))
        << adjustment;
  }
}

TEST(Engine, ThresholdIsTheFirstServerScore) {
  KVZAutocompletePersonalizationRequest request = requestWithQuery();
  *request.add_client_entries() = clientEntry({.label = "fav high", .sourceType = 8});
  *request.add_client_entries() = clientEntry({.label = "fav low", .sourceType = 8});
  for (int i = 0; i < 3; ++i) *request.add_server_entries() = serverEntry(100 + i, {}, "s" + std::to_string(i));
  auto& sections = *request.mutable_place_response()->mutable_results()->mutable_autocomplete();
  auto& clientOnly = *sections.add_sections();
  clientOnly.set_client_only(true);
  clientOnly.add_admitted_source_types(kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_FAVORITE);
  sections.add_sections()->set_interleave(true);

  Outcome out = rank(request, {Probability{0.3}, Probability{0.1}, Probability{0.2},
                               Probability{0.9}, Probability{0.5}});
  EXPECT_TRUE(contains(out.log, "[XGBAutocompleteRanker] 🥇 Max server score: 0.2000"));
  EXPECT_EQ(labels(out.response.sections(0)), std::vector<std::string>{"fav high"});
  // The server list is merged in request order: 0.2 against 0.1 takes the server first.
  EXPECT_EQ(labels(out.response.sections(1)),
            (std::vector<std::string>{"s0", "s1", "s2", "fav low"}));
}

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

TEST(Engine, ClientEntriesAreSortedByScoreWithNaNLast) {
  KVZAutocompletePersonalizationRequest request = requestWithQuery();
  for (const char* label : {"a", "b", "c", "d"}) *request.add_client_entries() = clientEntry({.label = label});
  // "d" keeps its request score NaN: its classification fails.
  request.mutable_client_entries(3)->set_score(kNaN);
  Outcome out = rank(request, {Probability{0.4}, Probability{0.7}, Probability{0.4}, Fails{"x"}});
  const auto order = labels(out.response.sections(0));
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], "b");
  EXPECT_EQ(order[3], "d");
}

TEST(Engine, ScoreOrderIsAStrictWeakOrderThatAgreesWithScoreGreater) {
  const float values[] = {kNaN, 1.0f, -0.0f, 0.0f, std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 0.5f, kNaN};
  std::vector<ResultEntry> entries(std::size(values));
  for (std::size_t i = 0; i < std::size(values); ++i) entries[i].set_score(values[i]);
  for (const auto& a : entries) {
    EXPECT_FALSE(scoreOrder(a, a));
    for (const auto& b : entries) {
      if (!std::isnan(a.score()) && !std::isnan(b.score())) {
        EXPECT_EQ(scoreOrder(a, b), scoreGreater(a, b));
      }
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
  static constexpr int32_t kFailRank = 1000;
  static constexpr int32_t kNoClassOneRank = 1001;

  const platform::ml::ModelDescription& modelDescription() const override { return description_; }
  platform::ml::Result<platform::ml::FeatureSet> prediction(const platform::ml::FeatureProvider& input,
                                                            const platform::ml::PredictionOptions&) const override {
    const std::vector<std::string>& names = ClientServerSample::allFeatures();
    double sum = 0;
    for (std::size_t k = 0; k < names.size(); ++k)
      sum += static_cast<double>(k + 1) * input.featureValueForName(names[k])->doubleValue();
    const double rank = input.featureValueForName("kinvoyRank")->doubleValue();
    if (rank == kFailRank) return platform::ml::Error(platform::ml::ErrorCode::kInvalidArgument, "rank refused");
    platform::ml::FeatureSet out;
    if (rank == kNoClassOneRank) {
      out.set("classProbability", platform::ml::FeatureValue::fromDictionary({{0, 1.0}}));
      return out;
    }
    const double scaled = sum * 0.0137;
    const double p = 0.05 + 0.9 * (scaled - std::floor(scaled));
    return platform::ml::FeatureSet::classifierOutput(p > 0.5 ? 1 : 0, 1.0 - p, p);
  }
  void predictEachInto(std::span<const platform::ml::FeatureProvider* const> inputs,
                       platform::ml::PredictionSink& sink,
                       const platform::ml::PredictionOptions& options) const override {
    request_sizes_.push_back(inputs.size());
    Model::predictEachInto(inputs, sink, options);
  }
  const std::vector<std::size_t>& requestSizes() const { return request_sizes_; }

 private:
  platform::ml::ModelDescription description_;
  mutable std::vector<std::size_t> request_sizes_;
};

// The engine with another scoring block size.
class RankerWithBlockSize : public XGBAutocompleteRanker {
 public:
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
  const int sourceTypes[] = {8, 7, 10, 4, 8, 11, 2};
  for (int i = 0; i < clientCount; ++i) {
    auto& entry = *request.add_client_entries();
    entry = clientEntry({.label = "c" + std::to_string(i),
                         .sourceType = sourceTypes[i % 7],
                         .score = 0.01f * static_cast<float>(i),
                         .distanceFromUser = 1000 * (i + 1),
                         .distanceFromViewportCenter = 17000.0 * (i % 5),
                         .prominent = i == 3});
    entry.mutable_client_result()->mutable_suggestion()->mutable_ranking_features()->set_kinvoy_rank(i);
  }
  for (int i = 0; i < serverCount; ++i) {
    auto& entry = *request.add_server_entries();
    entry = serverEntry(static_cast<uint64_t>(i + 1), 0.3f + 0.02f * static_cast<float>(i), "s" + std::to_string(i));
    auto& features = *entry.mutable_server_result()->mutable_suggestion()->mutable_ranking_features();
    features.set_kinvoy_rank(i % 5);
    features.set_fraction_of_match(0.1 * (i % 3));
  }
  auto& result = *request.mutable_place_response()->mutable_results()->mutable_autocomplete();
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
  auto& suggestion = entry.has_server_result() ? *entry.mutable_server_result()->mutable_suggestion()
                                               : *entry.mutable_client_result()->mutable_suggestion();
  suggestion.mutable_ranking_features()->set_kinvoy_rank(rank);
}

// Each block is one model request; the last may be shorter.
std::vector<std::size_t> blocksOf(std::size_t entries, std::size_t blockSize) {
  std::vector<std::size_t> sizes;
  for (std::size_t first = 0; first < entries; first += blockSize) sizes.push_back(std::min(blockSize, entries - first));
  return sizes;
}

TEST(Engine, ScoringInBlocksKeepsTheAnswerAndTheLog) {
  // 7 client and 6 server entries; failures at the first and last entry of
  // each list, so that blocks begin and end on them.
  KVZAutocompletePersonalizationRequest request = blockRequest(7, 6);
  setRank(*request.mutable_client_entries(0), FeatureModel::kFailRank);
  setRank(*request.mutable_client_entries(6), FeatureModel::kNoClassOneRank);
  setRank(*request.mutable_server_entries(0), FeatureModel::kNoClassOneRank);
  setRank(*request.mutable_server_entries(5), FeatureModel::kFailRank);
  const Bytes data = bytesOf(request);
  const AutocompleteRankerConfiguration tuning{.enableAutocompleteRankerModule = true,
                                               .serverScoreAdjustment = 0.05};

  const Outcome whole = rank(RankerWithBlockSize(SIZE_MAX), data, std::make_shared<FeatureModel>(), {}, tuning);
  ASSERT_EQ(whole.response.status(), kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_PROCESSING_ERROR);
  ASSERT_TRUE(contains(whole.log, "[XGBAutocompleteRanker] ❌ Model inference error for client entry 0: rank refused"));
  ASSERT_TRUE(contains(whole.log, "[XGBAutocompleteRanker] ❌ Model inference error for server entry 5: rank refused"));
  for (const std::size_t blockSize : {0, 1, 2, 3, 5, 6, 7, 8, 12, 13, 14}) {
    auto model = std::make_shared<FeatureModel>();
    const Outcome blocked = rank(RankerWithBlockSize(blockSize), data, model, {}, tuning);
    EXPECT_EQ(hexOf(blocked.bytes), hexOf(whole.bytes)) << blockSize;
    EXPECT_EQ(blocked.log, whole.log) << blockSize;
    EXPECT_EQ(model->requestSizes(), blocksOf(13, std::max<std::size_t>(blockSize, 1))) << blockSize;
  }
}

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
  ASSERT_EQ(whole.response.status(), kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_SUCCESS);
  for (const std::size_t blockSize : {std::size_t{1}, std::size_t{7}, kScoringBlockSize, std::size_t{999}}) {
    const Outcome blocked = rank(RankerWithBlockSize(blockSize), data, model.value());
    EXPECT_EQ(hexOf(blocked.bytes), hexOf(whole.bytes)) << blockSize;
    EXPECT_EQ(blocked.log, whole.log) << blockSize;
  }
}

// ---------------------------------------------------------------------------
// The absent-model branches.

TEST(Engine, WrapperWithoutModelRanksWithTheFallback) {
  KVZAutocompletePersonalizationRequest request = requestWithQuery();
  *request.add_client_entries() = clientEntry({.label = "c low", .sourceType = 8, .score = 0.1f});
  *request.add_client_entries() = clientEntry({.label = "c high", .sourceType = 7, .score = 0.9f});
  *request.add_server_entries() = serverEntry(1, 0.5f, "s0");
  *request.add_server_entries() = serverEntry(2, 0.05f, "s1");
  auto& result = *request.mutable_place_response()->mutable_results()->mutable_autocomplete();
  auto& clientOnly = *result.add_sections();
  clientOnly.set_client_only(true);
  clientOnly.add_admitted_source_types(kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_CONTACTS);
  result.add_sections()->set_interleave(true);

  auto model = std::make_shared<ScriptedModel>();
  Outcome out = rank(RankerWithoutModel(), bytesOf(request), model);
  EXPECT_EQ(model->calls(), 0u);
  EXPECT_EQ(out.response.status(), kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_MISSING_MODEL_ERROR);
  EXPECT_TRUE(contains(out.log, "[XGBAutocompleteRanker] 🤖 ML Model availability: Unavailable"));
  EXPECT_TRUE(contains(out.log, "[XGBAutocompleteRanker] ⚠️ Ranking completed with fallback (no ML model)"));
  EXPECT_TRUE(contains(out.log, "[XGBAutocompleteRanker] 📜 No ML model available - using fallback "
                                "ordering (server first, then client)"));
  EXPECT_TRUE(out.log.end() == std::find_if(out.log.begin(), out.log.end(), [](const std::string& l) {
                return l.find("Max server score") != std::string::npos;
              }));
  // Threshold -1: the contact passes with its request score.
  EXPECT_EQ(labels(out.response.sections(0)), std::vector<std::string>{"c high"});
  EXPECT_EQ(labels(out.response.sections(1)), (std::vector<std::string>{"s0", "s1", "c low"}));
}

TEST(Engine, WrapperWithoutModelKeepsTheClientsRequestOrder) {
  KVZAutocompletePersonalizationRequest request = requestWithQuery();
  *request.add_client_entries() = clientEntry({.label = "first", .score = 0.1f});
  *request.add_client_entries() = clientEntry({.label = "second", .score = 0.9f});
  Outcome out = rank(RankerWithoutModel(), bytesOf(request), std::make_shared<ScriptedModel>());
  EXPECT_EQ(labels(out.response.sections(0)), (std::vector<std::string>{"first", "second"}));
}

// ---------------------------------------------------------------------------
// The exception boundary.

TEST(Engine, ExceptionsBecomeTheStatusOnlyAnswer) {
  struct Case {
    const char* name;
    Answer answer;
    Dictionary metadata;
    const char* line;
  };
  Dictionary wrongKind;
  wrongKind.set("QuorbExperimentID", Number::make(int64_t{5}));
  Case cases[] = {
      {"standard exception", ThrowsStandard{}, {}, "[XGBAutocompleteRanker] ❌ Exception during ranking: model exploded"},
      {"unknown exception", ThrowsUnknown{}, {}, "[XGBAutocompleteRanker] ❌ Unknown exception during ranking"},
      {"object runtime exception", Probability{0.5}, wrongKind,
       "[XGBAutocompleteRanker] ❌ Unknown exception during ranking"},
  };
  for (const Case& c : cases) {
    KVZAutocompletePersonalizationRequest request = requestWithQuery();
    *request.add_client_entries() = clientEntry({});
    *request.add_server_entries() = serverEntry(1);
    Outcome out = rank(request, {c.answer}, c.metadata);
    EXPECT_EQ(out.calls, 1) << c.name;
    EXPECT_EQ(hexOf(out.bytes), normalHex("2004")) << c.name;
    EXPECT_TRUE(contains(out.log, c.line)) << c.name;
  }
}

// The lines of the scoring, from the first score to the exception: what a
// one-entry-at-a-time road writes before the model throws. The client
// entries are scored and logged, then demoted and sorted, and only then are
// the server entries scored.
TEST(Engine, ModelThatThrowsLeavesTheLinesOfTheEntriesScoredBeforeIt) {
  const std::string exception = "[XGBAutocompleteRanker] ❌ Exception during ranking: model exploded";
  struct Case {
    const char* name;
    int clients;
    int servers;
    std::vector<Answer> script;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"throws at the second client", 2, 0, {Probability{0.3}, ThrowsStandard{}},
       {"[XGBAutocompleteRanker] Client Score: 0.3", exception}},
      {"throws at the first server", 2, 1, {Probability{0.3}, Probability{0.2}, ThrowsStandard{}},
       {"[XGBAutocompleteRanker] Client Score: 0.3", "[XGBAutocompleteRanker] Client Score: 0.2", exception}},
  };
  for (const Case& c : cases) {
    KVZAutocompletePersonalizationRequest request = requestWithQuery();
    for (int i = 0; i < c.clients; ++i) *request.add_client_entries() = clientEntry({.label = "c" + std::to_string(i)});
    for (int i = 0; i < c.servers; ++i) *request.add_server_entries() = serverEntry(static_cast<uint64_t>(i + 1));
    Outcome out = rank(request, c.script);
    EXPECT_EQ(out.calls, 1) << c.name;
    EXPECT_EQ(hexOf(out.bytes), normalHex("2004")) << c.name;
    const auto first = std::find(out.log.begin(), out.log.end(), "[XGBAutocompleteRanker] 🔢 Using 75 features for ranking");
    ASSERT_NE(first, out.log.end()) << c.name;
    const auto last = std::find(first, out.log.end(), exception);
    ASSERT_NE(last, out.log.end()) << c.name;
    EXPECT_EQ(std::vector<std::string>(first + 1, last + 1), c.lines) << c.name;
  }
}

TEST(Engine, HandlerThatThrowsIsCalledOnceAndNothingEscapes) {
  ProcessLogRecorder recorder;
  int calls = 0;
  const Bytes request = bytesOf(requestWithQuery());
  EXPECT_NO_THROW(XGBAutocompleteRanker().rankWithRequestData(
      request, std::make_shared<ScriptedModel>(), Dictionary{}, 600, 10, 50000, 86400, true, 0, 0,
      [&](std::optional<Bytes>, std::exception_ptr) {
        ++calls;
        throw std::runtime_error("handler failed");
      }));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(contains(recorder.lines(), "[XGBAutocompleteRanker] ❌ Exception during ranking: handler failed"));
}

TEST(Engine, ObjectRuntimeExceptionWhileAnsweringStillAnswersOnce) {
  // The log itself raises while the first clause reports the exception.
  std::vector<std::string> lines;
  platform::ScopedProcessLogSink sink([&](std::string_view line) {
    lines.emplace_back(line);
    if (line.starts_with("[XGBAutocompleteRanker] ❌ Exception during ranking")) {
      throw platform::object::Exception("LogFailure", "the log is full");
    }
  });
  KVZAutocompletePersonalizationRequest request = requestWithQuery();
  *request.add_client_entries() = clientEntry({});
  int calls = 0;
  Bytes answer;
  XGBAutocompleteRanker().rankWithRequestData(
      bytesOf(request), std::make_shared<ScriptedModel>(std::vector<Answer>{ThrowsStandard{}}), Dictionary{},
      600, 10, 50000, 86400, true, 0, 0, [&](std::optional<Bytes> bytes, std::exception_ptr) {
        ++calls;
        ASSERT_TRUE(bytes.has_value());
        answer = *bytes;
      });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(hexOf(answer), normalHex("2004"));
  EXPECT_EQ(lines.back(),
            "[XGBAutocompleteRanker] ❌ Object runtime exception while answering: LogFailure: the log is full");
}

// ---------------------------------------------------------------------------
// Metadata.

TEST(Engine, MetadataIsCopiedWithItsConversions) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, platform::object::ObjectPtr>> entries;
    const char* hex;  // experiment metadata (field 2) then model metadata (field 3)
  };
  const Case cases[] = {
      {"empty", {}, "1200" "1a00"},
      {"model version only", {{"MLModelVersionStringKey", String::make("v7")}}, "1200" "1a04" "0a027637"},
      {"deployment 42", {{"QuorbExperimentDeploymentID", Number::make(int64_t{42})}}, "1202" "102a" "1a00"},
      {"deployment -1 stored as 4294967295",
       {{"QuorbExperimentDeploymentID", Number::make(int64_t{-1})}}, "1206" "10ffffffff0f" "1a00"},
      // Wider identifiers keep their low 32 bits.
      {"deployment 3000000000", {{"QuorbExperimentDeploymentID", Number::make(int64_t{3000000000})}},
       "1206" "1080bcc1960b" "1a00"},
      {"deployment 4294967295", {{"QuorbExperimentDeploymentID", Number::make(int64_t{4294967295})}},
       "1206" "10ffffffff0f" "1a00"},
      {"deployment 2^32 + 5 stored as 5", {{"QuorbExperimentDeploymentID", Number::make(int64_t{4294967301})}},
       "1202" "1005" "1a00"},
      {"deployment -2147483649 stored as 2147483647",
       {{"QuorbExperimentDeploymentID", Number::make(int64_t{-2147483649})}}, "1206" "10ffffffff07" "1a00"},
      {"deployment 3e9 as a double", {{"QuorbExperimentDeploymentID", Number::make(3e9)}},
       "1206" "1080bcc1960b" "1a00"},
      {"rollout deployment 7 as text", {{"QuorbRolloutDeploymentID", Number::make(int64_t{7})}},
       "1200" "1a03" "1a0137"},
      {"text ends at a zero byte", {{"QuorbRampID", String::make(std::string("ab\0cd", 5))}},
       "1200" "1a04" "2a026162"},
      {"every key",
       {{"MLModelVersionStringKey", String::make("m")}, {"QuorbRolloutID", String::make("r")},
        {"QuorbRolloutDeploymentID", Number::make(int64_t{3})}, {"QuorbFactorPackID", String::make("f")},
        {"QuorbRampID", String::make("p")}, {"QuorbExperimentID", String::make("e")},
        {"QuorbTreatmentID", String::make("t")}, {"QuorbExperimentDeploymentID", Number::make(int64_t{9})},
        {"UnrelatedKey", String::make("ignored")}},
       "1208" "0a0165" "1009" "1a0174" "1a0f" "0a016d" "120172" "1a0133" "220166" "2a0170"},
  };
  for (const Case& c : cases) {
    Dictionary metadata;
    for (const auto& [key, value] : c.entries) metadata.set(key, value);
    KVZAutocompletePersonalizationResponse response;
    ProcessLogRecorder recorder;
    writeResponseMetadata(metadata, response);
    const Bytes bytes = serializeResponse(response);
    EXPECT_EQ(hexOf(bytes), normalHex(c.hex)) << c.name;
  }
}

TEST(Engine, MetadataLinesShowTheObjects) {
  Dictionary metadata;
  metadata.set("QuorbExperimentDeploymentID", Number::make(int64_t{-1}));
  metadata.set("MLModelVersionStringKey", String::make("v7"));
  ProcessLogRecorder recorder;
  KVZAutocompletePersonalizationResponse response;
  writeResponseMetadata(metadata, response);
  EXPECT_EQ(recorder.lines(), (std::vector<std::string>{
                                  "[XGBAutocompleteRanker] 📝 Logging model metadata to response",
                                  "[XGBAutocompleteRanker] 🏷️ Model version: v7",
                                  "[XGBAutocompleteRanker] 🧪 Logging experiment metadata to response",
                                  "[XGBAutocompleteRanker] 🚢 Deployment ID: -1",
                              }));
}

TEST(Engine, MetadataOfTheWrongKindRaisesTheObjectRuntimeException) {
  const std::pair<const char*, platform::object::ObjectPtr> wrong[] = {
      {"MLModelVersionStringKey", Number::make(1.5)},
      {"QuorbRolloutDeploymentID", String::make("7")},
      {"QuorbExperimentDeploymentID", String::make("42")},
      {"QuorbTreatmentID", std::make_shared<Dictionary>()},
  };
  for (const auto& [key, value] : wrong) {
    Dictionary metadata;
    metadata.set(key, value);
    KVZAutocompletePersonalizationResponse response;
    ProcessLogRecorder recorder;
    EXPECT_THROW(writeResponseMetadata(metadata, response),
                 platform::object::Exception)
        << key;
  }
}

// ---------------------------------------------------------------------------
// Distance demotion.

TEST(Viewport, PointInViewport) {
  struct Case {
    double lat, lng, s, n, w, e;
    bool inside;
  };
  const Case cases[] = {
      {15, 35, 10, 20, 30, 40, true},      {10, 35, 10, 20, 30, 40, false},
      {20, 35, 10, 20, 30, 40, false},     {15, 30, 10, 20, 30, 40, false},
      {15, 40, 10, 20, 30, 40, false},     {25, 35, 10, 20, 30, 40, false},
      {5, 175, -10, 10, 170, -170, true},  {5, -175, -10, 10, 170, -170, true},
      {5, 170, -10, 10, 170, -170, true},  {5, -170, -10, 10, 170, -170, true},
      {5, 0, -10, 10, 170, -170, false},   {15, 35, 10, 20, 40, 30, false},
      {15, -35, 10, 20, -30, -40, false},  {15, 35, 20, 10, 30, 40, false},
      {0, 0, -10, 10, -10, 10, false},     {0, 0.5, -10, 10, -10, 10, true},
      {0, 0, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isPointInViewport(c.lat, c.lng, c.s, c.n, c.w, c.e), c.inside)
        << "(" << c.lat << ", " << c.lng << ") in s" << c.s << " n" << c.n << " w" << c.w << " e" << c.e;
  }
}

TEST(Demotion, ChoosesTheDistanceAndSparesRecentAndNearEntries) {
  struct Case {
    const char* name;
    std::optional<std::pair<double, double>> user;  // latitude, longitude
    uint32_t viewportAge;
    ClientFields entry;
    std::optional<double> expected;  // the new score as a double; nothing: not demoted
  };
  const double far = 100000, near = 200000;
  const auto demoted = [](double d) { return 0.9f / (std::log(d) * 10); };
  const Case cases[] = {
      {"user inside a fresh viewport: distance from the user", std::pair{15.0, 35.0}, 10,
       {.score = 0.9f, .distanceFromUser = 100000, .distanceFromViewportCenter = near}, demoted(far)},
      {"user outside a fresh viewport: from the centre", std::pair{50.0, 35.0}, 10,
       {.score = 0.9f, .distanceFromUser = 100000, .distanceFromViewportCenter = near}, demoted(near)},
      {"user (0, 0) and fresh: from the centre", std::pair{0.0, 0.0}, 600,
       {.score = 0.9f, .distanceFromUser = 100000, .distanceFromViewportCenter = near}, demoted(near)},
      {"stale viewport: from the user", std::pair{0.0, 0.0}, 601,
       {.score = 0.9f, .distanceFromUser = 100000, .distanceFromViewportCenter = near}, demoted(far)},
      {"no location, no viewport: from the centre", std::nullopt, 0,
       {.score = 0.9f, .distanceFromUser = 100000, .distanceFromViewportCenter = near}, demoted(near)},
      {"distance from the user absent", std::pair{15.0, 35.0}, 10,
       {.score = 0.9f, .distanceFromViewportCenter = near}, std::nullopt},
      {"distance from the centre 0", std::pair{15.0, 35.0}, 10,
       {.score = 0.9f, .distanceFromUser = 100000, .distanceFromViewportCenter = 0}, std::nullopt},
      {"age 100 exempt", std::pair{15.0, 35.0}, 10,
       {.score = 0.9f, .distanceFromUser = 100000, .distanceFromViewportCenter = near, .age = 100}, std::nullopt},
      {"age 86400 exempt", std::pair{15.0, 35.0}, 10,
       {.score = 0.9f, .distanceFromUser = 100000, .distanceFromViewportCenter = near, .age = 86400},
       std::nullopt},
      {"age 86401 demoted", std::pair{15.0, 35.0}, 10,
       {.score = 0.9f, .distanceFromUser = 100000, .distanceFromViewportCenter = near, .age = 86401},
       demoted(far)},
      {"age -5 demoted", std::pair{15.0, 35.0}, 10,
       {.score = 0.9f, .distanceFromUser = 100000, .distanceFromViewportCenter = near, .age = -5}, demoted(far)},
      {"at the threshold: divisor 1, still logged", std::pair{15.0, 35.0}, 10,
       {.score = 0.9f, .distanceFromUser = 50000, .distanceFromViewportCenter = near}, 0.9f},
  };
  for (const Case& c : cases) {
    KVZAutocompletePersonalizationRequest request;
    auto& browse = *request.mutable_request_context()->mutable_autocomplete_parameters()->mutable_all_entries_with_browse();
    if (c.user) {
      auto& coordinate = *request.mutable_request_context()->mutable_device_location()->mutable_coordinate();
      coordinate.set_latitude(c.user->first);
      coordinate.set_longitude(c.user->second);
      auto& region = *browse.mutable_viewport_info()->mutable_region();
      region.set_south_latitude(10);
      region.set_north_latitude(20);
      region.set_west_longitude(30);
      region.set_east_longitude(40);
      browse.mutable_viewport_info()->set_age_seconds(c.viewportAge);
    }
    EntryList clients;
    clients.push_back(std::make_unique<ResultEntry>(clientEntry(c.entry)));
    ProcessLogRecorder recorder;
    applyDistanceDemotion(clients, request, 600, 10, 50000, 86400);
    const auto lines = recorder.linesStartingWith("[XGBAutocompleteRanker] Updated Client Score: ");
    if (c.expected) {
      EXPECT_FLOAT_EQ(clients[0]->score(), static_cast<float>(*c.expected)) << c.name;
      EXPECT_EQ(lines.size(), 1u) << c.name;
    } else {
      EXPECT_EQ(clients[0]->score(), 0.9f) << c.name;
      EXPECT_TRUE(lines.empty()) << c.name;
    }
  }
}

TEST(Demotion, WorkedExampleAndUnguardedDivisor) {
  KVZAutocompletePersonalizationRequest request;  // no viewport, no location: the centre's distance
  EntryList clients;
  clients.push_back(std::make_unique<ResultEntry>(
      clientEntry({.score = 0.9f, .distanceFromUser = 1, .distanceFromViewportCenter = 100000})));
  clients.push_back(std::make_unique<ResultEntry>(
      clientEntry({.score = 0.0f, .distanceFromUser = 1, .distanceFromViewportCenter = 100000})));
  ProcessLogRecorder recorder;
  applyDistanceDemotion(clients, request, 600, 10, 50000, 86400);
  EXPECT_NEAR(clients[0]->score(), 0.00782, 1e-5);
  EXPECT_EQ(recorder.lines()[0], "[XGBAutocompleteRanker] Updated Client Score: 0.007817");

  clients[0]->set_score(0.9f);
  applyDistanceDemotion(clients, request, 600, /*factor=*/0, 50000, 86400);
  EXPECT_TRUE(std::isinf(clients[0]->score()));
  EXPECT_TRUE(std::isnan(clients[1]->score()));
}

// ---------------------------------------------------------------------------
// Sections.

AutocompleteEntry entryOfKind(int kind) {
  AutocompleteEntry e;
  e.set_entry_type(static_cast<kvz::autocomplete::AutocompleteEntryType>(kind));
  return e;
}

TEST(Sections, KeyMatchingForEveryEntryKind) {
  struct Case {
    const char* name;
    AutocompleteEntry a, b;
    bool match;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, AutocompleteEntry a, AutocompleteEntry b, bool match) {
    cases.push_back({name, std::move(a), std::move(b), match});
  };
  {
    AutocompleteEntry a = entryOfKind(0), b = entryOfKind(0);
    a.mutable_text()->set_text("pizza");
    a.mutable_secondary_text()->set_text("near me");
    b = a;
    add("query: both texts equal", a, b, true);
    b.mutable_secondary_text()->set_text("nearby");
    add("query: second text differs", a, b, false);
    AutocompleteEntry c = entryOfKind(0);
    c.mutable_text()->set_text(std::string("pizza\0x", 7));
    c.mutable_secondary_text()->set_text("near me");
    add("query: same length prefix is not equal", a, c, false);
  }
  {
    AutocompleteEntry a = businessKey(5), b = businessKey(5);
    b.mutable_text()->set_text("other name");
    add("business: id equal, texts ignored", a, b, true);
    add("business: id differs", businessKey(5), businessKey(6), false);
    add("business: both without field 5", entryOfKind(1), entryOfKind(1), true);
  }
  {
    AutocompleteEntry a = entryOfKind(2), b = entryOfKind(2);
    a.mutable_address()->set_id(11);
    b.mutable_address()->set_id(11);
    add("address: id equal", a, b, true);
    b.mutable_address()->set_id(12);
    add("address: id differs", a, b, false);
    AutocompleteEntry business = businessKey(11);
    add("address against business with the same id", a, business, false);
  }
  {
    AutocompleteEntry a = entryOfKind(3), b = entryOfKind(3);
    a.mutable_category()->mutable_name()->set_text("Cafes");
    b.mutable_category()->mutable_name()->set_text("Cafes");
    b.mutable_category()->mutable_name()->set_string_a("ignored");
    add("category: name text equal", a, b, true);
    b.mutable_category()->mutable_name()->set_text("cafes");
    add("category: case matters", a, b, false);
  }
  {
    AutocompleteEntry a = entryOfKind(4), b = entryOfKind(4);
    a.mutable_brand_profile()->set_id("brand");
    b.mutable_brand_profile()->set_id("brand");
    add("brand profile: id equal", a, b, true);
    b.mutable_brand_profile()->set_id("brand2");
    add("brand profile: id differs", a, b, false);
  }
  {
    AutocompleteEntry a = entryOfKind(5), b = entryOfKind(5);
    a.mutable_offline_area()->set_id(3);
    b.mutable_offline_area()->set_id(3);
    add("offline area: id equal", a, b, true);
    b.mutable_offline_area()->set_id(4);
    add("offline area: id differs", a, b, false);
  }
  {
    AutocompleteEntry a = entryOfKind(6), b = entryOfKind(6);
    a.mutable_client_resolved()->set_resolved_item_type(static_cast<kvz::geo_types::ResolvedItemType>(2));
    a.mutable_text()->set_text("Home");
    b = a;
    add("client resolved: kind and text equal", a, b, true);
    b.mutable_text()->set_text("Work");
    add("client resolved: text differs", a, b, false);
    b = a;
    b.mutable_client_resolved()->set_resolved_item_type(static_cast<kvz::geo_types::ResolvedItemType>(1));
    add("client resolved: kind differs", a, b, false);
  }
  for (int kind : {7, 8, 9}) add("never matching kinds", entryOfKind(kind), entryOfKind(kind), false);
  add("both without any field read as queries with empty texts", AutocompleteEntry(), AutocompleteEntry(), true);

  for (const Case& c : cases) {
    EXPECT_EQ(serverEntryMatchesKey(c.a, c.b), c.match) << c.name;
    EXPECT_EQ(serverEntryMatchesKey(c.b, c.a), c.match) << c.name;
  }
}

EntryList clients(std::initializer_list<ClientFields> fieldsList) {
  EntryList out;
  for (const ClientFields& s : fieldsList) out.push_back(std::make_unique<ResultEntry>(clientEntry(s)));
  return out;
}

std::vector<std::string> labelsOf(const EntryList& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(labelOf(*e));
  return out;
}

TEST(Sections, ClientOnlyTypeLists) {
  struct Case {
    const char* name;
    std::vector<int> skipped, admitted, fallback;  // fields 11, 12, 13
    float threshold;
    std::vector<std::string> moved;
  };
  const Case cases[] = {
      {"field 12 admits its types", {}, {8}, {}, -1, {"fav", "fav negative"}},
      {"both empty: nothing", {7}, {}, {}, -1, {}},
      {"field 12 decides over 13", {}, {7}, {8}, -1, {"contact"}},
      {"13 set, 11 leaves out its types", {7}, {}, {1}, -1, {"fav", "recent", "fav negative"}},
      {"13 set, 11 empty: every type", {}, {}, {1}, -1, {"fav", "contact", "recent", "fav negative"}},
      {"threshold is inclusive", {}, {}, {1}, 0.5f, {"fav", "contact"}},
  };
  for (const Case& c : cases) {
    EntryList list = clients({{.label = "fav", .sourceType = 8, .score = 0.9f},
                              {.label = "contact", .sourceType = 7, .score = 0.5f},
                              {.label = "recent", .sourceType = 4, .score = -1.0f},
                              {.label = "fav negative", .sourceType = 8, .score = -0.5f}});
    AutocompleteSection section;
    section.set_client_only(true);
    for (int t : c.skipped) section.add_skipped_source_types(static_cast<kvz::autocomplete::AutocompleteSourceType>(t));
    for (int t : c.admitted) section.add_admitted_source_types(static_cast<kvz::autocomplete::AutocompleteSourceType>(t));
    for (int t : c.fallback) section.add_fallback_source_types(static_cast<kvz::autocomplete::AutocompleteSourceType>(t));
    EntryList moved;
    const std::size_t n = fillClientOnlySection(list, moved, section, c.threshold);
    EXPECT_EQ(labelsOf(moved), c.moved) << c.name;
    EXPECT_EQ(n, c.moved.size()) << c.name;
    EXPECT_EQ(list.size() + moved.size(), 4u) << c.name;
  }
  // A NaN score never reaches the threshold, and a NaN threshold is never reached.
  EntryList list = clients({{.label = "nan", .sourceType = 8, .score = kNaN}, {.label = "ok", .sourceType = 8, .score = 0}});
  AutocompleteSection section;
  section.add_admitted_source_types(kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_FAVORITE);
  EntryList moved;
  fillClientOnlySection(list, moved, section, -1);
  EXPECT_EQ(labelsOf(moved), std::vector<std::string>{"ok"});
  EXPECT_EQ(fillClientOnlySection(list, moved, section, kNaN), 0u);
}

// Runs the section stage on hand-made lists and returns each response
// section's labels.
std::vector<std::vector<std::string>> runSections(EntryList clientList, EntryList serverList,
                                                  const PlaceResponse& place, float threshold,
                                                  bool modelPresent,
                                                  std::vector<std::string>* log = nullptr) {
  KVZAutocompletePersonalizationResponse response;
  ProcessLogRecorder recorder;
  buildResponseSections(
      clientList, serverList, threshold, place, sectionCount(place),
      clientOnlySectionIndex(place),
      interleaveSectionIndex(place), modelPresent, response);
  EXPECT_TRUE(clientList.empty());
  EXPECT_TRUE(serverList.empty());
  if (log) *log = recorder.lines();
  std::vector<std::vector<std::string>> out;
  for (const auto& s : response.sections()) out.push_back(labels(s));
  return out;
}

EntryList servers(std::initializer_list<std::pair<uint64_t, float>> entries) {
  EntryList out;
  for (const auto& [id, score] : entries) {
    out.push_back(std::make_unique<ResultEntry>(serverEntry(id, score, "s" + std::to_string(id))));
  }
  return out;
}

AutocompleteSection& addSection(PlaceResponse& place) {
  return *place.mutable_results()->mutable_autocomplete()->add_sections();
}

TEST(Sections, KeyedClientOnlyAndInterleavedSections) {
  PlaceResponse place;
  auto& keyed = addSection(place);
  *keyed.add_keys() = businessKey(2);
  *keyed.add_keys() = businessKey(1);
  auto& clientOnly = addSection(place);
  clientOnly.set_client_only(true);
  clientOnly.add_admitted_source_types(kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_FAVORITE);
  addSection(place).set_interleave(true);

  const auto out = runSections(
      clients({{.label = "fav", .sourceType = 8, .score = 0.8f},
               {.label = "contact", .sourceType = 7, .score = 0.5f},
               {.label = "fav below", .sourceType = 8, .score = 0.1f}}),
      servers({{1, 0.9f}, {2, 0.3f}, {3, 0.6f}, {4, 0.2f}}), place, 0.3f, true);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], (std::vector<std::string>{"s2", "s1"})) << "in key order";
  EXPECT_EQ(out[1], std::vector<std::string>{"fav"});
  EXPECT_EQ(out[2], (std::vector<std::string>{"s3", "contact", "s4", "fav below"}));
}

TEST(Sections, MergeByScoreTakesTheServerOnTies) {
  PlaceResponse place;
  addSection(place).set_interleave(true);
  EXPECT_EQ(runSections(clients({{.label = "c.8", .score = 0.8f}, {.label = "c.5", .score = 0.5f}}),
                        servers({{9, 0.9f}, {3, 0.3f}, {6, 0.6f}}), place, -1, true)[0],
            (std::vector<std::string>{"s9", "c.8", "c.5", "s3", "s6"}));
  EXPECT_EQ(runSections(clients({{.label = "c", .score = 0.5f}}), servers({{5, 0.5f}}), place, -1, true)[0],
            (std::vector<std::string>{"s5", "c"}));
}

TEST(Sections, WithoutAnInterleaveFlagTheLastSectionTakesTheRest) {
  PlaceResponse place;
  auto& clientOnly = addSection(place);
  clientOnly.set_client_only(true);
  clientOnly.add_admitted_source_types(kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_FAVORITE);
  *addSection(place).add_keys() = businessKey(1);
  std::vector<std::string> log;
  const auto out = runSections(clients({{.label = "fav", .sourceType = 8, .score = 0.1f}}),
                               servers({{1, 0.5f}, {2, 0.4f}}), place, 0.5f, true, &log);
  EXPECT_EQ(out[0], std::vector<std::string>{});
  EXPECT_EQ(out[1], (std::vector<std::string>{"s1", "s2", "fav"}));
  EXPECT_TRUE(contains(log, "[XGBAutocompleteRanker] ⚠️ No interleave section specified - using last "
                            "section (index 1) for interleaving"));
}

TEST(Sections, FlagsDecideByIndexOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<bool, bool>> flags;  // (interleave, client-only) per section
    std::vector<std::vector<std::string>> expected;
  };
  const Case cases[] = {
      {"interleave before client-only: merge still runs last",
       {{true, false}, {false, true}},
       {{"s1", "contact"}, {"fav"}}},
      {"both flags on one section: client-only first, then the rest",
       {{true, true}},
       {{"fav", "s1", "contact"}}},
      {"two client-only sections: the second is filled by keys",
       {{false, true}, {false, true}, {true, false}},
       {{"fav"}, {}, {"s1", "contact"}}},
      {"two interleave sections: only the last takes the rest",
       {{true, false}, {true, false}},
       {{}, {"fav", "s1", "contact"}}},
  };
  for (const Case& c : cases) {
    PlaceResponse place;
    for (auto [interleave, clientOnly] : c.flags) {
      auto& s = addSection(place);
      s.set_interleave(interleave);
      s.set_client_only(clientOnly);
      s.add_admitted_source_types(kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_FAVORITE);
    }
    EXPECT_EQ(runSections(clients({{.label = "fav", .sourceType = 8, .score = 0.7f},
                                   {.label = "contact", .sourceType = 7, .score = 0.4f}}),
                          servers({{1, 0.6f}}), place, 0.5f, true),
              c.expected)
        << c.name;
  }
}

TEST(Sections, ProminentClientFillsAnEmptyKeyedSection) {
  PlaceResponse place;
  *addSection(place).add_keys() = businessKey(99);  // matches nothing
  *addSection(place).add_keys() = businessKey(1);   // matches: no fallback
  auto& clientOnly = addSection(place);             // client-only: no fallback
  clientOnly.set_client_only(true);
  addSection(place).set_interleave(true);
  std::vector<std::string> log;
  const auto out = runSections(clients({{.label = "plain", .score = 0.9f},
                                        {.label = "prominent 1", .score = 0.8f, .prominent = true},
                                        {.label = "prominent 2", .score = 0.7f, .prominent = true}}),
                               servers({{1, 0.1f}}), place, -1, true, &log);
  EXPECT_EQ(out, (std::vector<std::vector<std::string>>{
                     {"prominent 1"}, {"s1"}, {}, {"plain", "prominent 2"}}));
  for (const char* line : {
           "[XGBAutocompleteRanker] ⚠️ No server entries found in section 0, checking for prominent client results",
           "[XGBAutocompleteRanker] 🌟 Found prominent client result, adding to section 0",
           "[XGBAutocompleteRanker] ✅ Added 1 prominent client entries to section 0"}) {
    EXPECT_TRUE(contains(log, line)) << line;
  }
  EXPECT_FALSE(contains(log, "[XGBAutocompleteRanker] 🌟 Found prominent client result, adding to section 1"));
}

TEST(Sections, EqualKeysTakeDistinctEntriesAndUnmatchableKindsOnlyMerge) {
  PlaceResponse place;
  auto& keyed = addSection(place);
  *keyed.add_keys() = businessKey(1);
  *keyed.add_keys() = businessKey(1);
  AutocompleteEntry collection = entryOfKind(8);
  *keyed.add_keys() = collection;
  addSection(place).set_interleave(true);

  EntryList serverList = servers({{1, 0.5f}, {2, 0.4f}, {1, 0.3f}});
  serverList[2]->mutable_server_result()->mutable_suggestion()->set_text("s1 again");
  auto unmatched = std::make_unique<ResultEntry>(serverEntry(0, 0.2f, "collection"));
  *unmatched->mutable_server_result()->mutable_autocomplete_entry() = collection;
  serverList.push_back(std::move(unmatched));
  const auto out = runSections({}, std::move(serverList), place, -1, true);
  EXPECT_EQ(out[0], (std::vector<std::string>{"s1", "s1 again"}));
  EXPECT_EQ(out[1], (std::vector<std::string>{"s2", "collection"}));
}

TEST(Sections, TakenEntriesLeaveTheRequestInOrderWithoutCopies) {
  for (bool onArena : {false, true}) {
    google::protobuf::Arena arena;
    auto* request = google::protobuf::Arena::CreateMessage<KVZAutocompletePersonalizationRequest>(
        onArena ? &arena : nullptr);
    std::unique_ptr<KVZAutocompletePersonalizationRequest> heapRequest(onArena ? nullptr : request);
    for (const char* label : {"a", "b", "c"}) *request->add_client_entries() = clientEntry({.label = label});
    const std::vector<const ResultEntry*> before(request->client_entries().pointer_begin(),
                                                 request->client_entries().pointer_end());
    EntryList taken = takeEntries(*request->mutable_client_entries());
    EXPECT_EQ(request->client_entries_size(), 0) << onArena;
    EXPECT_EQ(labelsOf(taken), (std::vector<std::string>{"a", "b", "c"})) << onArena;
    for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i].get(), before[i]) << onArena;
  }
}

// The entries and the response may live on the heap or on arenas: an entry
// of the response's arena and a heap entry are handed over as they are (the
// response, or its arena, owns a heap entry), and an entry of another arena
// is copied onto the response's.
TEST(Sections, EntriesOfAnyOwnerArePlacedOnceAndOwnedByTheResponse) {
  enum Owner { kHeap, kArenaA, kArenaB };
  struct Case {
    const char* name;
    Owner entries, response;
    bool sameObjects;  // the response holds the very entries of the lists
  };
  const Case cases[] = {
      {"heap entries, heap response", kHeap, kHeap, true},
      {"heap entries, arena response", kHeap, kArenaA, true},
      {"arena entries, same arena", kArenaA, kArenaA, true},
      {"arena entries, heap response", kArenaA, kHeap, false},
      {"arena entries, another arena", kArenaA, kArenaB, false},
  };
  PlaceResponse place;
  *addSection(place).add_keys() = businessKey(2);
  addSection(place).set_interleave(true);
  for (const Case& c : cases) {
    google::protobuf::Arena a, b;
    auto arenaOf = [&](Owner owner) { return owner == kHeap ? nullptr : owner == kArenaA ? &a : &b; };
    auto owned = [&](EntryList list) {
      if (c.entries == kHeap) return list;
      EntryList out;
      for (const auto& e : list) {
        ResultEntry* copy = google::protobuf::Arena::CreateMessage<ResultEntry>(arenaOf(c.entries));
        *copy = *e;
        out.emplace_back(copy);
      }
      return out;
    };
    EntryList clientList = owned(clients({{.label = "c", .score = 0.7f}}));
    EntryList serverList = owned(servers({{1, 0.9f}, {2, 0.3f}}));
    const std::vector<const ResultEntry*> before = {serverList[1].get(), serverList[0].get(), clientList[0].get()};

    auto* response = google::protobuf::Arena::CreateMessage<KVZAutocompletePersonalizationResponse>(arenaOf(c.response));
    std::unique_ptr<KVZAutocompletePersonalizationResponse> heapResponse(c.response == kHeap ? response : nullptr);
    buildResponseSections(clientList, serverList, -1, place,
                                                 sectionCount(place),
                                                 clientOnlySectionIndex(place),
                                                 interleaveSectionIndex(place), true, *response);
    EXPECT_TRUE(clientList.empty() && serverList.empty()) << c.name;
    ASSERT_EQ(response->sections_size(), 2) << c.name;
    EXPECT_EQ(labels(response->sections(0)), std::vector<std::string>{"s2"}) << c.name;
    EXPECT_EQ(labels(response->sections(1)), (std::vector<std::string>{"s1", "c"})) << c.name;
    const std::vector<const ResultEntry*> placed = {&response->sections(0).entries(0),
                                                   &response->sections(1).entries(0),
                                                   &response->sections(1).entries(1)};
    for (std::size_t i = 0; i < placed.size(); ++i) {
      EXPECT_EQ(placed[i]->GetArena(), arenaOf(c.sameObjects ? c.entries : c.response)) << c.name;
      EXPECT_EQ(placed[i] == before[i], c.sameObjects) << c.name;
    }
  }
}

TEST(Sections, SectionsCountOnlyWithTheEnvelopeAndTheAutocompleteResult) {
  PlaceResponse none;
  PlaceResponse emptyEnvelope;
  emptyEnvelope.mutable_results();
  for (const PlaceResponse* place : {&none, &emptyEnvelope}) {
    EXPECT_EQ(sectionCount(*place), 0);
    EXPECT_EQ(runSections(clients({{.label = "c", .score = 0.9f}}), servers({{1, 0.1f}}), *place, -1, true),
              (std::vector<std::vector<std::string>>{{"s1", "c"}}));
  }
  PlaceResponse noSections;
  noSections.mutable_results()->mutable_autocomplete();
  EXPECT_EQ(runSections({}, {}, noSections, -1, true), (std::vector<std::vector<std::string>>{{}}));
}

// ---------------------------------------------------------------------------
// The section stage against the obvious walks of its lists.

// The section stage as plain list walks: every key searches the server list
// from its front, every keyless section the client list, and a moved entry is
// erased. The engine's stage must place every entry where these do.
namespace reference {

template <class Matches>
EntryPtr takeFirst(EntryList& list, Matches matches) {
  const auto it = std::find_if(list.begin(), list.end(), [&](const EntryPtr& e) { return matches(*e); });
  if (it == list.end()) return nullptr;
  EntryPtr entry = std::move(*it);
  list.erase(it);
  return entry;
}

void fillServerSection(EntryList& serverList, EntryList& moved, const AutocompleteSection& section) {
  for (const AutocompleteEntry& key : section.keys()) {
    EntryPtr match = takeFirst(serverList, [&](const ResultEntry& e) {
      return serverEntryMatchesKey(e.server_result().autocomplete_entry(), key);
    });
    if (match) moved.push_back(std::move(match));
  }
}

void fillClientOnlySection(EntryList& clientList, EntryList& moved, const AutocompleteSection& section,
                           float threshold) {
  const auto has = [](const auto& types, int type) { return std::find(types.begin(), types.end(), type) != types.end(); };
  const auto& admitted = section.admitted_source_types();
  if (admitted.empty() && section.fallback_source_types().empty()) return;
  EntryList kept;
  for (EntryPtr& e : clientList) {
    const int type = e->client_result().suggestion().ranking_features().source_type();
    const bool typeTaken = admitted.empty() ? !has(section.skipped_source_types(), type) : has(admitted, type);
    (typeTaken && e->score() >= threshold ? moved : kept).push_back(std::move(e));
  }
  clientList = std::move(kept);
}

// Each response section's labels.
std::vector<std::vector<std::string>> sections(EntryList clientList, EntryList serverList, const PlaceResponse& place,
                                               float threshold, bool modelPresent) {
  const int32_t count = sectionCount(place);
  EntryList rest;
  if (count == 0) {
    for (EntryList* list : {&serverList, &clientList})
      for (EntryPtr& e : *list) rest.push_back(std::move(e));
    return {labelsOf(rest)};
  }
  const int32_t clientOnly = clientOnlySectionIndex(place);
  const int32_t interleave = interleaveSectionIndex(place);
  std::vector<std::vector<std::string>> out(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const AutocompleteSection& section = place.results().autocomplete().sections(i);
    EntryList moved;
    if (i == clientOnly) {
      reference::fillClientOnlySection(clientList, moved, section, threshold);
    } else if (i != interleave) {
      reference::fillServerSection(serverList, moved, section);
      if (moved.empty()) {
        EntryPtr prominent = takeFirst(clientList, [](const ResultEntry& e) {
          return e.client_result().suggestion().ranking_features().is_prominent();
        });
        if (prominent) moved.push_back(std::move(prominent));
      }
    }
    out[static_cast<std::size_t>(i)] = labelsOf(moved);
  }
  if (modelPresent) {
    mergeByScore(serverList, clientList, rest);
  } else {
    for (EntryList* list : {&serverList, &clientList})
      for (EntryPtr& e : *list) rest.push_back(std::move(e));
  }
  auto& target = out[static_cast<std::size_t>(interleave == -1 ? count - 1 : interleave)];
  for (const std::string& label : labelsOf(rest)) target.push_back(label);
  return out;
}

}  // namespace reference

// Random lists and sections whose identities collide often: few ids and
// texts, every entry kind (7 to 9 included), fields absent or at their
// defaults, repeated keys, and every flag and type list. Small lists are
// matched by walks; long lists with many keys make the stage index the
// server entries part of the way through.
class RandomSections {
 public:
  struct Sizes {
    int entries;   // at most, per list
    int keys;      // at most, per section
    int sections;  // at most
  };
  static constexpr Sizes kSmall = {6, 4, 4};
  static constexpr Sizes kLong = {40, 60, 6};

  RandomSections(unsigned seed, Sizes sizes) : rng_(seed), sizes_(sizes) {}

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return below(100) < percent; }

  AutocompleteEntry entry() {
    static const char* const kTexts[] = {"", "a", "b"};
    AutocompleteEntry e;
    if (chance(90)) e.set_entry_type(static_cast<kvz::autocomplete::AutocompleteEntryType>(below(10)));
    if (chance(70)) e.mutable_text()->set_text(kTexts[below(3)]);
    if (chance(50)) e.mutable_secondary_text()->set_text(kTexts[below(2)]);
    if (chance(70)) e.mutable_business()->set_id(static_cast<uint64_t>(below(3)));
    if (chance(50)) e.mutable_address()->set_id(static_cast<uint64_t>(below(2)));
    if (chance(50)) e.mutable_category()->mutable_name()->set_text(kTexts[below(2)]);
    if (chance(50)) e.mutable_brand_profile()->set_id(kTexts[below(2)]);
    if (chance(50)) e.mutable_offline_area()->set_id(static_cast<uint64_t>(below(2)));
    if (chance(50)) {
      e.mutable_client_resolved()->set_resolved_item_type(static_cast<kvz::geo_types::ResolvedItemType>(below(2)));
    }
    return e;
  }

  std::optional<float> score() {
    static const std::optional<float> kScores[] = {std::nullopt, -1.0f, 0.2f, 0.5f, 0.8f, kNaN};
    return kScores[below(6)];
  }

  EntryList clientList() {
    EntryList out;
    for (int i = below(sizes_.entries + 1); i > 0; --i) {
      out.push_back(std::make_unique<ResultEntry>(clientEntry({.label = "c" + std::to_string(out.size()),
                                                               .sourceType = below(4),
                                                               .score = score(),
                                                               .prominent = chance(30)})));
    }
    return out;
  }

  EntryList serverList() {
    EntryList out;
    for (int i = below(sizes_.entries + 1); i > 0; --i) {
      auto e = std::make_unique<ResultEntry>(serverEntry(0, score(), "s" + std::to_string(out.size())));
      *e->mutable_server_result()->mutable_autocomplete_entry() = entry();
      out.push_back(std::move(e));
    }
    return out;
  }

  AutocompleteSection section() {
    AutocompleteSection s;
    s.set_interleave(chance(25));
    s.set_client_only(chance(30));
    for (int i = below(sizes_.keys + 1); i > 0; --i) *s.add_keys() = entry();
    auto type = [&] { return static_cast<kvz::autocomplete::AutocompleteSourceType>(below(4)); };
    for (int i = below(3); i > 0; --i) s.add_admitted_source_types(type());
    for (int i = below(3); i > 0; --i) s.add_skipped_source_types(type());
    for (int i = below(2); i > 0; --i) s.add_fallback_source_types(type());
    return s;
  }

  PlaceResponse place() {
    PlaceResponse p;
    if (chance(90)) {
      auto& result = *p.mutable_results()->mutable_autocomplete();
      for (int i = below(sizes_.sections + 1); i > 0; --i) *result.add_sections() = section();
    }
    return p;
  }

 private:
  std::mt19937 rng_;
  Sizes sizes_;
};

EntryList copyOf(const EntryList& list) {
  EntryList out;
  for (const EntryPtr& e : list) out.push_back(std::make_unique<ResultEntry>(*e));
  return out;
}

TEST(Sections, ServerSectionsTakeWhatAScanOfTheListTakes) {
  for (const auto sizes : {RandomSections::kSmall, RandomSections::kLong}) {
    RandomSections random(16, sizes);
    for (int round = 0; round < 3000; ++round) {
      const EntryList serverList = random.serverList();
      const AutocompleteSection section = random.section();
      EntryList fast = copyOf(serverList), slow = copyOf(serverList);
      EntryList fastMoved, slowMoved;
      const std::size_t added = fillServerSection(fast, fastMoved, section);
      reference::fillServerSection(slow, slowMoved, section);
      ASSERT_EQ(labelsOf(fastMoved), labelsOf(slowMoved)) << "round " << round;
      ASSERT_EQ(labelsOf(fast), labelsOf(slow)) << "round " << round;
      ASSERT_EQ(added, slowMoved.size()) << "round " << round;
    }
  }
}

// The section stage's way: one SectionStage for a run of sections, the
// lists left with gaps until closeGaps(); long runs of keys pass the walk's
// budget, so the later keys are found through the index.
TEST(Sections, OperationsSharingAStageTakeWhatScansOfTheListsTake) {
  for (const auto sizes : {RandomSections::kSmall, RandomSections::kLong}) {
    RandomSections random(19, sizes);
    for (int round = 0; round < 1000; ++round) {
      const EntryList clientList = random.clientList();
      const EntryList serverList = random.serverList();
      EntryList fastClients = copyOf(clientList), slowClients = copyOf(clientList);
      EntryList fastServers = copyOf(serverList), slowServers = copyOf(serverList);
      std::vector<EntryList> placed;  // the moved entries outlive the stage, as in a response
      SectionStage stage(fastClients, fastServers);
      for (int s = random.below(sizes.sections * 2) + 1; s > 0; --s) {
        const AutocompleteSection section = random.section();
        EntryList& fastMoved = placed.emplace_back();
        EntryList slowMoved;
        std::size_t added = 0;
        if (random.chance(20)) {
          added = fillClientOnlySection(fastClients, fastMoved, section, 0.5f, &stage);
          reference::fillClientOnlySection(slowClients, slowMoved, section, 0.5f);
        } else {
          added = fillServerSection(fastServers, fastMoved, section, &stage);
          reference::fillServerSection(slowServers, slowMoved, section);
          if (added == 0) {
            added = moveProminentClient(fastClients, fastMoved, &stage);
            EntryPtr prominent = reference::takeFirst(slowClients, [](const ResultEntry& e) {
              return e.client_result().suggestion().ranking_features().is_prominent();
            });
            if (prominent) slowMoved.push_back(std::move(prominent));
          }
        }
        ASSERT_EQ(labelsOf(fastMoved), labelsOf(slowMoved)) << "round " << round;
        ASSERT_EQ(added, slowMoved.size()) << "round " << round;
      }
      stage.closeGaps();
      ASSERT_EQ(labelsOf(fastClients), labelsOf(slowClients)) << "round " << round;
      ASSERT_EQ(labelsOf(fastServers), labelsOf(slowServers)) << "round " << round;
    }
  }
}

TEST(Sections, ClientOnlySectionsTakeWhatAScanOfTheListTakes) {
  RandomSections random(17, RandomSections::kSmall);
  for (int round = 0; round < 3000; ++round) {
    const EntryList clientList = random.clientList();
    const AutocompleteSection section = random.section();
    const float threshold = random.chance(50) ? -1.0f : 0.5f;
    EntryList fast = copyOf(clientList), slow = copyOf(clientList);
    EntryList fastMoved, slowMoved;
    const std::size_t added = fillClientOnlySection(fast, fastMoved, section, threshold);
    reference::fillClientOnlySection(slow, slowMoved, section, threshold);
    ASSERT_EQ(labelsOf(fastMoved), labelsOf(slowMoved)) << "round " << round;
    ASSERT_EQ(labelsOf(fast), labelsOf(slow)) << "round " << round;
    ASSERT_EQ(added, slowMoved.size()) << "round " << round;
  }
}

TEST(Sections, EveryEntryLandsWhereTheListWalksPutIt) {
  for (const auto sizes : {RandomSections::kSmall, RandomSections::kLong}) {
    RandomSections random(18, sizes);
    for (int round = 0; round < 3000; ++round) {
      const EntryList clientList = random.clientList();
      const EntryList serverList = random.serverList();
      const PlaceResponse place = random.place();
      const float threshold = random.chance(50) ? -1.0f : 0.5f;
      const bool modelPresent = random.chance(50);
      ASSERT_EQ(runSections(copyOf(clientList), copyOf(serverList), place, threshold, modelPresent),
                reference::sections(copyOf(clientList), copyOf(serverList), place, threshold, modelPresent))
          << "round " << round;
    }
  }
}

// The fastest of a few runs of the section stage on a request of the shape,
// in seconds; building the lists and freeing the response are not timed.
double sectionStageSeconds(example::SectionShape shape, int n) {
  const platform::ScopedProcessLogSink quiet([](std::string_view) {});
  double fastest = std::numeric_limits<double>::infinity();
  for (int run = 0; run < 5; ++run) {
    KVZAutocompletePersonalizationRequest request = example::sectionShapeRequest(shape, n);
    EntryList clientList = takeEntries(*request.mutable_client_entries());
    EntryList serverList = takeEntries(*request.mutable_server_entries());
    const auto& place = request.place_response();
    KVZAutocompletePersonalizationResponse response;
    const auto start = std::chrono::steady_clock::now();
    buildResponseSections(clientList, serverList, -1, place,
                                                 sectionCount(place),
                                                 clientOnlySectionIndex(place),
                                                 interleaveSectionIndex(place), true, response);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    fastest = std::min(fastest, elapsed.count());
    EXPECT_EQ(response.sections(response.sections_size() - 1).entries_size(), n) << "all merged into the last";
  }
  return fastest;
}

// Each shape once cost the product of its two counts: 32 times the counts
// took about 1,000 times as long. Near-linear it takes 32 times as long, or a
// few times that once the lists outgrow the caches; the bound of 8 × 32
// leaves room for that and for a loaded machine.
TEST(Sections, LargeShapesGrowNearLinearly) {
  using example::SectionShape;
  constexpr int kSmall = 1000;
  constexpr int kGrowth = 32;
  for (SectionShape shape : {SectionShape::kUnmatchedKeys, SectionShape::kKeylessSections, SectionShape::kAdmittedTypes}) {
    const double small = sectionStageSeconds(shape, kSmall);
    const double large = sectionStageSeconds(shape, kSmall * kGrowth);
    EXPECT_LT(large, 8 * kGrowth * small) << "shape " << static_cast<int>(shape) << ": " << small << " s at "
                                          << kSmall << ", " << large << " s at " << kSmall * kGrowth;
  }
}

}  // namespace
}  // namespace ranker
