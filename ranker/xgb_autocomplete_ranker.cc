// The call: the parameter log, the exception boundary, the early answers,
// parsing, and the stages in their order (each declared in the header beside
// its file).
#include "ranker/xgb_autocomplete_ranker.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include <google/protobuf/arena.h>

#include "platform/ml/model.h"
#include "platform/object/object.h"
#include "platform/process_log/process_log.h"
#include "ranker/client_ranking_frelkav.h"
#include "ranker/client_server_sample.h"
#include "ranker/distance_demotion.h"
#include "ranker/entry_list.h"
#include "ranker/entry_scoring.h"
#include "ranker/ranker_configuration.h"
#include "ranker/request_parsing.h"
#include "ranker/response_answer.h"
#include "ranker/response_sections.h"

namespace ranker {

using kvz::autocomplete::KVZAutocompletePersonalizationRequest;
using kvz::autocomplete::KVZAutocompletePersonalizationResponse;
using kvz::place_request::PlaceResponse;
using platform::processLog;
using platform::processLogf;

// What one call ranks with: arguments 1 to 10 of rankWithRequestData, the
// seven tuning values as one configuration. It refers to the call's
// arguments and lives as long as the call.
struct RankParameters {
  std::span<const std::uint8_t> requestData;
  const platform::ml::ModelPtr& model;
  const platform::object::Dictionary& modelMetadata;
  AutocompleteRankerConfiguration configuration;
};

namespace {

void logParameters(const AutocompleteRankerConfiguration& c) {
  processLog("[XGBAutocompleteRanker] 🚀 Starting ranking process with parameters:");
  processLogf("[XGBAutocompleteRanker]    📊 Viewport freshness threshold: %.1f", c.viewportFreshnessThreshold);
  processLogf("[XGBAutocompleteRanker]    📉 Score demotion factor: %.1f", c.scoreDemotionFactor);
  processLogf("[XGBAutocompleteRanker]    📏 Distance threshold for suppression: %.1f",
              c.distanceThresholdForSuppression);
  processLogf("[XGBAutocompleteRanker]    ⏰ Age threshold for distance suppression: %.1f",
              c.ageThresholdForDistanceSuppression);
  processLogf("[XGBAutocompleteRanker]    🎛️ Ranker module enabled: %s",
              c.enableAutocompleteRankerModule ? "YES" : "NO");
  processLogf("[XGBAutocompleteRanker]    📏 Server score adjustment: %.2f", c.serverScoreAdjustment);
  processLogf("[XGBAutocompleteRanker]    📏 Length threshold: %.2f", c.lengthThreshold);
}

}  // namespace

void XGBAutocompleteRanker::rankWithRequestData(
    std::span<const std::uint8_t> requestData, const platform::ml::ModelPtr& model,
    const platform::object::Dictionary& modelMetadata, double viewportFreshnessThreshold,
    double scoreDemotionFactor, double distanceThresholdForSuppression,
    double ageThresholdForDistanceSuppression, bool enableAutocompleteRankerModule,
    double serverScoreAdjustment, double lengthThreshold,
    CompletionHandler completionHandler) const {
  const RankParameters parameters{
      .requestData = requestData,
      .model = model,
      .modelMetadata = modelMetadata,
      .configuration = {.enableAutocompleteRankerModule = enableAutocompleteRankerModule,
                        .viewportFreshnessThreshold = viewportFreshnessThreshold,
                        .scoreDemotionFactor = scoreDemotionFactor,
                        .distanceThresholdForSuppression = distanceThresholdForSuppression,
                        .ageThresholdForDistanceSuppression = ageThresholdForDistanceSuppression,
                        .serverScoreAdjustment = serverScoreAdjustment,
                        .lengthThreshold = lengthThreshold},
  };
  logParameters(parameters.configuration);

  Completion completion(std::move(completionHandler));
  // The arena of the request, the partly built response and the working
  // entries lives in parseAndRankRequest, so unwinding frees them before the
  // exception answer.
  try {
    try {
      parseAndRankRequest(parameters, completion);
    } catch (const std::exception& e) {
      processLogf("[XGBAutocompleteRanker] ❌ Exception during ranking: %s", e.what());
      answerWithStatus(kStatusProcessingError, completion);
    } catch (...) {
      processLog("[XGBAutocompleteRanker] ❌ Unknown exception during ranking");
      answerWithStatus(kStatusProcessingError, completion);
    }
  } catch (const platform::object::Exception& e) {
    try {
      processLogf("[XGBAutocompleteRanker] ❌ Object runtime exception while answering: %s",
                  e.description().c_str());
    } catch (...) {
    }
    completion.answerProcessingErrorNoThrow();
  } catch (...) {
    try {
      processLog("[XGBAutocompleteRanker] ❌ Exception while answering");
    } catch (...) {
    }
    completion.answerProcessingErrorNoThrow();
  }
}

void XGBAutocompleteRanker::parseAndRankRequest(const RankParameters& parameters, Completion& completion) const {
  const AutocompleteRankerConfiguration& configuration = parameters.configuration;
  if (!parameters.model) {
    processLog("[XGBAutocompleteRanker] ⏹️ No model available from KVZ. Disabling module");
    answerWithStatus(kStatusDisabled, completion);
    return;
  }

  processLog("[XGBAutocompleteRanker] 🔄 KVZ provided Frelkav model available");
  const std::shared_ptr<ClientRankingFrelkav> wrapper = makeModelWrapper(parameters.model);
  processLog("[XGBAutocompleteRanker] ✅ KVZ Frelkav model loaded successfully");

  // One arena holds the request, the response and the entries that pass from
  // one to the other: parsing allocates in blocks, entries move into the
  // response without a copy, and nothing is destroyed message by message.
  google::protobuf::Arena arena(callArenaOptions());
  // A partial parse: a request that only lacks required fields is ranked.
  auto& request = *google::protobuf::Arena::CreateMessage<KVZAutocompletePersonalizationRequest>(&arena);
  const RequestParse parsed = parseRequest(parameters.requestData, request);
  processLogf("[XGBAutocompleteRanker] 📄 Parsed request - Client results: %d, Server results: %d",
              request.client_entries_size(), request.server_entries_size());

  const std::uint64_t queryLength = queryOf(request).size();
  if (!configuration.enableAutocompleteRankerModule ||
      configuration.lengthThreshold >= static_cast<double>(queryLength)) {
    processLog("[XGBAutocompleteRanker] ⏹️ Ranker module disabled - returning early");
    answerWithStatus(kStatusDisabled, completion);
    return;
  }
  if (parsed != RequestParse::kParsed) {
    processLog(parsed == RequestParse::kInvalid
                   ? "[XGBAutocompleteRanker] ❌ Request could not be parsed: its bytes are not a valid "
                     "ranking request"
                   : "[XGBAutocompleteRanker] ❌ Request nests too deeply: an entry would pass the "
                     "parser's nesting limit in the answer");
    answerWithStatus(kStatusProcessingError, completion);
    return;
  }

  const PlaceResponse& placeResponse = request.place_response();
  const int32_t sections = sectionCount(placeResponse);
  const int32_t clientOnlyIndex = clientOnlySectionIndex(placeResponse);
  const int32_t interleaveIndex = interleaveSectionIndex(placeResponse);
  processLogf(
      "[XGBAutocompleteRanker] 🏗️ Processing sections - Total: %d, ClientOnly: %d, Interleave: %d",
      sections, clientOnlyIndex, interleaveIndex);

  // The wrapper is this call's own and nothing changes its model during the
  // call: one read serves every decision that depends on the model.
  const bool modelPresent = wrapper->clientRankingMLModel() != nullptr;
  processLogf("[XGBAutocompleteRanker] 🤖 ML Model availability: %s", modelPresent ? "Available" : "Unavailable");
  processLogf("[XGBAutocompleteRanker] 🔢 Using %s features for ranking",
              featureCount().value().describe().c_str());

  // With the model, every entry is classified first (see EntryScores); then
  // each client entry takes its score and its line, the client entries are
  // demoted and sorted, and only then does each server entry take its score
  // and its line; what the model threw after its last result then fails the
  // call, after every line. The samples are filled from each entry's result,
  // which taking the entries out of the request leaves as it is.
  EntryList clientEntries = takeEntries(*request.mutable_client_entries());
  EntryList serverEntries = takeEntries(*request.mutable_server_entries());
  const SampleRequest sampleRequest(request);
  const EntryScores scores = modelPresent ? EntryScores(*wrapper, sampleRequest, clientEntries, serverEntries,
                                                        scoringBlockSize())
                                          : EntryScores();
  bool inferenceFailed = scoreClientEntries(scores, clientEntries, request, configuration, modelPresent);
  inferenceFailed |= scoreServerEntries(scores, serverEntries, configuration.serverScoreAdjustment, modelPresent);
  scores.rethrowWhatTheModelThrew();
  processLogf(
      "[XGBAutocompleteRanker] 📊 Post-processing counts - Client entries: %zu, Server entries: %zu",
      clientEntries.size(), serverEntries.size());
  const float threshold = scoreThreshold(serverEntries, modelPresent);

  auto& response = *google::protobuf::Arena::CreateMessage<KVZAutocompletePersonalizationResponse>(&arena);
  buildResponseSections(clientEntries, serverEntries, threshold, placeResponse, sections, clientOnlyIndex,
                        interleaveIndex, modelPresent, response);
  writeResponseMetadata(parameters.modelMetadata, response);
  answerWithResponse(response, inferenceFailed, modelPresent, completion);
}

std::shared_ptr<ClientRankingFrelkav> XGBAutocompleteRanker::makeModelWrapper(
    const platform::ml::ModelPtr& model) const {
  return std::make_shared<ClientRankingFrelkav>(model);
}

std::size_t XGBAutocompleteRanker::scoringBlockSize() const { return kScoringBlockSize; }

}  // namespace ranker
