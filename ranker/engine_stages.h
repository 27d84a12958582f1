// The stages of one ranking call, shared by the engine's files and usable on
// their own by its tests and the benchmark. The engine's public interface is
// ranker/xgb_autocomplete_ranker.h; a call runs the groups below in order,
// each defined in the file named in its heading.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <google/protobuf/arena.h>

#include "autocomplete/ranking_exchange.pb.h"
#include "platform/ml/model.h"
#include "platform/object/object.h"
#include "ranker/client_ranking_frelkav.h"
#include "ranker/client_server_sample.h"
#include "ranker/ranker_configuration.h"
#include "ranker/xgb_autocomplete_ranker.h"

namespace ranker {

using ResultEntry = kvz::autocomplete::KVZAutocompletePersonalizedResultEntry;
// Frees an entry on the heap; an entry on an arena is the arena's to free.
struct EntryDeleter {
  EntryDeleter() = default;
  EntryDeleter(std::default_delete<ResultEntry>) {}  // takes std::make_unique's entries
  void operator()(ResultEntry* entry) const {
    if (entry->GetArena() == nullptr) delete entry;
  }
};
using EntryPtr = std::unique_ptr<ResultEntry, EntryDeleter>;
// The engine's working entries. In a rank call they are the request's own
// entries, taken out of it; they live on the call's arena with the request
// and the response, and pass into the response without a copy.
using EntryList = std::vector<EntryPtr>;

// A client entry's ranking features (field 2 of its suggestion, field 1 of
// its client result); an absent message on the way reads as an empty one.
inline const kvz::autocomplete::AutocompleteRankingFeatures& clientFeatures(const ResultEntry& entry) {
  return entry.client_result().suggestion().ranking_features();
}

// ---------------------------------------------------------------------------
// The call (xgb_autocomplete_ranker.cc): the parameter log, the exception
// boundary, the early answers, parsing, and the stages below in their order.

// What one call ranks with: arguments 1 to 10 of rankWithRequestData, the
// seven tuning values as one configuration. It refers to the call's
// arguments and lives as long as the call.
struct RankParameters {
  std::span<const std::uint8_t> requestData;
  const platform::ml::ModelPtr& model;
  const platform::object::Dictionary& modelMetadata;
  AutocompleteRankerConfiguration configuration;
};

// The runtime's default nesting limit of the parser, with which the host
// parses every answer: sub-message and group levels below the root.
inline constexpr int kParseRecursionLimit = 100;
// An entry sits one level deeper in the answer (response → section →
// entry) than in the request (request → entry): a request that parses
// within this limit has every answer parse within kParseRecursionLimit.
inline constexpr int kRequestRecursionLimit = kParseRecursionLimit - 1;
// The levels an entry's content may nest below the entry so that the
// answer holding it parses within kParseRecursionLimit.
inline constexpr int kEntryRecursionLimit = kParseRecursionLimit - 2;

// The options of the arena that holds one call's request, response and
// working entries.
google::protobuf::ArenaOptions callArenaOptions();

enum class RequestParse {
  kParsed,          // a valid message whose entries fit an answer
  kInvalid,         // not a valid message within kParseRecursionLimit
  kNestsTooDeeply,  // valid, but an entry would pass the limit in the answer
};
// Parses the request's bytes into `request`, partially (missing required
// fields are allowed), as the runtime's default limit allows: an invalid
// message leaves what the parser read. The usual request is parsed once,
// within kRequestRecursionLimit; only a request that nests exactly to the
// default limit somewhere is parsed again and has its entries measured.
RequestParse parseRequest(std::span<const std::uint8_t> requestData,
                          kvz::autocomplete::KVZAutocompletePersonalizationRequest& request);
// Takes the entries out of a request's field, in order, without copying
// them; they stay on the request's arena, or become the list's on the heap.
EntryList takeEntries(google::protobuf::RepeatedPtrField<ResultEntry>& entries);

// ---------------------------------------------------------------------------
// Scoring (entry_scoring.cc): scoreClientEntries, then scoreServerEntries.

// The most entries scored with one model request. A call scores its client
// entries, then its server entries, in blocks of this many, and frees a
// block's samples and providers (about 5 KiB an entry) before it makes the
// next, so the scoring's memory stays bounded whatever the request's size.
// A typical request (10 + 10) is one block.
inline constexpr std::size_t kScoringBlockSize = 64;

// The feature count (kSampleFeatureCount, boxed): logged and passed to every
// sample and classification.
const platform::object::Number& featureCount();

// The model's classifications of one call's entries, read by index: client
// entries, then server entries; entry j is client entry j below
// clientCount(), else server entry j - clientCount(). The samples are made
// (the creation with featureCount(), then populateFeatures) and classified
// `blockSize` entries (at least 1) to a model request, a block when one of
// its entries is first read: the rows of a request walk the trees together,
// which is cheaper than a request per entry or per list, and a block's
// samples and providers are freed before the next block is made, so the
// scoring's memory does not grow with the request. Only the current block's
// classifications are kept. When the model throws at entry k of a block,
// the entries before k stay readable and reading k rethrows: the road logs
// what a one-entry-at-a-time road logs before the exception.
//
// The lists and the request must stay as they are until each of their
// entries has been read.
class EntryScores {
 public:
  using Classification = ClientRankingFrelkav::Classification;

  EntryScores(const ClientRankingFrelkav& wrapper, const SampleRequest& request, const EntryList& clientEntries,
              const EntryList& serverEntries, std::size_t blockSize);

  // The index of server entry 0.
  std::size_t clientCount() const { return clients_.size(); }
  // Entry `index`'s classification; its block is classified first when it
  // is not yet. REQUIRES: no entry of a later block has been read.
  const Classification& classification(std::size_t index);

 private:
  void classifyBlockOf(std::size_t index);

  const ClientRankingFrelkav& wrapper_;
  const SampleRequest& request_;
  const EntryList& clients_;
  const EntryList& servers_;
  std::size_t block_size_;
  std::size_t block_first_ = 0;  // the current block: [block_first_, block_end_)
  std::size_t block_end_ = 0;
  std::vector<Classification> block_;  // the classifications that came, in order
  std::exception_ptr thrown_;          // what the model threw after them
};

// scoreClientEntries: with the model, each client entry in order takes its
// score and its line is logged, or it keeps the request's score and its
// failure is logged; then every client entry's distance demotion; then, with
// the model, the sort by scoreOrder. Returns whether a classification failed.
bool scoreClientEntries(EntryScores& scores, EntryList& clientEntries,
                        const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request,
                        const AutocompleteRankerConfiguration& configuration, bool modelPresent);
// scoreServerEntries: the same for the server entries, each score plus
// serverScoreAdjustment when that is strictly between 0 and 1; the list keeps
// the request's order.
bool scoreServerEntries(EntryScores& scores, EntryList& serverEntries, double serverScoreAdjustment,
                        bool modelPresent);
// The score a client entry needs for the client-only section: with the
// model, the first server entry's (not the highest), else -1; logged.
float scoreThreshold(const EntryList& serverEntries, bool modelPresent);

// ---------------------------------------------------------------------------
// Demotion (distance_demotion.cc).

// applyDistanceDemotion: divides the scores of far client entries by ln(distance) × factor.
void applyDistanceDemotion(EntryList& clientEntries,
                           const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request,
                           double viewportFreshnessThreshold, double scoreDemotionFactor,
                           double distanceThresholdForSuppression, double ageThresholdForDistanceSuppression);
// isPointInViewport: (0, 0) is never inside; borders are outside, except across the antimeridian.
bool isPointInViewport(double latitude, double longitude, double south, double north, double west, double east);

// ---------------------------------------------------------------------------
// Sections (response_sections.cc).

// The number of server sections; 0 unless the place response has its
// results envelope and that envelope its autocomplete result.
int32_t sectionCount(const kvz::place_request::PlaceResponse& placeResponse);
// clientOnlySectionIndex: the first section flagged client-only, or -1.
int32_t clientOnlySectionIndex(const kvz::place_request::PlaceResponse& placeResponse);
// interleaveSectionIndex: the last section flagged interleave, or -1.
int32_t interleaveSectionIndex(const kvz::place_request::PlaceResponse& placeResponse);
// buildResponseSections: places every working entry into the response's
// sections, through the operations below; both lists end empty. An entry on
// the response's arena, or on the heap, is handed over as it is; an entry of
// another arena is copied. Near-linear in entries, keys and sections: the
// fill operations share one SectionStage, so entries leave the lists without
// shifting them, the server entries are walked for the usual handful of keys
// and indexed by what serverEntryMatchesKey compares once the walks pass a
// budget, and prominent client entries are found by one forward scan.
void buildResponseSections(EntryList& clientEntries, EntryList& serverEntries, float scoreThreshold,
                           const kvz::place_request::PlaceResponse& placeResponse, int32_t sectionCount,
                           int32_t clientOnlyIndex, int32_t interleaveIndex, bool modelPresent,
                           kvz::autocomplete::KVZAutocompletePersonalizationResponse& response);

// What the fill operations of one section stage share. While they are given
// a stage, an entry they move leaves an empty slot in its list, so that
// positions never shift, and the lists are compacted, in order, by
// closeGaps(); the server entries are found by a walk, or past a budget of
// walked slots by an index of the entries still in the list. Without a
// stage, each operation makes its own and leaves its list compacted.
// REQUIRES: the entries moved out of the lists outlive the stage (the index
// refers into them); buildResponseSections places them into the response.
class SectionStage {
 public:
  SectionStage(EntryList& clientEntries, EntryList& serverEntries);
  ~SectionStage();
  SectionStage(const SectionStage&) = delete;
  SectionStage& operator=(const SectionStage&) = delete;

  // Removes the empty slots of both lists, keeping the order of the rest.
  void closeGaps();

 private:
  friend std::size_t fillServerSection(EntryList&, EntryList&, const kvz::place_request::AutocompleteSection&,
                                       SectionStage*);
  friend std::size_t moveProminentClient(EntryList&, EntryList&, SectionStage*);
  struct Finder;

  EntryList& clientEntries_;
  EntryList& serverEntries_;
  std::unique_ptr<Finder> finder_;
  // Every client slot before it is empty or not prominent.
  std::size_t prominentCursor_ = 0;
};

// fillClientOnlySection: moves the client entries the section's type lists
// admit and that reach the threshold; returns how many moved.
std::size_t fillClientOnlySection(EntryList& clientEntries, EntryList& moved,
                                  const kvz::place_request::AutocompleteSection& section, float scoreThreshold,
                                  SectionStage* stage = nullptr);
// fillServerSection: moves, for each key in order, the first server entry that matches it.
std::size_t fillServerSection(EntryList& serverEntries, EntryList& moved,
                              const kvz::place_request::AutocompleteSection& section, SectionStage* stage = nullptr);
// Moves the first client entry, in list order, whose prominent flag is set;
// returns how many moved (0 or 1).
std::size_t moveProminentClient(EntryList& clientEntries, EntryList& moved, SectionStage* stage = nullptr);
// Places the moved entries into the response section, in order, after what
// it holds, and empties the list.
void placeSection(EntryList& moved, kvz::autocomplete::KVZAutocompletePersonalizedSection& section);
// serverEntryMatchesKey: true when both are of the same type from 0 to 6 and
// equal in what identifies an entry of that type; an absent field reads as
// its default.
bool serverEntryMatchesKey(const kvz::autocomplete::AutocompleteEntry& entry,
                           const kvz::autocomplete::AutocompleteEntry& key);
// scoreGreater: a's score > b's score, as 32-bit floats; false when either is NaN.
inline bool scoreGreater(const ResultEntry& a, const ResultEntry& b) { return a.score() > b.score(); }
// The order of the client list: highest score first, NaN scores last. A
// strict weak order that agrees with scoreGreater on numbers.
inline bool scoreOrder(const ResultEntry& a, const ResultEntry& b) {
  if (std::isnan(a.score())) return false;
  if (std::isnan(b.score())) return true;
  return a.score() > b.score();
}
// mergeByScore: merges the heads by score; an equal score takes the server entry first.
void mergeByScore(EntryList& serverEntries, EntryList& clientEntries, EntryList& merged);

// ---------------------------------------------------------------------------
// Metadata and the answer (response_answer.cc).

// The statuses the engine sets; 0, 3 and 6 are never set.
inline constexpr auto kStatusSuccess = kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_SUCCESS;
inline constexpr auto kStatusMissingModel = kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_MISSING_MODEL_ERROR;
inline constexpr auto kStatusProcessingError = kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_PROCESSING_ERROR;
inline constexpr auto kStatusDisabled = kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_RANKER_MODULE_DISABLED;

// Calls the host's handler at most once. It is marked called before the
// call, so a handler that throws is not called a second time by the
// exception answer.
class Completion {
 public:
  explicit Completion(CompletionHandler handler) : handler_(std::move(handler)) {}

  void answer(Bytes bytes);
  // The exception answer (status 4 alone) from fixed bytes, for when building
  // it the usual way failed too.
  void answerProcessingErrorNoThrow() noexcept;

 private:
  CompletionHandler handler_;
  bool called_ = false;
};

// writeResponseMetadata: copies the identifiers of the metadata dictionary
// into the response. A value of the wrong kind raises platform::object::Exception.
void writeResponseMetadata(const platform::object::Dictionary& modelMetadata,
                           kvz::autocomplete::KVZAutocompletePersonalizationResponse& response);
// serializeResponse: the response's bytes, written without the required-field check.
Bytes serializeResponse(const kvz::autocomplete::KVZAutocompletePersonalizationResponse& response);
// answerWithStatus: a fresh response holding only the status, answered.
void answerWithStatus(kvz::autocomplete::KVZAutocompleteResponseStatus status, Completion& completion);
// answerWithResponse: sets and logs the status (4 after a failed
// classification, else 1 with the model, 2 without), then answers with the
// response's bytes.
void answerWithResponse(kvz::autocomplete::KVZAutocompletePersonalizationResponse& response, bool inferenceFailed,
                        bool modelPresent, Completion& completion);

}  // namespace ranker
