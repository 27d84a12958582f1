// The ranking engine: one call ranks one autocomplete request.
//
//   ranker::XGBAutocompleteRanker engine;
//   engine.rankWithRequestData(requestBytes, hostModel, metadata,
//                              600, 10, 50000, 86400, /*enabled=*/true, 0, 0,
//                              [](std::optional<ranker::Bytes> response, std::exception_ptr) {
//                                send(*response);
//                              });
//
// The completion handler is called exactly once, before the call returns,
// with the serialized KVZAutocompletePersonalizationResponse and no error.
// Every outcome is a status in the response:
//   1  ranked with the model
//   2  ranked without a model (the wrapper holds none)
//   4  a classification failed (the response is complete), or the request
//      ended with an exception, could not be parsed, or holds an entry that
//      would nest past the parser's default limit in the answer (status only)
//   5  no model from the host, module disabled, or query not longer than
//      lengthThreshold (status only)
// The engine holds no state: one object serves concurrent calls. Its lines go
// to the plain process log, each beginning with "[XGBAutocompleteRanker] ".
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <google/protobuf/arena.h>

#include "autocomplete/ranking_exchange.pb.h"
#include "platform/ml/model.h"
#include "platform/object/object.h"

namespace ranker {

class ClientRankingFrelkav;

using Bytes = std::vector<std::uint8_t>;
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
// (response bytes, error); the engine always passes bytes and no error.
using CompletionHandler = std::function<void(std::optional<Bytes>, std::exception_ptr)>;

class XGBAutocompleteRanker {
 public:
  // The number of features of every sample; logged and passed to the samples
  // and the wrapper.
  static constexpr int64_t kFeatureCount = 75;
  // The most entries scored with one model request. A call scores its client
  // entries, then its server entries, in blocks of this many, and frees a
  // block's samples and providers (about 5 KiB an entry) before it makes the
  // next, so the scoring's memory stays bounded whatever the request's size.
  // A typical request (10 + 10) is one block.
  static constexpr std::size_t kScoringBlockSize = 64;

  XGBAutocompleteRanker() = default;
  virtual ~XGBAutocompleteRanker() = default;

  void rankWithRequestData(std::span<const std::uint8_t> requestData,
                           const platform::ml::ModelPtr& model,
                           const platform::object::Dictionary& modelMetadata,
                           double viewportFreshnessThreshold, double scoreDemotionFactor,
                           double distanceThresholdForSuppression,
                           double ageThresholdForDistanceSuppression,
                           bool enableAutocompleteRankerModule, double serverScoreAdjustment,
                           double lengthThreshold, CompletionHandler completionHandler) const;

  // The stages of one call, usable on their own.

  // The runtime's default nesting limit of the parser, with which the host
  // parses every answer: sub-message and group levels below the root.
  static constexpr int kParseRecursionLimit = 100;
  // An entry sits one level deeper in the answer (response → section →
  // entry) than in the request (request → entry): a request that parses
  // within this limit has every answer parse within kParseRecursionLimit.
  static constexpr int kRequestRecursionLimit = kParseRecursionLimit - 1;
  // The levels an entry's content may nest below the entry so that the
  // answer holding it parses within kParseRecursionLimit.
  static constexpr int kEntryRecursionLimit = kParseRecursionLimit - 2;

  // The options of the arena that holds one call's request, response and
  // working entries.
  static google::protobuf::ArenaOptions callArenaOptions();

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
  static RequestParse parseRequest(std::span<const std::uint8_t> requestData,
                                   kvz::autocomplete::KVZAutocompletePersonalizationRequest& request);
  // Takes the entries out of a request's field, in order, without copying
  // them; they stay on the request's arena, or become the list's on the heap.
  static EntryList takeEntries(google::protobuf::RepeatedPtrField<ResultEntry>& entries);

  // Divides the scores of far client entries by ln(distance) × factor.
  static void applyDistanceDemotion(EntryList& clientEntries,
                                    const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request,
                                    double viewportFreshnessThreshold, double scoreDemotionFactor,
                                    double distanceThresholdForSuppression,
                                    double ageThresholdForDistanceSuppression);
  // (0, 0) is never inside; borders are outside, except across the antimeridian.
  static bool isPointInViewport(double latitude, double longitude, double south, double north,
                                double west, double east);

  // Number of server sections; 0 unless the place response has its results
  // envelope and that envelope its autocomplete result.
  static int32_t sectionCount(const kvz::place_request::PlaceResponse& placeResponse);
  // The first section flagged client-only, or -1.
  static int32_t clientOnlySectionIndex(const kvz::place_request::PlaceResponse& placeResponse);
  // The last section flagged interleave, or -1.
  static int32_t interleaveSectionIndex(const kvz::place_request::PlaceResponse& placeResponse);
  // Places every working entry into the response's sections; both lists end
  // empty. An entry on the response's arena, or on the heap, is handed over
  // as it is; an entry of another arena is copied. Near-linear in entries,
  // keys and sections: the server entries are indexed once by what
  // serverEntryMatchesKey compares, entries leave the lists without shifting
  // them, and prominent client entries are found by one forward scan.
  static void buildResponseSections(EntryList& clientEntries, EntryList& serverEntries,
                                    float scoreThreshold,
                                    const kvz::place_request::PlaceResponse& placeResponse,
                                    int32_t sectionCount, int32_t clientOnlyIndex,
                                    int32_t interleaveIndex, bool modelPresent,
                                    kvz::autocomplete::KVZAutocompletePersonalizationResponse& response);
  // Moves the client entries the section's type lists admit and that reach
  // the threshold; returns how many moved.
  static std::size_t fillClientOnlySection(EntryList& clientEntries, EntryList& moved,
                                           const kvz::place_request::AutocompleteSection& section,
                                           float scoreThreshold);
  // Moves, for each key in order, the first server entry that matches it.
  static std::size_t fillServerSection(EntryList& serverEntries, EntryList& moved,
                                       const kvz::place_request::AutocompleteSection& section);
  // True when both are of the same type from 0 to 6 and equal in what
  // identifies an entry of that type; an absent field reads as its default.
  static bool serverEntryMatchesKey(const kvz::autocomplete::AutocompleteEntry& entry,
                                    const kvz::autocomplete::AutocompleteEntry& key);
  // a's score > b's score, as 32-bit floats; false when either is NaN.
  static bool scoreGreater(const ResultEntry& a, const ResultEntry& b);
  // The order of the client list: highest score first, NaN scores last. A
  // strict weak order that agrees with scoreGreater on numbers.
  static bool scoreOrder(const ResultEntry& a, const ResultEntry& b);
  // Merges the heads by score; an equal score takes the server entry first.
  static void mergeByScore(EntryList& serverEntries, EntryList& clientEntries, EntryList& merged);

  // Copies the identifiers of the metadata dictionary into the response. A
  // value of the wrong kind raises platform::object::Exception.
  static void writeResponseMetadata(const platform::object::Dictionary& modelMetadata,
                                    kvz::autocomplete::KVZAutocompletePersonalizationResponse& response);
  // The response's bytes, written without the required-field check.
  static Bytes serializeResponse(const kvz::autocomplete::KVZAutocompletePersonalizationResponse& response);

 protected:
  // The wrapper around the host's model, one per call. Tests override it to
  // reach the branches of a wrapper that holds no model.
  virtual std::shared_ptr<ClientRankingFrelkav> makeModelWrapper(
      const platform::ml::ModelPtr& model) const;
  // kScoringBlockSize; tests override it to compare other block sizes. A
  // size of 0 counts as 1.
  virtual std::size_t scoringBlockSize() const { return kScoringBlockSize; }

 private:
  class Completion;
  void rankParsedRequest(std::span<const std::uint8_t> requestData,
                         const platform::ml::ModelPtr& model,
                         const platform::object::Dictionary& modelMetadata,
                         double viewportFreshnessThreshold, double scoreDemotionFactor,
                         double distanceThresholdForSuppression,
                         double ageThresholdForDistanceSuppression,
                         bool enableAutocompleteRankerModule, double serverScoreAdjustment,
                         double lengthThreshold, Completion& completion) const;
};

}  // namespace ranker
