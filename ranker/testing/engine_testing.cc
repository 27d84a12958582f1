/*
 * Runs the ranking engine once per call of rank and gathers what a test compares: handler calls,
 * answer bytes, parsed response and log lines. The overload taking a script serializes the
 * request, wraps the script in a model and forwards to the one taking an engine. The handler
 * writes into the local Outcome by reference, so it has to run before rankWithRequestData returns.
 */
#include "ranker/testing/engine_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <optional>

#include "ranker/client_ranking_frelkav.h"
#include "wire_fixture.h"

namespace ranker::testing {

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

Bytes bytesOf(const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request) {
  std::string s;
  // The partial form also accepts a message whose required fields are unset, so tests can send
  // incomplete requests.
  request.SerializePartialToString(&s);
  return Bytes(s.begin(), s.end());
}

std::string hexOf(const Bytes& bytes) { return wire::ToHex(std::string(bytes.begin(), bytes.end())); }
std::string normalHex(std::string_view hex) { return wire::ToHex(wire::FromHex(hex)); }

Outcome rank(const XGBAutocompleteRanker& engine, const Bytes& data, const platform::ml::ModelPtr& model,
             const platform::object::Dictionary& metadata, const AutocompleteRankerConfiguration& c) {
  Outcome out;
  // Created before the call because it collects only lines written while it exists.
  ProcessLogRecorder recorder;
  engine.rankWithRequestData(
      data, model, metadata, c.viewportFreshnessThreshold, c.scoreDemotionFactor, c.distanceThresholdForSuppression,
      c.ageThresholdForDistanceSuppression, c.enableAutocompleteRankerModule, c.serverScoreAdjustment,
      c.lengthThreshold,
      [&](std::optional<Bytes> bytes, std::exception_ptr error) {
        // Counted before the checks, so a call with an error or no bytes still shows up.
        // ASSERT_TRUE leaves only this lambda; rank then goes on with empty bytes.
        ++out.calls;
        EXPECT_FALSE(error);
        ASSERT_TRUE(bytes);
        out.bytes = *bytes;
      });
  out.log = recorder.lines();
  EXPECT_TRUE(out.response.ParsePartialFromArray(out.bytes.data(), static_cast<int>(out.bytes.size())));
  return out;
}

Outcome rank(const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request, std::vector<Answer> script,
             const platform::object::Dictionary& metadata, const AutocompleteRankerConfiguration& c) {
  return rank(XGBAutocompleteRanker(), bytesOf(request), std::make_shared<ScriptedModel>(script), metadata, c);
}

std::vector<std::string> labels(const kvz::autocomplete::KVZAutocompletePersonalizedSection& section) {
  std::vector<std::string> out;
  for (const auto& e : section.entries()) out.push_back(labelOf(e));
  return out;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Ignores the model passed in, so even a call given a working model takes the branches for an
// absent one.
std::shared_ptr<ClientRankingFrelkav> RankerWithoutModel::makeModelWrapper(const platform::ml::ModelPtr&) const {
  return std::make_shared<ClientRankingFrelkav>(nullptr);
}

}  // namespace ranker::testing
