// Scoring: the entries' samples classified in blocks, each client entry's
// score logged and set on the entry in order, the client entries' demotion
// and order, then each server entry's score; and the score threshold.
#include "ranker/entry_scoring.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/process_log/process_log.h"
#include "ranker/client_ranking_frelkav.h"
#include "ranker/client_server_sample.h"
#include "ranker/distance_demotion.h"

namespace ranker {

using kvz::autocomplete::KVZAutocompletePersonalizationRequest;
using platform::processLog;
using platform::processLogf;

namespace {

// Logs "<prefix><the score's text>": the score lines, one per scored entry,
// are built in place rather than through the formatter.
template <std::size_t N>
void logScore(const char (&prefix)[N], const platform::object::NumberValue& score) {
  // N counts the literal's terminating zero, which must not land in the middle of the line.
  constexpr std::size_t kPrefix = N - 1;
  // The buffer has room for the longest number text and needs no terminator, since the logged view
  // carries its length.
  char line[kPrefix + platform::object::kNumberTextCapacity];
  const platform::object::NumberText text = score.describe();
  std::memcpy(line, prefix, kPrefix);
  std::memcpy(line + kPrefix, text.view().data(), text.view().size());
  processLog(std::string_view(line, kPrefix + text.view().size()));
}

// The samples of one block, made as the engine makes each: the creation with
// the engine's feature count, then populateFeatures. Client samples first.
class SampleBlock {
 public:
  // The arrays get their full size here and never grow, so a sample's address stays valid in
  // pointers_ while the block lives. At most `clients` and `servers` samples may be added.
  SampleBlock(std::size_t clients, std::size_t servers)
      : clients_(std::make_unique<std::optional<ClientSample>[]>(clients)),
        servers_(std::make_unique<std::optional<ServerSample>[]>(servers)) {
    pointers_.reserve(clients + servers);
  }
  // All client samples must be added before the first server sample: pointers_ records the order
  // of the calls, and results are later matched to entries by that order.
  void addClient(const kvz::autocomplete::KVZAutocompleteClientResult& result, const SampleRequest& request) {
    ClientSample& sample = clients_[client_count_++].emplace(featureCount(), false);
    sample.populateFeatures(result, request);
    pointers_.push_back(&sample);
  }
  void addServer(const kvz::autocomplete::KVZAutocompleteServerResult& result, const SampleRequest& request,
                 int32_t serverResultPos) {
    ServerSample& sample = servers_[server_count_++].emplace(featureCount(), true);
    sample.populateFeatures(result, request, serverResultPos);
    pointers_.push_back(&sample);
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
const platform::object::Number* scoreOf(const EntryScores& scores, std::size_t index, const char* list, std::size_t i) {
  // This call may rethrow what stopped the classification; the exception then passes through
  // without a failure line for this entry.
  const EntryScores::Classification& classification = scores.classification(index);
  // The number still belongs to the scores, so the pointer must not outlive them.
  if (classification.score) return classification.score.get();
  processLogf("[XGBAutocompleteRanker] ❌ Model inference error for %s entry %d: %s", list, static_cast<int>(i),
              classification.error ? classification.error->localizedDescription().c_str() : "(null)");
  return nullptr;
}

}  // namespace

const platform::object::Number& featureCount() {
  // The number is built on the first call and shared from then on, so the returned reference stays
  // valid for samples that keep it.
  static const platform::object::Number count(static_cast<int64_t>(kSampleFeatureCount));
  return count;
}

EntryScores::EntryScores(const ClientRankingFrelkav& wrapper, const SampleRequest& request,
                         const EntryList& clientEntries, const EntryList& serverEntries, std::size_t blockSize)
    : client_count_(clientEntries.size()) {
  // All classification happens in this constructor, one index running through the clients and then
  // the servers. Sorting the client list later therefore doesn't disturb the server entries'
  // indexes.
  const std::size_t entryCount = client_count_ + serverEntries.size();
  // A block size of 0 would leave `end` equal to `first`, and the loop would never advance.
  blockSize = std::max<std::size_t>(blockSize, 1);
  classifications_.reserve(entryCount);
  try {
    for (std::size_t first = 0; first < entryCount;) {
      // Taking the minimum with what remains, rather than adding first, keeps a huge block size
      // from overflowing the sum.
      const std::size_t end = first + std::min(blockSize, entryCount - first);
      // The clamp splits a block where the clients end. With 70 clients, 20 servers and blocks of
      // 64, the first block holds 64 clients; the second runs from 64 to 90 with clientEnd 70, so
      // 6 clients and 20 servers. A block past the clients gets clientEnd equal to `first`, hence
      // no clients.
      const std::size_t clientEnd = std::clamp(client_count_, first, end);
      // Declared inside the loop, so one block's samples are freed before the next block's are
      // made.
      SampleBlock samples(clientEnd - first, end - clientEnd);
      for (std::size_t j = first; j < clientEnd; ++j) samples.addClient(clientEntries[j]->client_result(), request);
      for (std::size_t j = clientEnd; j < end; ++j) {
        // Server positions start at 1 and continue across blocks, because they come from the
        // entry's place in the whole list.
        const std::size_t server = j - client_count_;
        samples.addServer(serverEntries[server]->server_result(), request, static_cast<int32_t>(server) + 1);
      }
      // Each block's results go into the same vector, which classification() reads by entry index,
      // so results must come one per sample and in order.
      wrapper.classifyEachFromMLModel(samples.pointers(), classifications_);
      first = end;
    }
  } catch (...) {
    // The exception is kept, not passed on: results gathered before it remain readable, and no
    // further block is tried.
    thrown_ = std::current_exception();
  }
}

const EntryScores::Classification& EntryScores::classification(std::size_t index) const {
  if (index < classifications_.size()) return classifications_[index];
  // The stored exception surfaces at the first entry without a result, after the earlier entries
  // have been scored and logged.
  if (thrown_) std::rethrow_exception(thrown_);
  throw std::out_of_range("no classification for the entry");
}

void EntryScores::rethrowWhatTheModelThrew() const {
  if (thrown_) std::rethrow_exception(thrown_);
}

bool scoreClientEntries(const EntryScores& scores, EntryList& clientEntries,
                        const KVZAutocompletePersonalizationRequest& request,
                        const AutocompleteRankerConfiguration& configuration, bool modelPresent) {
  bool failed = false;
  if (modelPresent) {
    // Index i is right only while the list has the order it had when the scores were built. The
    // sort below ends that, so this loop can't be repeated with the same scores.
    for (std::size_t i = 0; i < clientEntries.size(); ++i) {
      const platform::object::Number* score = scoreOf(scores, i, "client", i);
      failed |= score == nullptr;
      if (!score) continue;
      logScore("[XGBAutocompleteRanker] Client Score: ", score->value());
      clientEntries[i]->set_score(score->floatValue());
    }
  }
  // Demotion changes scores, so it has to come before the sort. It also runs without a model, on
  // the scores the request brought.
  applyDistanceDemotion(clientEntries, request, configuration.viewportFreshnessThreshold,
                        configuration.scoreDemotionFactor, configuration.distanceThresholdForSuppression,
                        configuration.ageThresholdForDistanceSuppression);
  if (modelPresent) {
    // std::sort needs a strict weak order, which a bare > would break on NaN; scoreOrder places
    // NaN last. Entries with equal scores may change places.
    std::sort(clientEntries.begin(), clientEntries.end(),
              [](const auto& a, const auto& b) { return scoreOrder(*a, *b); });
  }
  return failed;
}

bool scoreServerEntries(const EntryScores& scores, EntryList& serverEntries, double serverScoreAdjustment,
                        bool modelPresent) {
  if (!modelPresent) return false;
  bool failed = false;
  // Both ends are excluded, so 0, 1, negative values and NaN all switch the adjustment off. With
  // 0.1, a score of 0.5 becomes 0.6.
  const bool adjustServerScores = serverScoreAdjustment > 0.0 && serverScoreAdjustment < 1.0;
  for (std::size_t i = 0; i < serverEntries.size(); ++i) {
    const platform::object::Number* score = scoreOf(scores, scores.clientCount() + i, "server", i);
    failed |= score == nullptr;
    if (!score) continue;
    // The adjusted score is a double: logged with a double's digits, then
    // rounded to the entry's float.
    const platform::object::NumberValue value =
        adjustServerScores
            ? platform::object::NumberValue(static_cast<double>(score->floatValue()) + serverScoreAdjustment)
            : score->value();
    logScore("[XGBAutocompleteRanker] Server Score: ", value);
    serverEntries[i]->set_score(value.floatValue());
  }
  return failed;
}

float scoreThreshold(const EntryList& serverEntries, bool modelPresent) {
  if (modelPresent && !serverEntries.empty()) {
    // This reads the score already set on the entry, so scoreServerEntries has to run first for
    // the threshold to reflect the model.
    const float threshold = serverEntries.front()->score();
    processLogf("[XGBAutocompleteRanker] 🥇 Max server score: %.4f", threshold);
    return threshold;
  }
  if (serverEntries.empty()) processLog("[XGBAutocompleteRanker] ⚠️ No server entries available for scoring");
  // Also reached without a model when server entries exist, in which case nothing is logged.
  return -1.0f;
}

}  // namespace ranker
