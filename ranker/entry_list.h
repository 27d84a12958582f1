// The engine's working entries, as every stage of a ranking call holds them.
#pragma once

#include <memory>
#include <vector>

#include "autocomplete/ranking_exchange.pb.h"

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

}  // namespace ranker
