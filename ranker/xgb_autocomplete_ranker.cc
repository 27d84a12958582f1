#include "ranker/xgb_autocomplete_ranker.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <span>
#include <string>
#include <utility>

#include "platform/process_log/process_log.h"
#include "ranker/client_ranking_frelkav.h"
#include "ranker/client_server_sample.h"

namespace ranker {

using kvz::autocomplete::AutocompleteEntry;
using kvz::autocomplete::AutocompleteRankingFeatures;
using kvz::autocomplete::KVZAutocompletePersonalizationRequest;
using kvz::autocomplete::KVZAutocompletePersonalizationResponse;
using kvz::autocomplete::KVZAutocompletePersonalizedSection;
using kvz::autocomplete::KVZAutocompleteResponseStatus;
using kvz::place_request::AutocompleteSection;
using kvz::place_request::PlaceResponse;
using platform::processLog;
using platform::processLogf;

namespace {

constexpr KVZAutocompleteResponseStatus kSuccess = kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_SUCCESS;
constexpr KVZAutocompleteResponseStatus kMissingModel =
    kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_MISSING_MODEL_ERROR;
constexpr KVZAutocompleteResponseStatus kProcessingError =
    kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_PROCESSING_ERROR;
constexpr KVZAutocompleteResponseStatus kDisabled =
    kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_RANKER_MODULE_DISABLED;

// The exception answer's bytes (status 4 alone), for the one path that must
// not depend on building a message.
constexpr std::uint8_t kProcessingErrorAnswer[] = {0x20, 0x04};

const platform::object::Number& featureCount() {
  static const platform::object::Number count(XGBAutocompleteRanker::kFeatureCount);
  return count;
}

using ScorePtr = std::shared_ptr<const platform::object::Number>;
using ErrorSlot = std::optional<platform::ml::Error>;

// The feature samples of one block of entries, made with the engine's
// feature count: client samples, then server samples.
class SampleBlock {
 public:
  SampleBlock(std::size_t clients, std::size_t servers)
      : clients_(std::make_unique<std::optional<ClientSample>[]>(clients)),
        servers_(std::make_unique<std::optional<ServerSample>[]>(servers)) {
    pointers_.reserve(clients + servers);
    for (std::size_t i = 0; i < clients; ++i) pointers_.push_back(&clients_[i].emplace(featureCount(), false));
    for (std::size_t i = 0; i < servers; ++i) pointers_.push_back(&servers_[i].emplace(featureCount(), true));
  }
  ClientSample& client(std::size_t i) { return *clients_[i]; }
  ServerSample& server(std::size_t i) { return *servers_[i]; }
  std::span<ClientServerSample* const> pointers() const { return pointers_; }

 private:
  std::unique_ptr<std::optional<ClientSample>[]> clients_;
  std::unique_ptr<std::optional<ServerSample>[]> servers_;
  std::vector<ClientServerSample*> pointers_;
};

// What the log and the entries need of the scores of one call's entries
// (client entries, then server entries, by index): each score's value, and
// the entries that got none, with the error when one came. Filled once per
// entry in index order, read in index order.
class EntryScores {
 public:
  explicit EntryScores(std::size_t entries) { values_.reserve(entries); }

  void add(const ScorePtr& score, const ErrorSlot& error) {
    if (score && !error) {
      values_.push_back(score->value());
      return;
    }
    failures_.emplace_back(values_.size(), error);
    values_.push_back(platform::object::NumberValue(0.0));  // unread
  }
  // Null when entry `index` got a score; else its error slot, empty when
  // no error came. REQUIRES: asked in ascending index order.
  const ErrorSlot* failure(std::size_t index) {
    if (next_failure_ == failures_.size() || failures_[next_failure_].first != index) return nullptr;
    return &failures_[next_failure_++].second;
  }
  const platform::object::NumberValue& value(std::size_t index) const { return values_[index]; }

 private:
  std::vector<platform::object::NumberValue> values_;
  std::vector<std::pair<std::size_t, ErrorSlot>> failures_;  // ascending index
  std::size_t next_failure_ = 0;
};

const AutocompleteRankingFeatures& clientFeatures(const ResultEntry& entry) {
  return entry.client_result().suggestion().ranking_features();
}

const std::string& queryOf(const KVZAutocompletePersonalizationRequest& request) {
  return request.request_context().autocomplete_parameters().all_entries_with_browse().query();
}

const google::protobuf::RepeatedPtrField<AutocompleteSection>& sectionsOf(
    const PlaceResponse& placeResponse) {
  return placeResponse.results().autocomplete().sections();
}

template <class Field>
bool contains(const Field& values, int value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// Hands the moved entries to the section, in order. The section adds an
// entry of its own arena as it is and takes ownership of a heap entry; it
// copies an entry of another arena, which that arena frees.
void place(EntryList& moved, KVZAutocompletePersonalizedSection& section) {
  auto& entries = *section.mutable_entries();
  entries.Reserve(entries.size() + static_cast<int>(moved.size()));
  for (auto& entry : moved) entries.AddAllocated(entry.release());
  moved.clear();
}

void appendAll(EntryList& from, EntryList& to) {
  for (auto& entry : from) to.push_back(std::move(entry));
  from.clear();
}

// The metadata conversions. Each is asked of whatever object the dictionary
// holds; an object of another kind raises the object runtime's exception.
[[noreturn]] void unsupported(std::string_view key, const char* conversion) {
  throw platform::object::Exception(
      "UnsupportedConversion",
      std::string("the value of ") + std::string(key) + " does not support " + conversion);
}

std::string utf8Text(const platform::object::ObjectPtr& object, std::string_view key) {
  if (const auto* text = platform::object::as<platform::object::String>(object)) {
    const std::string& value = text->value();
    return value.substr(0, value.find('\0'));  // a C string ends at its first zero byte
  }
  unsupported(key, "a UTF-8 text");
}

std::string numberText(const platform::object::ObjectPtr& object, std::string_view key) {
  if (const auto* number = platform::object::as<platform::object::Number>(object)) {
    return number->description();
  }
  unsupported(key, "a number's text");
}

int32_t intValue(const platform::object::ObjectPtr& object, std::string_view key) {
  if (const auto* number = platform::object::as<platform::object::Number>(object)) {
    return number->intValue();
  }
  unsupported(key, "a 32-bit integer value");
}

// Scores the client entries, then the server entries, `blockSize` entries
// (at least 1) to a model request: the rows of a request walk the trees
// together, which is cheaper than a request per list, and a block's samples
// and providers are freed before the next block is made, so the scoring's
// memory does not grow with the request. Only what the log and the entries
// need of each score is kept.
void scoreInBlocks(const ClientRankingFrelkav& wrapper, const KVZAutocompletePersonalizationRequest& request,
                   const EntryList& clientEntries, const EntryList& serverEntries, std::size_t blockSize,
                   EntryScores& scores) {
  blockSize = std::max<std::size_t>(blockSize, 1);
  const std::size_t clientCount = clientEntries.size();
  const std::size_t entryCount = clientCount + serverEntries.size();
  // Entry j is client entry j below clientCount, else server entry j - clientCount.
  for (std::size_t first = 0, end; first < entryCount; first = end) {
    end = first + std::min(blockSize, entryCount - first);
    const std::size_t clientEnd = std::clamp(clientCount, first, end);
    SampleBlock block(clientEnd - first, end - clientEnd);
    for (std::size_t j = first; j < clientEnd; ++j)
      block.client(j - first).populateFeatures(clientEntries[j]->client_result(), request);
    for (std::size_t j = clientEnd; j < end; ++j) {
      const std::size_t server = j - clientCount;
      block.server(j - clientEnd)
          .populateFeatures(serverEntries[server]->server_result(), request, static_cast<int32_t>(server) + 1);
    }
    wrapper.classifyEachFromMLModel(block.pointers(), [&](std::size_t, const ScorePtr& score, const ErrorSlot& error) {
      scores.add(score, error);
    });
  }
}

}  // namespace

// Calls the host's handler at most once. It is marked called before the call,
// so a handler that throws is not called a second time by the exception
// answer.
class XGBAutocompleteRanker::Completion {
 public:
  explicit Completion(CompletionHandler handler) : handler_(std::move(handler)) {}

  void answer(Bytes bytes) {
    if (called_) return;
    called_ = true;
    if (handler_) handler_(std::move(bytes), nullptr);
  }
  void answerWithStatus(KVZAutocompleteResponseStatus status) {
    KVZAutocompletePersonalizationResponse response;
    response.set_status(status);
    answer(serializeResponse(response));
  }
  // The exception answer when building it the usual way failed too.
  void answerProcessingErrorNoThrow() noexcept {
    try {
      answer(Bytes(std::begin(kProcessingErrorAnswer), std::end(kProcessingErrorAnswer)));
    } catch (...) {
    }
  }

 private:
  CompletionHandler handler_;
  bool called_ = false;
};

void XGBAutocompleteRanker::rankWithRequestData(
    std::span<const std::uint8_t> requestData, const platform::ml::ModelPtr& model,
    const platform::object::Dictionary& modelMetadata, double viewportFreshnessThreshold,
    double scoreDemotionFactor, double distanceThresholdForSuppression,
    double ageThresholdForDistanceSuppression, bool enableAutocompleteRankerModule,
    double serverScoreAdjustment, double lengthThreshold,
    CompletionHandler completionHandler) const {
  processLog("[XGBAutocompleteRanker] 🚀 Starting ranking process with parameters:");
  processLogf("[XGBAutocompleteRanker]    📊 Viewport freshness threshold: %.1f",
              viewportFreshnessThreshold);
  processLogf("[XGBAutocompleteRanker]    📉 Score demotion factor: %.1f", scoreDemotionFactor);
  processLogf("[XGBAutocompleteRanker]    📏 Distance threshold for suppression: %.1f",
              distanceThresholdForSuppression);
  processLogf("[XGBAutocompleteRanker]    ⏰ Age threshold for distance suppression: %.1f",
              ageThresholdForDistanceSuppression);
  processLogf("[XGBAutocompleteRanker]    🎛️ Ranker module enabled: %s",
              enableAutocompleteRankerModule ? "YES" : "NO");
  processLogf("[XGBAutocompleteRanker]    📏 Server score adjustment: %.2f", serverScoreAdjustment);
  processLogf("[XGBAutocompleteRanker]    📏 Length threshold: %.2f", lengthThreshold);

  Completion completion(std::move(completionHandler));
  // The arena of the request, the partly built response and the working
  // entries lives in rankParsedRequest, so unwinding frees them before the
  // exception answer.
  try {
    try {
      rankParsedRequest(requestData, model, modelMetadata, viewportFreshnessThreshold,
                        scoreDemotionFactor, distanceThresholdForSuppression,
                        ageThresholdForDistanceSuppression, enableAutocompleteRankerModule,
                        serverScoreAdjustment, lengthThreshold, completion);
    } catch (const std::exception& e) {
      processLogf("[XGBAutocompleteRanker] ❌ Exception during ranking: %s", e.what());
      completion.answerWithStatus(kProcessingError);
    } catch (...) {
      processLog("[XGBAutocompleteRanker] ❌ Unknown exception during ranking");
      completion.answerWithStatus(kProcessingError);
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

// The first block fits a typical request and its response, so that parsing
// one takes a single allocation.
google::protobuf::ArenaOptions XGBAutocompleteRanker::callArenaOptions() {
  google::protobuf::ArenaOptions options;
  options.start_block_size = 32 * 1024;
  options.max_block_size = 256 * 1024;
  return options;
}

EntryList XGBAutocompleteRanker::takeEntries(google::protobuf::RepeatedPtrField<ResultEntry>& entries) {
  EntryList taken;
  taken.reserve(static_cast<std::size_t>(entries.size()));
  for (ResultEntry& entry : entries) taken.emplace_back(&entry);
  entries.UnsafeArenaExtractSubrange(0, entries.size(), nullptr);
  return taken;
}

std::shared_ptr<ClientRankingFrelkav> XGBAutocompleteRanker::makeModelWrapper(
    const platform::ml::ModelPtr& model) const {
  return std::make_shared<ClientRankingFrelkav>(model);
}

void XGBAutocompleteRanker::rankParsedRequest(
    std::span<const std::uint8_t> requestData, const platform::ml::ModelPtr& model,
    const platform::object::Dictionary& modelMetadata, double viewportFreshnessThreshold,
    double scoreDemotionFactor, double distanceThresholdForSuppression,
    double ageThresholdForDistanceSuppression, bool enableAutocompleteRankerModule,
    double serverScoreAdjustment, double lengthThreshold, Completion& completion) const {
  if (!model) {
    processLog("[XGBAutocompleteRanker] ⏹️ No model available from KVZ. Disabling module");
    completion.answerWithStatus(kDisabled);
    return;
  }

  processLog("[XGBAutocompleteRanker] 🔄 KVZ provided Frelkav model available");
  const std::shared_ptr<ClientRankingFrelkav> wrapper = makeModelWrapper(model);
  processLog("[XGBAutocompleteRanker] ✅ KVZ Frelkav model loaded successfully");

  // One arena holds the request, the response and the entries that pass from
  // one to the other: parsing allocates in blocks, entries move into the
  // response without a copy, and nothing is destroyed message by message.
  google::protobuf::Arena arena(callArenaOptions());
  // A partial parse: a request that only lacks required fields is ranked.
  auto& request = *google::protobuf::Arena::CreateMessage<KVZAutocompletePersonalizationRequest>(&arena);
  const bool parsed =
      requestData.size() <= static_cast<std::size_t>(INT_MAX) &&
      request.ParsePartialFromArray(requestData.data(), static_cast<int>(requestData.size()));
  processLogf("[XGBAutocompleteRanker] 📄 Parsed request - Client results: %d, Server results: %d",
              request.client_entries_size(), request.server_entries_size());

  const std::uint64_t queryLength = queryOf(request).size();
  if (!enableAutocompleteRankerModule || lengthThreshold >= static_cast<double>(queryLength)) {
    processLog("[XGBAutocompleteRanker] ⏹️ Ranker module disabled - returning early");
    completion.answerWithStatus(kDisabled);
    return;
  }
  if (!parsed) {
    processLog(
        "[XGBAutocompleteRanker] ❌ Request could not be parsed: its bytes are not a valid "
        "ranking request");
    completion.answerWithStatus(kProcessingError);
    return;
  }

  const PlaceResponse& placeResponse = request.place_response();
  const int32_t sections = sectionCount(placeResponse);
  const int32_t clientOnlyIndex = clientOnlySectionIndex(placeResponse);
  const int32_t interleaveIndex = interleaveSectionIndex(placeResponse);
  processLogf(
      "[XGBAutocompleteRanker] 🏗️ Processing sections - Total: %d, ClientOnly: %d, Interleave: %d",
      sections, clientOnlyIndex, interleaveIndex);

  processLogf("[XGBAutocompleteRanker] 🤖 ML Model availability: %s",
              wrapper->clientRankingMLModel() ? "Available" : "Unavailable");
  processLogf("[XGBAutocompleteRanker] 🔢 Using %s features for ranking",
              featureCount().value().describe().c_str());

  bool inferenceFailed = false;
  const bool scoring = wrapper->clientRankingMLModel() != nullptr;

  // Both lists are scored in blocks, client entries first (see scoreInBlocks).
  // The scores are then handed on, and logged, list by list in entry order,
  // as if each list had been scored in its turn. The samples read the
  // request, not the entries, so taking the lists first does not change them.
  EntryList clientEntries = takeEntries(*request.mutable_client_entries());
  EntryList serverEntries = takeEntries(*request.mutable_server_entries());
  const std::size_t clientCount = clientEntries.size();
  EntryScores scores(scoring ? clientCount + serverEntries.size() : 0);
  if (scoring) scoreInBlocks(*wrapper, request, clientEntries, serverEntries, scoringBlockSize(), scores);
  // False (after logging the failure) when entry `index` (entry `i` of
  // `list`) got no score.
  auto scoredWell = [&](std::size_t index, const char* list, std::size_t i) {
    const ErrorSlot* failure = scores.failure(index);
    if (!failure) return true;
    processLogf("[XGBAutocompleteRanker] ❌ Model inference error for %s entry %d: %s", list, static_cast<int>(i),
                *failure ? (*failure)->localizedDescription().c_str() : "(null)");
    inferenceFailed = true;
    return false;
  };

  // Client entries: score, demote, sort.
  if (scoring) {
    for (std::size_t i = 0; i < clientCount; ++i) {
      if (!scoredWell(i, "client", i)) continue;
      const platform::object::NumberValue& value = scores.value(i);
      processLogf("[XGBAutocompleteRanker] Client Score: %s", value.describe().c_str());
      clientEntries[i]->set_score(value.floatValue());
    }
  }
  applyDistanceDemotion(clientEntries, request, viewportFreshnessThreshold, scoreDemotionFactor,
                        distanceThresholdForSuppression, ageThresholdForDistanceSuppression);
  if (wrapper->clientRankingMLModel()) {
    std::sort(clientEntries.begin(), clientEntries.end(),
              [](const auto& a, const auto& b) { return scoreOrder(*a, *b); });
  }

  // Server entries: score and adjust; they keep the request's order.
  const bool adjustServerScores = serverScoreAdjustment > 0.0 && serverScoreAdjustment < 1.0;
  if (scoring) {
    for (std::size_t i = 0; i < serverEntries.size(); ++i) {
      if (!scoredWell(clientCount + i, "server", i)) continue;
      // The adjusted score is a double: logged with a double's digits, then
      // rounded to the entry's float.
      const platform::object::NumberValue& score = scores.value(clientCount + i);
      const platform::object::NumberValue value =
          adjustServerScores ? platform::object::NumberValue(static_cast<double>(score.floatValue()) + serverScoreAdjustment)
                             : score;
      processLogf("[XGBAutocompleteRanker] Server Score: %s", value.describe().c_str());
      serverEntries[i]->set_score(value.floatValue());
    }
  }

  processLogf(
      "[XGBAutocompleteRanker] 📊 Post-processing counts - Client entries: %zu, Server entries: %zu",
      clientEntries.size(), serverEntries.size());

  // The threshold is the score of the server entry that came first in the
  // request, not the highest server score.
  float scoreThreshold = -1.0f;
  if (wrapper->clientRankingMLModel() && !serverEntries.empty()) {
    scoreThreshold = serverEntries.front()->score();
    processLogf("[XGBAutocompleteRanker] 🥇 Max server score: %.4f", scoreThreshold);
  } else if (serverEntries.empty()) {
    processLog("[XGBAutocompleteRanker] ⚠️ No server entries available for scoring");
  }

  auto& response = *google::protobuf::Arena::CreateMessage<KVZAutocompletePersonalizationResponse>(&arena);
  buildResponseSections(clientEntries, serverEntries, scoreThreshold, placeResponse, sections,
                        clientOnlyIndex, interleaveIndex, wrapper->clientRankingMLModel() != nullptr,
                        response);
  writeResponseMetadata(modelMetadata, response);

  if (inferenceFailed) {
    response.set_status(kProcessingError);
    processLog("[XGBAutocompleteRanker] ❌ Ranking failed due to model inference error");
  } else if (wrapper->clientRankingMLModel()) {
    response.set_status(kSuccess);
    processLog("[XGBAutocompleteRanker] ✅ Ranking completed successfully with ML model");
  } else {
    response.set_status(kMissingModel);
    processLog("[XGBAutocompleteRanker] ⚠️ Ranking completed with fallback (no ML model)");
  }
  processLog("[XGBAutocompleteRanker] 📤 Serializing response for return");
  Bytes bytes = serializeResponse(response);
  processLogf("[XGBAutocompleteRanker] 🏁 Ranking process completed - returning %zu bytes",
              bytes.size());
  completion.answer(std::move(bytes));
}

void XGBAutocompleteRanker::applyDistanceDemotion(
    EntryList& clientEntries, const KVZAutocompletePersonalizationRequest& request,
    double viewportFreshnessThreshold, double scoreDemotionFactor,
    double distanceThresholdForSuppression, double ageThresholdForDistanceSuppression) {
  const auto& context = request.request_context();
  const auto& viewport = context.autocomplete_parameters().all_entries_with_browse().viewport_info();
  const auto& region = viewport.region();
  const auto& user = context.device_location().coordinate();

  const bool stale = static_cast<double>(viewport.age_seconds()) > viewportFreshnessThreshold;
  const bool userInside =
      isPointInViewport(user.latitude(), user.longitude(), region.south_latitude(),
                        region.north_latitude(), region.west_longitude(), region.east_longitude());
  // One choice for every entry: the user's own distance when the user looks
  // at where they are (or the viewport is stale), else the viewport centre's.
  const bool useDistanceFromUser = userInside || stale;

  for (auto& entry : clientEntries) {
    const AutocompleteRankingFeatures& features = clientFeatures(*entry);
    const int32_t fromUser = features.distance_to_suggestion();
    const double fromViewportCenter = features.distance_to_suggestion_from_viewport_center();
    if (!(fromUser > 0 && fromViewportCenter > 0)) continue;
    const int32_t age = features.age();
    if (age > 0 && static_cast<double>(age) <= ageThresholdForDistanceSuppression) continue;

    const double distance = useDistanceFromUser ? static_cast<double>(fromUser) : fromViewportCenter;
    // Unguarded: a zero factor or a distance of 1 gives a zero divisor, and
    // the division follows floating-point rules.
    const double divisor =
        distance > distanceThresholdForSuppression ? std::log(distance) * scoreDemotionFactor : 1.0;
    const double score = static_cast<double>(entry->score()) / divisor;
    processLogf("[XGBAutocompleteRanker] Updated Client Score: %f", score);
    entry->set_score(platform::object::toFloat(score));
  }
}

bool XGBAutocompleteRanker::isPointInViewport(double latitude, double longitude, double south,
                                              double north, double west, double east) {
  if (latitude == 0.0 && longitude == 0.0) return false;  // (0, 0) stands for no location
  if (south > north) return false;
  const bool bothEast = west >= 0.0 && east >= 0.0;
  const bool bothWest = west < 0.0 && east < 0.0;
  if (west > east && (bothEast || bothWest)) return false;  // malformed

  const bool crossesAntimeridian = west >= 0.0 && east < 0.0;
  const bool longitudeInside = crossesAntimeridian ? (longitude <= east || longitude >= west)
                                                   : (west < longitude && longitude < east);
  const bool latitudeInside = south < latitude && latitude < north;
  return longitudeInside && latitudeInside;
}

int32_t XGBAutocompleteRanker::sectionCount(const PlaceResponse& placeResponse) {
  if (!placeResponse.has_results() || !placeResponse.results().has_autocomplete()) return 0;
  return placeResponse.results().autocomplete().sections_size();
}

int32_t XGBAutocompleteRanker::clientOnlySectionIndex(const PlaceResponse& placeResponse) {
  const auto& sections = sectionsOf(placeResponse);
  for (int i = 0; i < sections.size(); ++i) {
    if (sections.Get(i).client_only()) return i;
  }
  return -1;
}

int32_t XGBAutocompleteRanker::interleaveSectionIndex(const PlaceResponse& placeResponse) {
  const auto& sections = sectionsOf(placeResponse);
  for (int i = sections.size() - 1; i >= 0; --i) {
    if (sections.Get(i).interleave()) return i;
  }
  return -1;
}

void XGBAutocompleteRanker::buildResponseSections(
    EntryList& clientEntries, EntryList& serverEntries, float scoreThreshold,
    const PlaceResponse& placeResponse, int32_t sectionCount, int32_t clientOnlyIndex,
    int32_t interleaveIndex, bool modelPresent, KVZAutocompletePersonalizationResponse& response) {
  processLogf("[XGBAutocompleteRanker] 🔄 Starting section processing for %d sections",
              sectionCount);

  if (sectionCount <= 0) {
    processLogf(
        "[XGBAutocompleteRanker] ➕ No sections found - creating new section for %zu client and "
        "%zu server entries",
        clientEntries.size(), serverEntries.size());
    EntryList all;
    all.reserve(serverEntries.size() + clientEntries.size());
    appendAll(serverEntries, all);
    appendAll(clientEntries, all);
    place(all, *response.add_sections());
    return;
  }

  const auto& sections = sectionsOf(placeResponse);
  // Holds each section's entries on their way into it: one block for all.
  EntryList moved;
  moved.reserve(clientEntries.size() + serverEntries.size());
  for (int32_t i = 0; i < sectionCount; ++i) {
    processLogf("[XGBAutocompleteRanker] 📋 Processing section %d", i);
    KVZAutocompletePersonalizedSection& out = *response.add_sections();
    const AutocompleteSection& section = sections.Get(i);
    if (i == clientOnlyIndex) {
      processLog("[XGBAutocompleteRanker] 👤 Processing client-only results section");
      const std::size_t added = fillClientOnlySection(clientEntries, moved, section, scoreThreshold);
      processLogf("[XGBAutocompleteRanker] 👤 Added %zu entries to client-only section", added);
    } else if (i == interleaveIndex) {
      // Filled with the merged rest below.
    } else {
      processLog("[XGBAutocompleteRanker] 🖥️ Processing server results section");
      const std::size_t added = fillServerSection(serverEntries, moved, section);
      processLogf("[XGBAutocompleteRanker] 🖥️ Added %zu server entries to section", added);
      if (added == 0) {
        processLogf(
            "[XGBAutocompleteRanker] ⚠️ No server entries found in section %d, checking for "
            "prominent client results",
            i);
        auto prominent = std::find_if(clientEntries.begin(), clientEntries.end(), [](const auto& e) {
          return clientFeatures(*e).is_prominent();
        });
        if (prominent != clientEntries.end()) {
          processLogf("[XGBAutocompleteRanker] 🌟 Found prominent client result, adding to section %d",
                      i);
          moved.push_back(std::move(*prominent));
          clientEntries.erase(prominent);
          processLogf("[XGBAutocompleteRanker] ✅ Added %zu prominent client entries to section %d",
                      moved.size(), i);
        }
      }
    }
    place(moved, out);
  }

  int32_t target = interleaveIndex;
  if (target == -1) {
    target = sectionCount - 1;
    processLogf(
        "[XGBAutocompleteRanker] ⚠️ No interleave section specified - using last section (index "
        "%d) for interleaving",
        target);
  }
  processLogf("[XGBAutocompleteRanker] 🔀 Merging remaining entries - Client: %zu, Server: %zu",
              clientEntries.size(), serverEntries.size());
  EntryList merged;
  if (modelPresent) {
    processLog("[XGBAutocompleteRanker] 🧠 Using ML model for score-based merging");
    mergeByScore(serverEntries, clientEntries, merged);
  } else {
    processLog(
        "[XGBAutocompleteRanker] 📜 No ML model available - using fallback ordering (server "
        "first, then client)");
    appendAll(serverEntries, merged);
    appendAll(clientEntries, merged);
  }
  processLogf("[XGBAutocompleteRanker] ✅ Final merged section contains %zu entries", merged.size());
  place(merged, *response.mutable_sections(target));
}

std::size_t XGBAutocompleteRanker::fillClientOnlySection(EntryList& clientEntries, EntryList& moved,
                                                         const AutocompleteSection& section,
                                                         float scoreThreshold) {
  const auto& admitted = section.admitted_source_types();  // field 12
  const auto& skipped = section.skipped_source_types();    // field 11
  const bool byAdmitted = !admitted.empty();
  const bool bySkipped = !byAdmitted && !section.fallback_source_types().empty();
  if (!byAdmitted && !bySkipped) return 0;

  const std::size_t before = moved.size();
  auto keep = clientEntries.begin();
  for (auto& entry : clientEntries) {
    const int sourceType = clientFeatures(*entry).source_type();
    const bool typeTaken = byAdmitted ? contains(admitted, sourceType) : !contains(skipped, sourceType);
    // A NaN score never reaches the threshold.
    if (typeTaken && entry->score() >= scoreThreshold) {
      moved.push_back(std::move(entry));
    } else {
      *keep++ = std::move(entry);
    }
  }
  clientEntries.erase(keep, clientEntries.end());
  return moved.size() - before;
}

std::size_t XGBAutocompleteRanker::fillServerSection(EntryList& serverEntries, EntryList& moved,
                                                     const AutocompleteSection& section) {
  const std::size_t before = moved.size();
  for (const AutocompleteEntry& key : section.keys()) {
    auto match = std::find_if(serverEntries.begin(), serverEntries.end(), [&](const auto& e) {
      return serverEntryMatchesKey(e->server_result().autocomplete_entry(), key);
    });
    if (match == serverEntries.end()) continue;
    moved.push_back(std::move(*match));
    serverEntries.erase(match);
  }
  return moved.size() - before;
}

bool XGBAutocompleteRanker::serverEntryMatchesKey(const AutocompleteEntry& entry,
                                                  const AutocompleteEntry& key) {
  if (entry.entry_type() != key.entry_type()) return false;
  // Presence is not compared: an absent field reads as its default.
  switch (entry.entry_type()) {
    case kvz::autocomplete::QUERY:
      return entry.text().text() == key.text().text() &&
             entry.secondary_text().text() == key.secondary_text().text();
    case kvz::autocomplete::BUSINESS:
      return entry.business().id() == key.business().id();
    case kvz::autocomplete::ADDRESS:
      return entry.address().id() == key.address().id();
    case kvz::autocomplete::CATEGORY:
      return entry.category().name().text() == key.category().name().text();
    case kvz::autocomplete::BRAND_PROFILE:
      return entry.brand_profile().id() == key.brand_profile().id();
    case kvz::autocomplete::OFFLINE_AREA:
      return entry.offline_area().id() == key.offline_area().id();
    case kvz::autocomplete::CLIENT_RESOLVED:
      return entry.client_resolved().resolved_item_type() ==
                 key.client_resolved().resolved_item_type() &&
             entry.text().text() == key.text().text();
    default:  // direction intents, collections and publishers never match
      return false;
  }
}

bool XGBAutocompleteRanker::scoreGreater(const ResultEntry& a, const ResultEntry& b) {
  return a.score() > b.score();
}

bool XGBAutocompleteRanker::scoreOrder(const ResultEntry& a, const ResultEntry& b) {
  if (std::isnan(a.score())) return false;
  if (std::isnan(b.score())) return true;
  return a.score() > b.score();
}

void XGBAutocompleteRanker::mergeByScore(EntryList& serverEntries, EntryList& clientEntries,
                                         EntryList& merged) {
  merged.reserve(merged.size() + serverEntries.size() + clientEntries.size());
  std::size_t s = 0;
  std::size_t c = 0;
  while (s < serverEntries.size() && c < clientEntries.size()) {
    if (scoreGreater(*clientEntries[c], *serverEntries[s])) {
      merged.push_back(std::move(clientEntries[c++]));
    } else {
      merged.push_back(std::move(serverEntries[s++]));
    }
  }
  for (; s < serverEntries.size(); ++s) merged.push_back(std::move(serverEntries[s]));
  for (; c < clientEntries.size(); ++c) merged.push_back(std::move(clientEntries[c]));
  serverEntries.clear();
  clientEntries.clear();
}

void XGBAutocompleteRanker::writeResponseMetadata(const platform::object::Dictionary& metadata,
                                                  KVZAutocompletePersonalizationResponse& response) {
  // Logs the row's line with the object, then converts it (which may raise).
  auto with = [&](std::string_view key, const char* format, auto&& store) {
    const platform::object::ObjectPtr object = metadata.get(key);
    if (!object) return;
    processLogf(format, object->description().c_str());
    store(object, key);
  };

  processLog("[XGBAutocompleteRanker] 📝 Logging model metadata to response");
  auto& model = *response.mutable_model_metadata();
  with("MLModelVersionStringKey", "[XGBAutocompleteRanker] 🏷️ Model version: %s",
       [&](const auto& o, auto k) { model.set_model_version(utf8Text(o, k)); });
  with("QuorbRolloutID", "[XGBAutocompleteRanker] 🚀 Rollout ID: %s",
       [&](const auto& o, auto k) { model.set_rollout_id(utf8Text(o, k)); });
  with("QuorbRolloutDeploymentID", "[XGBAutocompleteRanker] 🎯 Rollout deployment ID: %s",
       [&](const auto& o, auto k) { model.set_rollout_deployment_id(numberText(o, k)); });
  with("QuorbFactorPackID", "[XGBAutocompleteRanker] 📦 Factor pack ID: %s",
       [&](const auto& o, auto k) { model.set_factor_pack_id(utf8Text(o, k)); });
  with("QuorbRampID", "[XGBAutocompleteRanker] 📈 Ramp ID: %s",
       [&](const auto& o, auto k) { model.set_ramp_id(utf8Text(o, k)); });

  processLog("[XGBAutocompleteRanker] 🧪 Logging experiment metadata to response");
  auto& experiment = *response.mutable_experiment_metadata();
  with("QuorbExperimentID", "[XGBAutocompleteRanker] 🔬 Experiment ID: %s",
       [&](const auto& o, auto k) { experiment.set_experiment_id(utf8Text(o, k)); });
  with("QuorbTreatmentID", "[XGBAutocompleteRanker] 💊 Treatment ID: %s",
       [&](const auto& o, auto k) { experiment.set_treatment_id(utf8Text(o, k)); });
  // The signed value is stored bit for bit: -1 becomes 4294967295.
  with("QuorbExperimentDeploymentID", "[XGBAutocompleteRanker] 🚢 Deployment ID: %s",
       [&](const auto& o, auto k) {
         experiment.set_experiment_deployment_id(static_cast<uint32_t>(intValue(o, k)));
       });
}

Bytes XGBAutocompleteRanker::serializeResponse(const KVZAutocompletePersonalizationResponse& response) {
  const std::size_t size = response.ByteSizeLong();
  if (size > static_cast<std::size_t>(INT_MAX)) {
    throw std::length_error("response is too large to serialize");
  }
  Bytes bytes(size);
  // The sizes are cached now: serialize without measuring the tree again,
  // and without the required-field check.
  if (size > 0) response.SerializeWithCachedSizesToArray(bytes.data());
  return bytes;
}

}  // namespace ranker
