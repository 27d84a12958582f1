// Scoring: the entries' samples classified in blocks, the scores handed to
// the entries list by list, the client entries' demotion and order, and the
// score threshold.
#include <algorithm>
#include <cstring>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/process_log/process_log.h"
#include "ranker/client_ranking_frelkav.h"
#include "ranker/client_server_sample.h"
#include "ranker/engine_stages.h"

namespace ranker {

using kvz::autocomplete::KVZAutocompletePersonalizationRequest;
using platform::processLog;
using platform::processLogf;

namespace {

using ScorePtr = EntryScores::ScorePtr;
using ErrorSlot = EntryScores::ErrorSlot;

// The feature samples of one block of entries, each made and filled as one
// made with the engine's feature count (all 75 names) and populateFeatures:
// client samples, added first, then server samples.
class SampleBlock {
 public:
  SampleBlock(std::size_t clients, std::size_t servers)
      : clients_(std::make_unique<std::optional<ClientSample>[]>(clients)),
        servers_(std::make_unique<std::optional<ServerSample>[]>(servers)) {
    pointers_.reserve(clients + servers);
  }
  void addClient(const kvz::autocomplete::KVZAutocompleteClientResult& result, const RequestFeatures& request) {
    pointers_.push_back(&clients_[client_count_++].emplace(result, request));
  }
  void addServer(const kvz::autocomplete::KVZAutocompleteServerResult& result, const RequestFeatures& request,
                 int32_t serverResultPos) {
    pointers_.push_back(&servers_[server_count_++].emplace(result, request, serverResultPos));
  }
  std::span<ClientServerSample* const> pointers() const { return pointers_; }

 private:
  std::unique_ptr<std::optional<ClientSample>[]> clients_;
  std::unique_ptr<std::optional<ServerSample>[]> servers_;
  std::size_t client_count_ = 0;
  std::size_t server_count_ = 0;
  std::vector<ClientServerSample*> pointers_;
};

// The score of entry `index` of the scores, entry `i` of the `list` list;
// null, after its failure is logged, when it got none.
const platform::object::NumberValue* scoreOf(EntryScores& scores, std::size_t index, const char* list,
                                             std::size_t i) {
  const ErrorSlot* failure = scores.failure(index);
  if (!failure) return &scores.value(index);
  processLogf("[XGBAutocompleteRanker] ❌ Model inference error for %s entry %d: %s", list, static_cast<int>(i),
              *failure ? (*failure)->localizedDescription().c_str() : "(null)");
  return nullptr;
}

// Logs "<prefix><the score's text>": the score lines, one per scored entry,
// are built in place rather than through the formatter.
template <std::size_t N>
void logScore(const char (&prefix)[N], const platform::object::NumberValue& score) {
  constexpr std::size_t kPrefix = N - 1;
  char line[kPrefix + platform::object::kNumberTextCapacity];
  const platform::object::NumberText text = score.describe();
  std::memcpy(line, prefix, kPrefix);
  std::memcpy(line + kPrefix, text.view().data(), text.view().size());
  processLog(std::string_view(line, kPrefix + text.view().size()));
}

}  // namespace

const platform::object::Number& featureCount() {
  static const platform::object::Number count(static_cast<int64_t>(kSampleFeatureCount));
  return count;
}

EntryScores scoreInBlocks(const ClientRankingFrelkav& wrapper, const KVZAutocompletePersonalizationRequest& request,
                          const EntryList& clientEntries, const EntryList& serverEntries, std::size_t blockSize) {
  blockSize = std::max<std::size_t>(blockSize, 1);
  const std::size_t clientCount = clientEntries.size();
  const std::size_t entryCount = clientCount + serverEntries.size();
  EntryScores scores(clientCount, serverEntries.size());
  // What every sample of the request shares is filled once.
  const RequestFeatures requestFeatures(request);
  // Entry j is client entry j below clientCount, else server entry j - clientCount.
  for (std::size_t first = 0, end; first < entryCount; first = end) {
    end = first + std::min(blockSize, entryCount - first);
    const std::size_t clientEnd = std::clamp(clientCount, first, end);
    SampleBlock block(clientEnd - first, end - clientEnd);
    for (std::size_t j = first; j < clientEnd; ++j) block.addClient(clientEntries[j]->client_result(), requestFeatures);
    for (std::size_t j = clientEnd; j < end; ++j) {
      const std::size_t server = j - clientCount;
      block.addServer(serverEntries[server]->server_result(), requestFeatures, static_cast<int32_t>(server) + 1);
    }
    wrapper.classifyEachFromMLModel(block.pointers(), [&](std::size_t, const ScorePtr& score, const ErrorSlot& error) {
      scores.add(score, error);
    });
  }
  return scores;
}

void scoreClientEntries(EntryScores& scores, EntryList& clientEntries,
                        const KVZAutocompletePersonalizationRequest& request,
                        const AutocompleteRankerConfiguration& configuration, bool modelPresent) {
  if (modelPresent) {
    for (std::size_t i = 0; i < clientEntries.size(); ++i) {
      const platform::object::NumberValue* score = scoreOf(scores, i, "client", i);
      if (!score) continue;
      logScore("[XGBAutocompleteRanker] Client Score: ", *score);
      clientEntries[i]->set_score(score->floatValue());
    }
  }
  applyDistanceDemotion(clientEntries, request, configuration.viewportFreshnessThreshold,
                        configuration.scoreDemotionFactor, configuration.distanceThresholdForSuppression,
                        configuration.ageThresholdForDistanceSuppression);
  if (modelPresent) {
    std::sort(clientEntries.begin(), clientEntries.end(),
              [](const auto& a, const auto& b) { return scoreOrder(*a, *b); });
  }
}

void scoreServerEntries(EntryScores& scores, EntryList& serverEntries, double serverScoreAdjustment,
                        bool modelPresent) {
  if (!modelPresent) return;
  const bool adjustServerScores = serverScoreAdjustment > 0.0 && serverScoreAdjustment < 1.0;
  for (std::size_t i = 0; i < serverEntries.size(); ++i) {
    const platform::object::NumberValue* score = scoreOf(scores, scores.clientCount() + i, "server", i);
    if (!score) continue;
    // The adjusted score is a double: logged with a double's digits, then
    // rounded to the entry's float.
    const platform::object::NumberValue value =
        adjustServerScores
            ? platform::object::NumberValue(static_cast<double>(score->floatValue()) + serverScoreAdjustment)
            : *score;
    logScore("[XGBAutocompleteRanker] Server Score: ", value);
    serverEntries[i]->set_score(value.floatValue());
  }
}

float scoreThreshold(const EntryList& serverEntries, bool modelPresent) {
  if (modelPresent && !serverEntries.empty()) {
    const float threshold = serverEntries.front()->score();
    processLogf("[XGBAutocompleteRanker] 🥇 Max server score: %.4f", threshold);
    return threshold;
  }
  if (serverEntries.empty()) processLog("[XGBAutocompleteRanker] ⚠️ No server entries available for scoring");
  return -1.0f;
}

}  // namespace ranker
