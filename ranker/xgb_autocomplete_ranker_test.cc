// The call: early answers, parse failures, the exact answers and logs, the
// absent-model branches and the exception boundary.
#include "ranker/xgb_autocomplete_ranker.h"

#include <google/protobuf/arena.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "module/testing/example_request.h"
#include "ranker/client_ranking_frelkav.h"
#include "ranker/entry_list.h"
#include "ranker/ranker_configuration.h"
#include "ranker/testing/engine_testing.h"
#include "ranker/testing/scripted_model.h"
#include "wire_fixture.h"

namespace ranker {
namespace {

using kvz::autocomplete::KVZAutocompletePersonalizationRequest;
using platform::object::Dictionary;
using platform::object::Number;
using testing::Answer;
using testing::Probability;
using testing::ProcessLogRecorder;
using testing::ScriptedModel;
using testing::ThrowsStandard;
using testing::ThrowsUnknown;
using testing::clientEntry;
using testing::labelOf;
using testing::requestWithQuery;
using testing::serverEntry;

using testing::Outcome;
using testing::RankerWithoutModel;
using testing::bytesOf;
using testing::contains;
using testing::hexOf;
using testing::kParameterLines;
using testing::labels;
using testing::normalHex;
using testing::rank;

// ---------------------------------------------------------------------------
// Early answers, parsing and the exact answers.

TEST(Engine, EarlyAnswersAndParseFailures) {
  const Bytes garbage = {0xff, 0xff, 0xff, 0xff};  // a field tag that never ends
  // One call of the engine and the answer it must give. A case passes when expectedLine appears
  // anywhere in the log, while the response bytes must match expectedHex in full.
  struct Case {
    const char* name;
    Bytes data;
    bool model;
    bool enabled;
    double lengthThreshold;
    const char* expectedHex;
    const char* expectedLine;
  };
  // The cases fix the order of the checks: the absent model is answered before parsing, and the
  // module and length gate before a parse failure, so disabled garbage gives 5 and not 4. In
  // "2005" the byte 20 is the tag of field 4 as a varint and 05 its value, the status. The gate
  // closes at equality: threshold 3 stops "abc" (3 >= 3) and lets "abcd" through (3 >= 4 is
  // false). Length is counted in bytes, so two 2-byte characters count 4. A threshold of -1 lets
  // even an empty query through, which is how garbage gets as far as the parse error.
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
    // The members not named here keep the configuration's own defaults; only the two values that
    // decide the gate vary between cases.
    const AutocompleteRankerConfiguration t{.enableAutocompleteRankerModule = c.enabled,
                                            .lengthThreshold = c.lengthThreshold};
    // A null pointer stands for a host without a model. The scripted model needs no answers,
    // because no case that gets past the gate carries an entry to classify.
    const auto model = c.model ? std::make_shared<ScriptedModel>() : nullptr;
    Outcome out = rank(XGBAutocompleteRanker(), c.data, model, {}, t);
    EXPECT_EQ(out.calls, 1) << c.name;
    EXPECT_EQ(hexOf(out.bytes), normalHex(c.expectedHex)) << c.name;
    EXPECT_TRUE(contains(out.log, c.expectedLine)) << c.name;
  }
}

// The bytes 0a 05 announce a field 1 of five bytes and then end, so they could not parse.
// Comparing the whole log, not just looking for one line, shows that neither the wrapper nor the
// parser was reached: their lines would stand after the parameters.
TEST(Engine, NoModelLogsOnlyTheParametersAndOneLine) {
  Outcome out = rank(XGBAutocompleteRanker(), {0x0a, 0x05}, nullptr);
  std::vector<std::string> expected = kParameterLines;
  expected.push_back("[XGBAutocompleteRanker] ⏹️ No model available from KVZ. Disabling module");
  EXPECT_EQ(out.log, expected);
}

TEST(Engine, RequestThatOnlyLacksRequiredFieldsIsRanked) {
  KVZAutocompletePersonalizationRequest request = requestWithQuery("cafe");
  // Calling the mutable accessor is enough to make the location present, which leaves its required
  // coordinate unset.
  request.mutable_request_context()->mutable_device_location();  // its coordinate is required
  // Guards the premise: if the request were complete, the test would pass without exercising the
  // partial parse.
  ASSERT_FALSE(request.IsInitialized());
  EXPECT_EQ(rank(request, {}).response.status(), kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_SUCCESS);
}

// Pins every line and its position, so a reordered stage, a changed number format or an added line
// fails here. Update the list together with any change to the log.
TEST(Engine, FullLogOfOneClientAndOneServerWithoutSections) {
  KVZAutocompletePersonalizationRequest request = requestWithQuery();
  *request.add_client_entries() = clientEntry({});
  *request.add_server_entries() = serverEntry(1);
  // The script is used up in classification order, clients before servers, so the client takes
  // 0.25 and the server 0.75.
  Outcome out = rank(request, {Probability{0.25}, Probability{0.75}});
  std::vector<std::string> expected = kParameterLines;
  // The byte count in the last line is taken from the answer itself, so this list checks that the
  // log and the answer agree, not what the size is.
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

  // The request brought no sections, so the single one here was created by the engine to hold both
  // entries.
  ASSERT_EQ(out.response.sections_size(), 1);
  const auto& section = out.response.sections(0);
  ASSERT_EQ(section.entries_size(), 2);
  EXPECT_TRUE(section.entries(0).has_server_result()) << "server entries come first";
  // 0.25 and 0.75 are exact in binary, so passing from double to float loses nothing and plain
  // equality holds.
  EXPECT_EQ(section.entries(0).score(), 0.75f);
  EXPECT_EQ(section.entries(1).score(), 0.25f);
  EXPECT_FALSE(section.has_text());
}

// Even with nothing to rank, the answer is complete: fields 1, 2 and 3 are present with length
// zero (0a00, 1200, 1a00) and field 4 carries status 1 (2001), four pairs of two bytes.
TEST(Engine, EmptyRequestAnswersEightBytes) {
  Outcome out = rank(requestWithQuery("q"), {});
  EXPECT_EQ(hexOf(out.bytes), normalHex("0a0012001a002001"));
  EXPECT_EQ(out.log.back(), "[XGBAutocompleteRanker] 🏁 Ranking process completed - returning 8 bytes");
}

// Entries are moved from the request into the response, and this checks that the move keeps what
// the schema does not know as well as what it does.
TEST(Engine, EntriesReachTheResponseWithEveryByteAndTheirNewScore) {
  KVZAutocompletePersonalizationRequest request = requestWithQuery();
  *request.add_client_entries() = clientEntry({.label = "c", .sourceType = 8, .distanceFromUser = 12});
  *request.add_server_entries() = serverEntry(7, 0.5f, "s");
  // Fields the schema does not declare, on the entries and further down:
  // field 111 as a varint and as bytes.
  const std::string varint = wire::FromHex("f8 06 0a");
  // The tag fa 06 decodes to 0x7a + (6 << 7) = 890 = 111 * 8 + 2, a length-delimited field 111,
  // here with the three bytes "abc". The varint above has tag f8 06 = 888 = 111 * 8 + 0 and value
  // 10.
  const std::string bytes = wire::FromHex("fa 06 03 61 62 63");
  // Unknown fields are kept as raw wire bytes and written out as they are, so what is appended
  // must be whole encoded fields, tag included.
  request.mutable_client_entries(0)->mutable_unknown_fields()->append(varint);
  // A nested message keeps its own unknown fields, so one is placed two levels below the entry
  // too.
  request.mutable_client_entries(0)->mutable_client_result()->mutable_suggestion()->mutable_unknown_fields()->append(
      bytes);
  request.mutable_server_entries(0)->mutable_server_result()->mutable_unknown_fields()->append(varint + bytes);

  Outcome out = rank(request, {Probability{0.25}, Probability{0.75}});
  // The expected entries are copies of what was sent with only the score replaced. Comparing
  // serialized bytes also covers the unknown fields, which a comparison through accessors would
  // not see.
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
  // One probability for each of the ten clients, then one for each of the ten servers. A change in
  // the number of entries in the example request must be matched here, or scores shift to other
  // entries.
  for (double p : {0.95, 0.85, 0.30, 0.20, 0.10, 0.05, 0.04, 0.03, 0.02, 0.01}) script.push_back(Probability{p});
  for (double p : {0.60, 0.90, 0.50, 0.40, 0.70, 0.35, 0.25, 0.15, 0.12, 0.11}) script.push_back(Probability{p});
  const Outcome out = rank(request, script);
  ASSERT_EQ(out.response.status(), kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_SUCCESS);
  // The three sections hold 3, 2 and 15 entries, which together are the twenty that were sent.
  ASSERT_EQ(out.response.sections_size(), 3);
  EXPECT_EQ(labels(out.response.sections(0)),
            (std::vector<std::string>{"Coffee place 1", "Coffee place 2", "Coffee place 3"}));
  EXPECT_EQ(labels(out.response.sections(1)), (std::vector<std::string>{"Saved coffee 1", "Saved coffee 2"}));
  EXPECT_EQ(out.response.sections(2).entries_size(), 15);

  // Each request entry by its text, and how many of the answer's entries
  // carried a place record.
  std::map<std::string, const ResultEntry*> byLabel;
  // The map points into the request, which is const and outlives it. The labels must be unique,
  // since a repeated one would overwrite the earlier pointer.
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
      // The expected entry borrows the score from the answer, so this comparison covers everything
      // except the score's value.
      ResultEntry expected = sent;
      expected.set_score(entry.score());
      EXPECT_EQ(wire::ToHex(wire::SerializeBytes(entry)), wire::ToHex(wire::SerializeBytes(expected)))
          << labelOf(entry);
      // A client entry reads as an empty default server result here, so it has no place data and
      // is skipped without a separate check.
      if (sent.server_result().autocomplete_entry().business().has_place_data()) {
        ++places;
        // The whole entry was already compared above; comparing the record alone tells whether a
        // mismatch lies in the place data.
        EXPECT_EQ(wire::ToHex(wire::SerializeBytes(entry.server_result().autocomplete_entry().business().place_data())),
                  wire::ToHex(wire::SerializeBytes(sent.server_result().autocomplete_entry().business().place_data())))
            << labelOf(entry);
      }
    }
  }
  EXPECT_EQ(placed, 20);
  // Without this count the record check above could pass by never running.
  EXPECT_EQ(places, 8) << "the business entries of the ten servers";
}

// A query-understanding answer without its required fields is still a
// request to rank: it parses partially and gets the complete request's
// answer, byte for byte.
TEST(Engine, RealisticRequestWithAnIncompleteQueryUnderstandingAnswerIsRanked) {
  const KVZAutocompletePersonalizationRequest complete = example::realisticRequest();
  KVZAutocompletePersonalizationRequest incomplete = complete;
  // Clears one required field in each of two nested messages, deep inside the place response,
  // while the entries to rank stay untouched.
  auto& understanding =
      *incomplete.mutable_place_response()->mutable_results()->mutable_query_understanding()->mutable_query_understandings(0);
  understanding.mutable_int32_float_pairs(0)->clear_value_2();
  understanding.mutable_string_pairs(0)->clear_text_1();
  ASSERT_TRUE(complete.IsInitialized());
  ASSERT_FALSE(incomplete.IsInitialized());

  // Twenty equal answers, one for each entry. Both runs use the same script, so a difference in
  // the answers can come only from the cleared fields.
  std::vector<Answer> script(20, Probability{0.5});
  const Outcome ranked = rank(incomplete, script);
  EXPECT_EQ(ranked.response.status(), kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_SUCCESS);
  EXPECT_EQ(ranked.response.sections_size(), 3);
  // Equality of the bytes covers placement, order, scores and metadata at once.
  EXPECT_EQ(hexOf(ranked.bytes), hexOf(rank(complete, script).bytes));
}


// ---------------------------------------------------------------------------
// The absent-model branches.

TEST(Engine, WrapperWithoutModelRanksWithTheFallback) {
  // The request scores matter here: with no model to replace them, they are what the entries keep.
  // They are chosen to disagree with the expected order, "s1" at 0.05 being below "c low" at 0.1.
  KVZAutocompletePersonalizationRequest request = requestWithQuery();
  *request.add_client_entries() = clientEntry({.label = "c low", .sourceType = 8, .score = 0.1f});
  *request.add_client_entries() = clientEntry({.label = "c high", .sourceType = 7, .score = 0.9f});
  *request.add_server_entries() = serverEntry(1, 0.5f, "s0");
  *request.add_server_entries() = serverEntry(2, 0.05f, "s1");
  auto& result = *request.mutable_place_response()->mutable_results()->mutable_autocomplete();
  // The first section takes only client entries of the contacts type, which admits "c high" (type
  // 7) and leaves "c low" (type 8) for the interleave section added next.
  auto& clientOnly = *result.add_sections();
  clientOnly.set_client_only(true);
  clientOnly.add_admitted_source_types(kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_CONTACTS);
  result.add_sections()->set_interleave(true);

  // The host's model must not be null, or the call would end with status 5 before a wrapper is
  // made. It is the wrapper from RankerWithoutModel that holds none.
  auto model = std::make_shared<ScriptedModel>();
  Outcome out = rank(RankerWithoutModel(), bytesOf(request), model);
  EXPECT_EQ(model->calls(), 0u);
  EXPECT_EQ(out.response.status(), kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_MISSING_MODEL_ERROR);
  EXPECT_TRUE(contains(out.log, "[XGBAutocompleteRanker] 🤖 ML Model availability: Unavailable"));
  EXPECT_TRUE(contains(out.log, "[XGBAutocompleteRanker] ⚠️ Ranking completed with fallback (no ML model)"));
  EXPECT_TRUE(contains(out.log, "[XGBAutocompleteRanker] 📜 No ML model available - using fallback "
                                "ordering (server first, then client)"));
  // The maximum server score belongs to the model's threshold, so its line must not appear on the
  // fallback path.
  EXPECT_TRUE(out.log.end() == std::find_if(out.log.begin(), out.log.end(), [](const std::string& l) {
                return l.find("Max server score") != std::string::npos;
              }));
  // Threshold -1: the contact passes with its request score.
  EXPECT_EQ(labels(out.response.sections(0)), std::vector<std::string>{"c high"});
  // Request order within each side, servers first: "s1" precedes "c low" in spite of its lower
  // score.
  EXPECT_EQ(labels(out.response.sections(1)), (std::vector<std::string>{"s0", "s1", "c low"}));
}

// Sorting clients by score belongs to the path with a model. Here 0.1 stays ahead of 0.9 because
// that is how the request listed them.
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
  // A number under a key whose value is expected to be of another kind makes writing the metadata
  // raise. That stage comes after scoring and section building, so the case shows that a response
  // already filled is dropped.
  Dictionary wrongKind;
  wrongKind.set("QuorbExperimentID", Number::make(int64_t{5}));
  // The object runtime's exception is reported as unknown because it is not a std::exception and
  // so falls to the catch-all clause of the inner try.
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
    // Field 4 with value 4 and nothing else: no sections or metadata from the abandoned ranking
    // reach the host.
    EXPECT_EQ(hexOf(out.bytes), normalHex("2004")) << c.name;
    EXPECT_TRUE(contains(out.log, c.line)) << c.name;
  }
}


// The handler throws from inside the ranking try block, so its exception is reported like one from
// ranking. The clause then tries to answer with an error status, and the completion must remember
// that the handler has already been called.
TEST(Engine, HandlerThatThrowsIsCalledOnceAndNothingEscapes) {
  ProcessLogRecorder recorder;
  int calls = 0;
  // The engine sees the request through a span, so the bytes are held in a variable that outlives
  // the call.
  const Bytes request = bytesOf(requestWithQuery());
  EXPECT_NO_THROW(XGBAutocompleteRanker().rankWithRequestData(
      request, std::make_shared<ScriptedModel>(), Dictionary{}, 600, 10, 50000, 86400, true, 0, 0,
      [&](std::optional<Bytes>, std::exception_ptr) {
        // Counted before the throw, so a second call would show even though each call fails.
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
    // Recorded before the throw, so the line that raises is kept as well.
    lines.emplace_back(line);
    // Only this line raises. The line the outer clause writes afterwards goes through, which lets
    // the test see it.
    if (line.starts_with("[XGBAutocompleteRanker] ❌ Exception during ranking")) {
      // This leaves the inner clause before it has answered. The outer clause for object
      // exceptions then logs the description and gives the one answer through
      // answerProcessingErrorNoThrow.
      throw platform::object::Exception("LogFailure", "the log is full");
    }
  });
  KVZAutocompletePersonalizationRequest request = requestWithQuery();
  *request.add_client_entries() = clientEntry({});
  int calls = 0;
  Bytes answer;
  // The temporary from bytesOf lives until the end of this full expression, and the handler runs
  // before the call returns, so both the span and the captured locals stay valid.
  XGBAutocompleteRanker().rankWithRequestData(
      bytesOf(request), std::make_shared<ScriptedModel>(std::vector<Answer>{ThrowsStandard{}}), Dictionary{},
      600, 10, 50000, 86400, true, 0, 0, [&](std::optional<Bytes> bytes, std::exception_ptr) {
        ++calls;
        ASSERT_TRUE(bytes.has_value());
        answer = *bytes;
      });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(hexOf(answer), normalHex("2004"));
  // The description joins the exception's name and reason with a colon. Being last, the line also
  // shows that the final answer adds nothing to the log.
  EXPECT_EQ(lines.back(),
            "[XGBAutocompleteRanker] ❌ Object runtime exception while answering: LogFailure: the log is full");
}

}  // namespace
}  // namespace ranker
