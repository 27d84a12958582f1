// Scoring (entry_scoring.cc): the entries' samples classified in blocks,
// scoreClientEntries, then scoreServerEntries, and the score threshold.
#pragma once

#include <cmath>
#include <cstddef>
#include <exception>
#include <vector>

#include "autocomplete/ranking_exchange.pb.h"
#include "platform/object/object.h"
#include "ranker/client_ranking_frelkav.h"
#include "ranker/client_server_sample.h"
#include "ranker/entry_list.h"
#include "ranker/ranker_configuration.h"

namespace ranker {

// The most entries scored with one model request. A call scores its entries,
// client entries first, in blocks of this many, and frees a block's samples
// and providers (about 5 KiB an entry) before it makes the next, so beyond
// one block the scoring keeps only a classification an entry (64 bytes),
// whatever the request's size. A typical request (10 + 10) is one block.
inline constexpr std::size_t kScoringBlockSize = 64;

// The feature count (kSampleFeatureCount, boxed): logged and passed to every
// sample and classification.
const platform::object::Number& featureCount();

// The model's classifications of one call's entries, made before any is
// read: entry j is client entry j below clientCount(), else server entry
// j - clientCount(). The samples are made (the creation with featureCount(),
// then populateFeatures) and classified `blockSize` entries (at least 1) to a
// model request, client entries first, so the last client entries and the
// first server entries share a request and a typical request (10 + 10) is
// one: the rows of a request walk the trees together, which is cheaper than
// a request per entry or per list. A block's samples and providers are freed
// before the next block is made, so the scoring's memory does not grow with
// the request beyond one classification an entry.
//
// When the model throws (or a block cannot be made), the entries before the
// first one whose result did not come keep their classifications, no later
// block is made, and the exception is kept: reading an entry past them
// rethrows it. An exception thrown after the last result is rethrown by
// rethrowWhatTheModelThrew, which the caller calls once it has read every
// entry (after scoreClientEntries and scoreServerEntries). So the scores are
// logged as they would be one entry at a time, and the exception is never
// lost.
class EntryScores {
 public:
  using Classification = ClientRankingFrelkav::Classification;

  // No classifications: a call without a model reads none.
  EntryScores() = default;
  EntryScores(const ClientRankingFrelkav& wrapper, const SampleRequest& request, const EntryList& clientEntries,
              const EntryList& serverEntries, std::size_t blockSize);

  // The index of server entry 0.
  std::size_t clientCount() const { return client_count_; }
  // Entry `index`'s classification, or what the model threw before it.
  const Classification& classification(std::size_t index) const;
  // What the model threw after its last result, if anything.
  void rethrowWhatTheModelThrew() const;

 private:
  std::size_t client_count_ = 0;
  std::vector<Classification> classifications_;  // the entries whose results came, in order
  std::exception_ptr thrown_;
};

// scoreClientEntries: with the model, each client entry in order takes its
// score and its line is logged, or it keeps the request's score and its
// failure is logged; then every client entry's distance demotion; then, with
// the model, the sort by scoreOrder. Returns whether a classification failed.
bool scoreClientEntries(const EntryScores& scores, EntryList& clientEntries,
                        const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request,
                        const AutocompleteRankerConfiguration& configuration, bool modelPresent);
// scoreServerEntries: the same for the server entries, each score plus
// serverScoreAdjustment when that is strictly between 0 and 1; the list keeps
// the request's order. What the model threw after its last result is left to
// the caller (EntryScores::rethrowWhatTheModelThrew).
bool scoreServerEntries(const EntryScores& scores, EntryList& serverEntries, double serverScoreAdjustment,
                        bool modelPresent);
// The score a client entry needs for the client-only section: with the
// model, the first server entry's (not the highest), else -1; logged.
float scoreThreshold(const EntryList& serverEntries, bool modelPresent);

// The order of the client list: highest score first, NaN scores last. A
// strict weak order that agrees with scoreGreater on numbers.
inline bool scoreOrder(const ResultEntry& a, const ResultEntry& b) {
  if (std::isnan(a.score())) return false;
  if (std::isnan(b.score())) return true;
  return a.score() > b.score();
}

}  // namespace ranker
