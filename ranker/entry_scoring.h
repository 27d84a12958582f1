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
// client entries first, in blocks of this many, and frees a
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

// The order of the client list: highest score first, NaN scores last. A
// strict weak order that agrees with scoreGreater on numbers.
inline bool scoreOrder(const ResultEntry& a, const ResultEntry& b) {
  if (std::isnan(a.score())) return false;
  if (std::isnan(b.score())) return true;
  return a.score() > b.score();
}

}  // namespace ranker
