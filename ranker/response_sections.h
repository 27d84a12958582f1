// The section stage (response_sections.cc): every working entry placed into
// the response's sections, as the server's autocomplete result describes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "autocomplete/ranking_exchange.pb.h"
#include "ranker/entry_list.h"

namespace ranker {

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

// The steps of a section stage that would multiply if a search started over
// for every key, section or entry. A stage adds to them once per operation
// or per key looked up in the index, never per slot, so counting costs the
// stage nothing that grows; a test reads how the stage grows from its work.
struct SectionWork {
  std::size_t serverSlotsWalked = 0;     // server slots the walks looked at for a key
  std::size_t serverEntriesIndexed = 0;  // server entries sorted into the index
  std::size_t indexSearches = 0;         // keys looked up in the index, each a binary search
  std::size_t clientSlotsRead = 0;       // client slots read by client-only fills and prominent searches
  std::size_t sourceTypesRead = 0;       // values read from client-only sections' source-type lists

  std::size_t total() const {
    return serverSlotsWalked + serverEntriesIndexed + indexSearches + clientSlotsRead + sourceTypesRead;
  }
  SectionWork& operator+=(const SectionWork& other) {
    serverSlotsWalked += other.serverSlotsWalked;
    serverEntriesIndexed += other.serverEntriesIndexed;
    indexSearches += other.indexSearches;
    clientSlotsRead += other.clientSlotsRead;
    sourceTypesRead += other.sourceTypesRead;
    return *this;
  }
};

// buildResponseSections, adding the work of its section stage to `work`.
void buildResponseSections(EntryList& clientEntries, EntryList& serverEntries, float scoreThreshold,
                           const kvz::place_request::PlaceResponse& placeResponse, int32_t sectionCount,
                           int32_t clientOnlyIndex, int32_t interleaveIndex, bool modelPresent,
                           kvz::autocomplete::KVZAutocompletePersonalizationResponse& response,
                           SectionWork& work);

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

  // What the operations given this stage have done so far.
  SectionWork work() const;

 private:
  friend std::size_t fillClientOnlySection(EntryList&, EntryList&, const kvz::place_request::AutocompleteSection&,
                                           float, SectionStage*);
  friend std::size_t fillServerSection(EntryList&, EntryList&, const kvz::place_request::AutocompleteSection&,
                                       SectionStage*);
  friend std::size_t moveProminentClient(EntryList&, EntryList&, SectionStage*);
  struct Finder;

  EntryList& clientEntries_;
  EntryList& serverEntries_;
  std::unique_ptr<Finder> finder_;
  // Every client slot before it is empty or not prominent.
  std::size_t prominentCursor_ = 0;
  // The client-side counts; the finder keeps the server-side ones.
  std::size_t clientSlotsRead_ = 0;
  std::size_t sourceTypesRead_ = 0;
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
// mergeByScore: merges the heads by score; an equal score takes the server entry first.
void mergeByScore(EntryList& serverEntries, EntryList& clientEntries, EntryList& merged);

}  // namespace ranker
