// The section stage: every working entry placed into the response's
// sections, as the server's autocomplete result describes them.
#include "ranker/response_sections.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/process_log/process_log.h"

namespace ranker {

using kvz::autocomplete::AutocompleteEntry;
using kvz::autocomplete::KVZAutocompletePersonalizationResponse;
using kvz::autocomplete::KVZAutocompletePersonalizedSection;
using kvz::place_request::AutocompleteSection;
using kvz::place_request::PlaceResponse;
using platform::processLog;
using platform::processLogf;

namespace {

const google::protobuf::RepeatedPtrField<AutocompleteSection>& sectionsOf(
    const PlaceResponse& placeResponse) {
  return placeResponse.results().autocomplete().sections();
}

}  // namespace

// How server entries are matched to keys. Not in the anonymous namespace:
// SectionStage, declared in the header, holds a finder.
namespace section_matching {

// What serverEntryMatchesKey compares of an entry: its type and the fields
// that identify an entry of that type, an absent field read as its default.
// Two entries match exactly when both have an identity and the identities
// are equal; an entry of type 7 to 9, or of any other value, has none. The
// views point into the entry, which must outlive the identity.
struct MatchIdentity {
  int type;
  uint64_t number;
  std::string_view text;
  std::string_view secondText;

  auto operator<=>(const MatchIdentity&) const = default;
};

std::optional<MatchIdentity> matchIdentity(const AutocompleteEntry& entry) {
  using namespace kvz::autocomplete;
  switch (entry.entry_type()) {
    case QUERY:
      return MatchIdentity{QUERY, 0, entry.text().text(), entry.secondary_text().text()};
    case BUSINESS:
      return MatchIdentity{BUSINESS, entry.business().id(), {}, {}};
    case ADDRESS:
      return MatchIdentity{ADDRESS, entry.address().id(), {}, {}};
    case CATEGORY:
      return MatchIdentity{CATEGORY, 0, entry.category().name().text(), {}};
    case BRAND_PROFILE:
      return MatchIdentity{BRAND_PROFILE, 0, entry.brand_profile().id(), {}};
    case OFFLINE_AREA:
      return MatchIdentity{OFFLINE_AREA, entry.offline_area().id(), {}, {}};
    case CLIENT_RESOLVED:
      return MatchIdentity{CLIENT_RESOLVED, static_cast<uint64_t>(entry.client_resolved().resolved_item_type()),
                           entry.text().text(), {}};
    default:  // direction intents, collections and publishers never match
      return std::nullopt;
  }
}

// The entries still in a server list (empty slots are left out), sorted by
// identity and, among equal ones, by position: each identity's entries form
// one run, in list order. take() hands out the front of the key's run that
// has not been handed out. As long as entries leave the list only through
// take() from then on, that is the first remaining entry in list order that
// matches the key, as a walk of the list would find.
class ServerEntryIndex {
 public:
  explicit ServerEntryIndex(const EntryList& serverEntries) {
    entries_.reserve(serverEntries.size());
    for (std::size_t i = 0; i < serverEntries.size(); ++i) {
      if (!serverEntries[i]) continue;
      if (auto identity = matchIdentity(serverEntries[i]->server_result().autocomplete_entry()))
        entries_.push_back({*identity, i});
    }
    std::sort(entries_.begin(), entries_.end(), [](const Indexed& a, const Indexed& b) {
      return std::tie(a.identity, a.position) < std::tie(b.identity, b.position);
    });
  }

  // The list position of the entry the key takes, if any; each position is
  // handed out once.
  std::optional<std::size_t> take(const AutocompleteEntry& key) {
    const std::optional<MatchIdentity> identity = matchIdentity(key);
    if (!identity) return std::nullopt;
    const auto run = std::lower_bound(entries_.begin(), entries_.end(), *identity,
                                      [](const Indexed& e, const MatchIdentity& id) { return e.identity < id; });
    if (run == entries_.end()) return std::nullopt;
    const auto next = run + static_cast<std::ptrdiff_t>(run->handedOut);
    if (next == entries_.end() || next->identity != *identity) return std::nullopt;
    ++run->handedOut;
    return next->position;
  }

  std::size_t size() const { return entries_.size(); }

 private:
  struct Indexed {
    MatchIdentity identity;
    std::size_t position;
    std::size_t handedOut = 0;  // kept by a run's first element: how many of the run are taken
  };
  std::vector<Indexed> entries_;
};

// Finds, for each key, the first server entry in list order that matches it
// and is still in the list; the caller takes that entry out, leaving its slot
// empty. The usual handful of entries is walked; once the walks have looked
// at kWalkPasses times as many slots as the list holds (and kWalkSlack
// more), the remaining entries are indexed and every later key costs a
// binary search, so the work stays near-linear in entries and keys.
class ServerEntryFinder {
 public:
  static constexpr std::size_t kWalkPasses = 4;
  static constexpr std::size_t kWalkSlack = 64;

  explicit ServerEntryFinder(const EntryList& serverEntries)
      : serverEntries_(serverEntries), walkBudget_(kWalkPasses * serverEntries.size() + kWalkSlack) {}

  std::optional<std::size_t> find(const AutocompleteEntry& key) {
    if (!index_ && walked_ > walkBudget_) index_.emplace(serverEntries_);
    if (index_) {
      ++searches_;
      return index_->take(key);
    }
    for (std::size_t i = 0; i < serverEntries_.size(); ++i) {
      const EntryPtr& slot = serverEntries_[i];
      if (slot && serverEntryMatchesKey(slot->server_result().autocomplete_entry(), key)) {
        walked_ += i + 1;
        return i;
      }
    }
    walked_ += serverEntries_.size();
    return std::nullopt;
  }

  void addWork(SectionWork& work) const {
    work.serverSlotsWalked += walked_;
    work.serverEntriesIndexed += index_ ? index_->size() : 0;
    work.indexSearches += searches_;
  }

 private:
  const EntryList& serverEntries_;
  std::size_t walkBudget_;
  std::size_t walked_ = 0;  // slots the walks looked at
  std::size_t searches_ = 0;  // keys looked up in the index
  std::optional<ServerEntryIndex> index_;
};

}  // namespace section_matching

using section_matching::matchIdentity;
using section_matching::MatchIdentity;
using section_matching::ServerEntryFinder;

namespace {

// The source types of a section's list: a bit for each value from 0 to 63
// (every value of the enumeration), the rare others sorted.
class SourceTypeSet {
 public:
  explicit SourceTypeSet(const google::protobuf::RepeatedField<int>& types) {
    for (const int type : types) {
      if (type >= 0 && type < 64) {
        bits_ |= uint64_t{1} << type;
      } else {
        others_.push_back(type);
      }
    }
    std::sort(others_.begin(), others_.end());
  }
  bool contains(int type) const {
    if (type >= 0 && type < 64) return (bits_ >> type) & 1;
    return std::binary_search(others_.begin(), others_.end(), type);
  }

 private:
  uint64_t bits_ = 0;
  std::vector<int> others_;
};

void eraseEmptySlots(EntryList& list) {
  std::erase_if(list, [](const EntryPtr& slot) { return !slot; });
}

void appendAll(EntryList& from, EntryList& to) {
  for (auto& entry : from) to.push_back(std::move(entry));
  from.clear();
}

}  // namespace

int32_t sectionCount(const PlaceResponse& placeResponse) {
  if (!placeResponse.has_results() || !placeResponse.results().has_autocomplete()) return 0;
  return placeResponse.results().autocomplete().sections_size();
}

int32_t clientOnlySectionIndex(const PlaceResponse& placeResponse) {
  const auto& sections = sectionsOf(placeResponse);
  for (int i = 0; i < sections.size(); ++i) {
    if (sections.Get(i).client_only()) return i;
  }
  return -1;
}

int32_t interleaveSectionIndex(const PlaceResponse& placeResponse) {
  const auto& sections = sectionsOf(placeResponse);
  for (int i = sections.size() - 1; i >= 0; --i) {
    if (sections.Get(i).interleave()) return i;
  }
  return -1;
}

struct SectionStage::Finder {
  explicit Finder(const EntryList& serverEntries) : servers(serverEntries) {}
  ServerEntryFinder servers;
};

SectionStage::SectionStage(EntryList& clientEntries, EntryList& serverEntries)
    : clientEntries_(clientEntries), serverEntries_(serverEntries), finder_(std::make_unique<Finder>(serverEntries)) {}

SectionStage::~SectionStage() = default;

void SectionStage::closeGaps() {
  eraseEmptySlots(clientEntries_);
  eraseEmptySlots(serverEntries_);
}

SectionWork SectionStage::work() const {
  SectionWork work;
  work.clientSlotsRead = clientSlotsRead_;
  work.sourceTypesRead = sourceTypesRead_;
  finder_->servers.addWork(work);
  return work;
}

void buildResponseSections(EntryList& clientEntries, EntryList& serverEntries, float scoreThreshold,
                           const PlaceResponse& placeResponse, int32_t sectionCount, int32_t clientOnlyIndex,
                           int32_t interleaveIndex, bool modelPresent,
                           KVZAutocompletePersonalizationResponse& response) {
  SectionWork uncounted;
  buildResponseSections(clientEntries, serverEntries, scoreThreshold, placeResponse, sectionCount, clientOnlyIndex,
                        interleaveIndex, modelPresent, response, uncounted);
}

void buildResponseSections(EntryList& clientEntries, EntryList& serverEntries, float scoreThreshold,
                           const PlaceResponse& placeResponse, int32_t sectionCount, int32_t clientOnlyIndex,
                           int32_t interleaveIndex, bool modelPresent,
                           KVZAutocompletePersonalizationResponse& response, SectionWork& work) {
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
    placeSection(all, *response.add_sections());
    return;
  }

  const auto& sections = sectionsOf(placeResponse);
  // Entries taken from the lists leave empty slots until every section is
  // filled: the server finder's positions stay valid.
  SectionStage stage(clientEntries, serverEntries);
  // Each section's entries; placing empties it and keeps its room.
  EntryList moved;
  moved.reserve(clientEntries.size() + serverEntries.size());
  for (int32_t i = 0; i < sectionCount; ++i) {
    processLogf("[XGBAutocompleteRanker] 📋 Processing section %d", i);
    KVZAutocompletePersonalizedSection& responseSection = *response.add_sections();
    const AutocompleteSection& section = sections.Get(i);
    if (i == clientOnlyIndex) {
      processLog("[XGBAutocompleteRanker] 👤 Processing client-only results section");
      const std::size_t added = fillClientOnlySection(clientEntries, moved, section, scoreThreshold, &stage);
      processLogf("[XGBAutocompleteRanker] 👤 Added %zu entries to client-only section", added);
    } else if (i == interleaveIndex) {
      // Filled with the merged rest below.
    } else {
      processLog("[XGBAutocompleteRanker] 🖥️ Processing server results section");
      const std::size_t added = fillServerSection(serverEntries, moved, section, &stage);
      processLogf("[XGBAutocompleteRanker] 🖥️ Added %zu server entries to section", added);
      if (added == 0) {
        processLogf(
            "[XGBAutocompleteRanker] ⚠️ No server entries found in section %d, checking for "
            "prominent client results",
            i);
        if (const std::size_t prominent = moveProminentClient(clientEntries, moved, &stage)) {
          processLogf("[XGBAutocompleteRanker] 🌟 Found prominent client result, adding to section %d",
                      i);
          processLogf("[XGBAutocompleteRanker] ✅ Added %zu prominent client entries to section %d",
                      prominent, i);
        }
      }
    }
    placeSection(moved, responseSection);
  }
  stage.closeGaps();
  work += stage.work();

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
  placeSection(merged, *response.mutable_sections(target));
}

std::size_t fillClientOnlySection(EntryList& clientEntries, EntryList& moved, const AutocompleteSection& section,
                                  float scoreThreshold, SectionStage* stage) {
  const bool byAdmitted = !section.admitted_source_types().empty();                  // field 12
  const bool bySkipped = !byAdmitted && !section.fallback_source_types().empty();  // field 13
  if (!byAdmitted && !bySkipped) return 0;
  const auto& listedTypes = byAdmitted ? section.admitted_source_types() : section.skipped_source_types();
  const SourceTypeSet listed(listedTypes);

  const std::size_t before = moved.size();
  for (EntryPtr& slot : clientEntries) {
    if (!slot) continue;  // taken for an earlier section
    const bool isListed = listed.contains(clientFeatures(*slot).source_type());
    const bool typeTaken = byAdmitted ? isListed : !isListed;
    // A NaN score never reaches the threshold.
    if (typeTaken && slot->score() >= scoreThreshold) moved.push_back(std::move(slot));
  }
  if (stage) {
    stage->clientSlotsRead_ += clientEntries.size();
    stage->sourceTypesRead_ += static_cast<std::size_t>(listedTypes.size());
  } else {
    eraseEmptySlots(clientEntries);
  }
  return moved.size() - before;
}

std::size_t fillServerSection(EntryList& serverEntries, EntryList& moved, const AutocompleteSection& section,
                              SectionStage* stage) {
  std::optional<SectionStage> own;
  EntryList noClients;
  if (!stage) stage = &own.emplace(noClients, serverEntries);
  const std::size_t before = moved.size();
  for (const AutocompleteEntry& key : section.keys()) {
    if (const std::optional<std::size_t> position = stage->finder_->servers.find(key))
      moved.push_back(std::move(serverEntries[*position]));
  }
  if (own) own->closeGaps();
  return moved.size() - before;
}

std::size_t moveProminentClient(EntryList& clientEntries, EntryList& moved, SectionStage* stage) {
  // Every slot before the stage's cursor is empty or holds an entry that is
  // not prominent, so the search only moves forward.
  const std::size_t start = stage ? stage->prominentCursor_ : 0;
  std::size_t from = start;
  for (; from < clientEntries.size(); ++from) {
    EntryPtr& slot = clientEntries[from];
    if (slot && clientFeatures(*slot).is_prominent()) break;
  }
  if (stage) {
    stage->prominentCursor_ = from;
    stage->clientSlotsRead_ += std::min(from + 1, clientEntries.size()) - start;
  }
  if (from == clientEntries.size()) return 0;
  moved.push_back(std::move(clientEntries[from]));
  if (!stage) clientEntries.erase(clientEntries.begin() + static_cast<std::ptrdiff_t>(from));
  return 1;
}

// Hands the entries to the section, in order, and empties the list. The
// section adds an entry of its own arena as it is and takes ownership of a
// heap entry; it copies an entry of another arena, which that arena frees.
// Either way the entry outlives the stage, so what the server finder's index
// points into stays valid.
void placeSection(EntryList& moved, KVZAutocompletePersonalizedSection& section) {
  auto& entries = *section.mutable_entries();
  entries.Reserve(entries.size() + static_cast<int>(moved.size()));
  for (auto& entry : moved) entries.AddAllocated(entry.release());
  moved.clear();
}

bool serverEntryMatchesKey(const AutocompleteEntry& entry, const AutocompleteEntry& key) {
  const std::optional<MatchIdentity> identity = matchIdentity(entry);
  return identity && identity == matchIdentity(key);
}

void mergeByScore(EntryList& serverEntries, EntryList& clientEntries, EntryList& merged) {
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

}  // namespace ranker
