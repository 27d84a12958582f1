// Sections: key matching, the client-only type lists, placing and merging,
// against plain walks of the lists, and the stage's cost on large shapes.
#include "ranker/response_sections.h"

#include <google/protobuf/arena.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "module/testing/example_request.h"
#include "ranker/client_ranking_frelkav.h"
#include "ranker/entry_list.h"
#include "ranker/request_parsing.h"
#include "ranker/ranker_configuration.h"
#include "ranker/testing/engine_testing.h"
#include "ranker/testing/scripted_model.h"
#include "wire_fixture.h"

namespace ranker {
namespace {

using kvz::autocomplete::AutocompleteEntry;
using kvz::autocomplete::KVZAutocompletePersonalizationRequest;
using kvz::autocomplete::KVZAutocompletePersonalizationResponse;
using kvz::place_request::AutocompleteSection;
using kvz::place_request::PlaceResponse;
using testing::ClientFields;
using testing::ProcessLogRecorder;
using testing::businessKey;
using testing::clientEntry;
using testing::labelOf;
using testing::serverEntry;

using testing::contains;
using testing::kNaN;
using testing::labels;

// ---------------------------------------------------------------------------
// Sections.

AutocompleteEntry entryOfKind(int kind) {
  // Only the type is set, by raw number, so a caller can name a kind in a plain loop and add just
  // the payload it needs. Payload fields left alone stay absent and read as their defaults.
  AutocompleteEntry e;
  e.set_entry_type(static_cast<kvz::autocomplete::AutocompleteEntryType>(kind));
  return e;
}

// Each case holds two entries and the expected verdict. The helper `add` takes the entries by
// value, so a block can go on changing `a` and `b` after adding them without touching the cases
// already stored.
TEST(Sections, KeyMatchingForEveryEntryKind) {
  struct Case {
    const char* name;
    AutocompleteEntry a, b;
    bool match;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, AutocompleteEntry a, AutocompleteEntry b, bool match) {
    cases.push_back({name, std::move(a), std::move(b), match});
  };
  {
    AutocompleteEntry a = entryOfKind(0), b = entryOfKind(0);
    a.mutable_text()->set_text("pizza");
    a.mutable_secondary_text()->set_text("near me");
    b = a;
    add("query: both texts equal", a, b, true);
    b.mutable_secondary_text()->set_text("nearby");
    add("query: second text differs", a, b, false);
    AutocompleteEntry c = entryOfKind(0);
    // The explicit length of 7 keeps the NUL and the x after it in the string. A comparison that
    // stopped at the first NUL would read "pizza" on both sides and call them equal, so the whole
    // length has to count.
    c.mutable_text()->set_text(std::string("pizza\0x", 7));
    c.mutable_secondary_text()->set_text("near me");
    add("query: same length prefix is not equal", a, c, false);
  }
  {
    AutocompleteEntry a = businessKey(5), b = businessKey(5);
    // The second entry gets a text the first was not given here, and the expected match shows that
    // for businesses the id decides alone.
    b.mutable_text()->set_text("other name");
    add("business: id equal, texts ignored", a, b, true);
    add("business: id differs", businessKey(5), businessKey(6), false);
    // An absent business message reads as the default one, so both ids are 0 and the two entries
    // match. A matcher that demanded the field to be present would fail here.
    add("business: both without field 5", entryOfKind(1), entryOfKind(1), true);
  }
  {
    AutocompleteEntry a = entryOfKind(2), b = entryOfKind(2);
    a.mutable_address()->set_id(11);
    b.mutable_address()->set_id(11);
    add("address: id equal", a, b, true);
    b.mutable_address()->set_id(12);
    add("address: id differs", a, b, false);
    // The number 11 is used on both sides on purpose: equal ids must not match across kinds, so
    // the kinds have to be compared before any payload.
    AutocompleteEntry business = businessKey(11);
    add("address against business with the same id", a, business, false);
  }
  {
    AutocompleteEntry a = entryOfKind(3), b = entryOfKind(3);
    a.mutable_category()->mutable_name()->set_text("Cafes");
    b.mutable_category()->mutable_name()->set_text("Cafes");
    // A difference in another field of the name must not matter, since only the name's text is the
    // identity of a category.
    b.mutable_category()->mutable_name()->set_string_a("ignored");
    add("category: name text equal", a, b, true);
    b.mutable_category()->mutable_name()->set_text("cafes");
    add("category: case matters", a, b, false);
  }
  {
    AutocompleteEntry a = entryOfKind(4), b = entryOfKind(4);
    a.mutable_brand_profile()->set_id("brand");
    b.mutable_brand_profile()->set_id("brand");
    add("brand profile: id equal", a, b, true);
    b.mutable_brand_profile()->set_id("brand2");
    add("brand profile: id differs", a, b, false);
  }
  {
    AutocompleteEntry a = entryOfKind(5), b = entryOfKind(5);
    a.mutable_offline_area()->set_id(3);
    b.mutable_offline_area()->set_id(3);
    add("offline area: id equal", a, b, true);
    b.mutable_offline_area()->set_id(4);
    add("offline area: id differs", a, b, false);
  }
  {
    AutocompleteEntry a = entryOfKind(6), b = entryOfKind(6);
    a.mutable_client_resolved()->set_resolved_item_type(static_cast<kvz::geo_types::ResolvedItemType>(2));
    a.mutable_text()->set_text("Home");
    b = a;
    add("client resolved: kind and text equal", a, b, true);
    b.mutable_text()->set_text("Work");
    add("client resolved: text differs", a, b, false);
    // Copying `a` again brings the text back to "Home", so that the resolved kind is the only
    // difference left in the next case.
    b = a;
    b.mutable_client_resolved()->set_resolved_item_type(static_cast<kvz::geo_types::ResolvedItemType>(1));
    add("client resolved: kind differs", a, b, false);
  }
  // These kinds refuse even an entry equal to themselves. Such an entry can therefore never be
  // placed by a key and stays in its list until the merge.
  for (int kind : {7, 8, 9}) add("never matching kinds", entryOfKind(kind), entryOfKind(kind), false);
  // An unset type reads as 0, the query kind, and two absent texts read as equal empty strings, so
  // the match comes from defaults alone.
  add("both without any field read as queries with empty texts", AutocompleteEntry(), AutocompleteEntry(), true);

  // Every pair is tried in both directions, because the match has to be symmetric: it may not
  // depend on which side is the list entry and which the key.
  for (const Case& c : cases) {
    EXPECT_EQ(serverEntryMatchesKey(c.a, c.b), c.match) << c.name;
    EXPECT_EQ(serverEntryMatchesKey(c.b, c.a), c.match) << c.name;
  }
}

EntryList clients(std::initializer_list<ClientFields> fieldsList) {
  EntryList out;
  for (const ClientFields& s : fieldsList) out.push_back(std::make_unique<ResultEntry>(clientEntry(s)));
  return out;
}

std::vector<std::string> labelsOf(const EntryList& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(labelOf(*e));
  return out;
}

// The rule the cases pin down: when field 12 has types, it alone decides. When it is empty, an
// empty field 13 means nothing is taken, and a non-empty one means that every type but those of
// field 11 is taken. Only the presence of field 13 counts, not its values: {1} admits entries of
// types 8, 7 and 4.
TEST(Sections, ClientOnlyTypeLists) {
  struct Case {
    const char* name;
    std::vector<int> skipped, admitted, fallback;  // fields 11, 12, 13
    float threshold;
    std::vector<std::string> moved;
  };
  // For "threshold is inclusive", 0.5 lets through fav at 0.9 and contact at exactly 0.5, while
  // recent at -1.0 and fav negative at -0.5 stay. With the threshold -1 used elsewhere, recent
  // passes by the same equality.
  const Case cases[] = {
      {"field 12 admits its types", {}, {8}, {}, -1, {"fav", "fav negative"}},
      {"both empty: nothing", {7}, {}, {}, -1, {}},
      {"field 12 decides over 13", {}, {7}, {8}, -1, {"contact"}},
      {"13 set, 11 leaves out its types", {7}, {}, {1}, -1, {"fav", "recent", "fav negative"}},
      {"13 set, 11 empty: every type", {}, {}, {1}, -1, {"fav", "contact", "recent", "fav negative"}},
      {"threshold is inclusive", {}, {}, {1}, 0.5f, {"fav", "contact"}},
  };
  for (const Case& c : cases) {
    // The list is built anew for each case because filling a section moves entries out of it. Its
    // scores are not in descending order at the end, which shows that the section keeps list order
    // and does not sort.
    EntryList list = clients({{.label = "fav", .sourceType = 8, .score = 0.9f},
                              {.label = "contact", .sourceType = 7, .score = 0.5f},
                              {.label = "recent", .sourceType = 4, .score = -1.0f},
                              {.label = "fav negative", .sourceType = 8, .score = -0.5f}});
    AutocompleteSection section;
    section.set_client_only(true);
    for (int t : c.skipped) section.add_skipped_source_types(static_cast<kvz::autocomplete::AutocompleteSourceType>(t));
    for (int t : c.admitted) section.add_admitted_source_types(static_cast<kvz::autocomplete::AutocompleteSourceType>(t));
    for (int t : c.fallback) section.add_fallback_source_types(static_cast<kvz::autocomplete::AutocompleteSourceType>(t));
    EntryList moved;
    const std::size_t n = fillClientOnlySection(list, moved, section, c.threshold);
    EXPECT_EQ(labelsOf(moved), c.moved) << c.name;
    EXPECT_EQ(n, c.moved.size()) << c.name;
    // Entries that are not taken must stay in the list, and the list must have shrunk by the
    // number taken: called without a stage, the function leaves no gaps behind.
    EXPECT_EQ(list.size() + moved.size(), 4u) << c.name;
  }
  // A NaN score never reaches the threshold, and a NaN threshold is never reached.
  EntryList list = clients({{.label = "nan", .sourceType = 8, .score = kNaN}, {.label = "ok", .sourceType = 8, .score = 0}});
  AutocompleteSection section;
  section.add_admitted_source_types(kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_FAVORITE);
  EntryList moved;
  fillClientOnlySection(list, moved, section, -1);
  EXPECT_EQ(labelsOf(moved), std::vector<std::string>{"ok"});
  // The call above moved "ok", so the list now holds just the NaN entry. Any comparison with NaN
  // is false, so nothing is added and the count is 0.
  EXPECT_EQ(fillClientOnlySection(list, moved, section, kNaN), 0u);
}

// Runs the section stage on hand-made lists and returns each response
// section's labels.
std::vector<std::vector<std::string>> runSections(EntryList clientList, EntryList serverList,
                                                  const PlaceResponse& place, float threshold,
                                                  bool modelPresent,
                                                  std::vector<std::string>* log = nullptr) {
  KVZAutocompletePersonalizationResponse response;
  // The recorder has to exist before the stage runs for the stage's log lines to be among those it
  // returns below.
  ProcessLogRecorder recorder;
  buildResponseSections(
      clientList, serverList, threshold, place, sectionCount(place),
      clientOnlySectionIndex(place),
      interleaveSectionIndex(place), modelPresent, response);
  // Both lists have to end empty in every test that goes through this helper: whatever no section
  // claims must still reach the response through the merge, so no entry is dropped silently.
  EXPECT_TRUE(clientList.empty());
  EXPECT_TRUE(serverList.empty());
  if (log) *log = recorder.lines();
  std::vector<std::vector<std::string>> out;
  for (const auto& s : response.sections()) out.push_back(labels(s));
  return out;
}

// The label is built from the id, so id 3 shows up as "s3" in the expected lists. Entries given
// the same id also get the same label and need a new one if a test has to tell them apart.
EntryList servers(std::initializer_list<std::pair<uint64_t, float>> entries) {
  EntryList out;
  for (const auto& [id, score] : entries) {
    out.push_back(std::make_unique<ResultEntry>(serverEntry(id, score, "s" + std::to_string(id))));
  }
  return out;
}

// Adding a section also creates the results envelope and the autocomplete result around it. The
// returned reference stays valid when more sections are added, because a repeated message field
// keeps its elements at fixed addresses; the tests below rely on this.
AutocompleteSection& addSection(PlaceResponse& place) {
  return *place.mutable_results()->mutable_autocomplete()->add_sections();
}

// With threshold 0.3 the keys take s2 and s1, and the client-only section takes fav at 0.8. The
// entry "fav below" has the admitted type but only 0.1, and contact has the score but not the
// type. What is left merges by score: s3 at 0.6, contact at 0.5, s4 at 0.2, fav below at 0.1.
TEST(Sections, KeyedClientOnlyAndInterleavedSections) {
  PlaceResponse place;
  auto& keyed = addSection(place);
  *keyed.add_keys() = businessKey(2);
  *keyed.add_keys() = businessKey(1);
  auto& clientOnly = addSection(place);
  clientOnly.set_client_only(true);
  clientOnly.add_admitted_source_types(kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_FAVORITE);
  addSection(place).set_interleave(true);

  const auto out = runSections(
      clients({{.label = "fav", .sourceType = 8, .score = 0.8f},
               {.label = "contact", .sourceType = 7, .score = 0.5f},
               {.label = "fav below", .sourceType = 8, .score = 0.1f}}),
      servers({{1, 0.9f}, {2, 0.3f}, {3, 0.6f}, {4, 0.2f}}), place, 0.3f, true);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], (std::vector<std::string>{"s2", "s1"})) << "in key order";
  EXPECT_EQ(out[1], std::vector<std::string>{"fav"});
  EXPECT_EQ(out[2], (std::vector<std::string>{"s3", "contact", "s4", "fav below"}));
}

// This is a merge of two list heads and not a sort. The server list runs 0.9, 0.3, 0.6: after s9,
// its head 0.3 loses to c.8 and c.5, and then s3 and s6 follow in list order, so 0.6 ends up
// behind 0.3. An entry never overtakes another of its own list.
TEST(Sections, MergeByScoreTakesTheServerOnTies) {
  PlaceResponse place;
  addSection(place).set_interleave(true);
  EXPECT_EQ(runSections(clients({{.label = "c.8", .score = 0.8f}, {.label = "c.5", .score = 0.5f}}),
                        servers({{9, 0.9f}, {3, 0.3f}, {6, 0.6f}}), place, -1, true)[0],
            (std::vector<std::string>{"s9", "c.8", "c.5", "s3", "s6"}));
  // Equal scores of 0.5 on both sides: the server entry goes first, so the client entry must score
  // strictly higher to get ahead.
  EXPECT_EQ(runSections(clients({{.label = "c", .score = 0.5f}}), servers({{5, 0.5f}}), place, -1, true)[0],
            (std::vector<std::string>{"s5", "c"}));
}

// The last section has a key of its own as well. It first takes s1 by that key, and the rest is
// appended behind it: s2 at 0.4, then fav, whose 0.1 was below the client-only threshold of 0.5.
TEST(Sections, WithoutAnInterleaveFlagTheLastSectionTakesTheRest) {
  PlaceResponse place;
  auto& clientOnly = addSection(place);
  clientOnly.set_client_only(true);
  clientOnly.add_admitted_source_types(kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_FAVORITE);
  *addSection(place).add_keys() = businessKey(1);
  std::vector<std::string> log;
  const auto out = runSections(clients({{.label = "fav", .sourceType = 8, .score = 0.1f}}),
                               servers({{1, 0.5f}, {2, 0.4f}}), place, 0.5f, true, &log);
  EXPECT_EQ(out[0], std::vector<std::string>{});
  EXPECT_EQ(out[1], (std::vector<std::string>{"s1", "s2", "fav"}));
  EXPECT_TRUE(contains(log, "[XGBAutocompleteRanker] ⚠️ No interleave section specified - using last "
                            "section (index 1) for interleaving"));
}

// Where a flag is repeated, the first client-only section and the last interleave section win. A
// section whose flag loses is treated as a keyed one, and as none here has keys, it stays empty.
// The scores are fav 0.7, s1 0.6 and contact 0.4, which gives the order of the merged part.
TEST(Sections, FlagsDecideByIndexOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<bool, bool>> flags;  // (interleave, client-only) per section
    std::vector<std::vector<std::string>> expected;
  };
  const Case cases[] = {
      {"interleave before client-only: merge still runs last",
       {{true, false}, {false, true}},
       {{"s1", "contact"}, {"fav"}}},
      {"both flags on one section: client-only first, then the rest",
       {{true, true}},
       {{"fav", "s1", "contact"}}},
      {"two client-only sections: the second is filled by keys",
       {{false, true}, {false, true}, {true, false}},
       {{"fav"}, {}, {"s1", "contact"}}},
      {"two interleave sections: only the last takes the rest",
       {{true, false}, {true, false}},
       {{}, {"fav", "s1", "contact"}}},
  };
  for (const Case& c : cases) {
    PlaceResponse place;
    for (auto [interleave, clientOnly] : c.flags) {
      auto& s = addSection(place);
      s.set_interleave(interleave);
      s.set_client_only(clientOnly);
      // The type list is added to every section whatever its flags, so that the last case also
      // shows that a list without the client-only flag in force takes nothing.
      s.add_admitted_source_types(kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_FAVORITE);
    }
    EXPECT_EQ(runSections(clients({{.label = "fav", .sourceType = 8, .score = 0.7f},
                                   {.label = "contact", .sourceType = 7, .score = 0.4f}}),
                          servers({{1, 0.6f}}), place, 0.5f, true),
              c.expected)
        << c.name;
  }
}

// The fallback takes one client entry, the first prominent one in list order. Here "plain" stands
// earlier and scores higher but is passed over, and "prominent 2" is left for the merge, where it
// follows "plain" by score.
TEST(Sections, ProminentClientFillsAnEmptyKeyedSection) {
  PlaceResponse place;
  *addSection(place).add_keys() = businessKey(99);  // matches nothing
  *addSection(place).add_keys() = businessKey(1);   // matches: no fallback
  auto& clientOnly = addSection(place);             // client-only: no fallback
  // This section has no type lists, so it takes no entries and ends empty. It must stay so even
  // though "prominent 2" is still in the client list at that point.
  clientOnly.set_client_only(true);
  addSection(place).set_interleave(true);
  std::vector<std::string> log;
  const auto out = runSections(clients({{.label = "plain", .score = 0.9f},
                                        {.label = "prominent 1", .score = 0.8f, .prominent = true},
                                        {.label = "prominent 2", .score = 0.7f, .prominent = true}}),
                               servers({{1, 0.1f}}), place, -1, true, &log);
  EXPECT_EQ(out, (std::vector<std::vector<std::string>>{
                     {"prominent 1"}, {"s1"}, {}, {"plain", "prominent 2"}}));
  for (const char* line : {
           "[XGBAutocompleteRanker] ⚠️ No server entries found in section 0, checking for prominent client results",
           "[XGBAutocompleteRanker] 🌟 Found prominent client result, adding to section 0",
           "[XGBAutocompleteRanker] ✅ Added 1 prominent client entries to section 0"}) {
    EXPECT_TRUE(contains(log, line)) << line;
  }
  EXPECT_FALSE(contains(log, "[XGBAutocompleteRanker] 🌟 Found prominent client result, adding to section 1"));
}

// A matched entry leaves the list, so the second key with id 1 cannot find the first entry again
// and takes the next one with that id, past s2. If keys did not use up entries, "s1" would appear
// twice.
TEST(Sections, EqualKeysTakeDistinctEntriesAndUnmatchableKindsOnlyMerge) {
  PlaceResponse place;
  auto& keyed = addSection(place);
  *keyed.add_keys() = businessKey(1);
  *keyed.add_keys() = businessKey(1);
  AutocompleteEntry collection = entryOfKind(8);
  *keyed.add_keys() = collection;
  addSection(place).set_interleave(true);

  EntryList serverList = servers({{1, 0.5f}, {2, 0.4f}, {1, 0.3f}});
  // Both entries with id 1 start out labelled "s1". The new text makes them distinguishable, so
  // the test can see which one each key took.
  serverList[2]->mutable_server_result()->mutable_suggestion()->set_text("s1 again");
  // The id and identity given here are overwritten by the next statement with the very key of the
  // section. The entry still lands in the merged section, because kind 8 matches nothing, not even
  // its own copy.
  auto unmatched = std::make_unique<ResultEntry>(serverEntry(0, 0.2f, "collection"));
  *unmatched->mutable_server_result()->mutable_autocomplete_entry() = collection;
  serverList.push_back(std::move(unmatched));
  const auto out = runSections({}, std::move(serverList), place, -1, true);
  EXPECT_EQ(out[0], (std::vector<std::string>{"s1", "s1 again"}));
  EXPECT_EQ(out[1], (std::vector<std::string>{"s2", "collection"}));
}

// Comparing addresses is what proves that nothing was copied. This matters most for the arena
// round, since protobuf's ordinary release calls hand out a heap copy of an element that lives on
// an arena.
TEST(Sections, TakenEntriesLeaveTheRequestInOrderWithoutCopies) {
  for (bool onArena : {false, true}) {
    // The order of declaration matters: locals are destroyed in reverse, so `taken` goes first,
    // then the heap request if there is one, and the arena last, after everything that points into
    // it.
    google::protobuf::Arena arena;
    auto* request = google::protobuf::Arena::CreateMessage<KVZAutocompletePersonalizationRequest>(
        onArena ? &arena : nullptr);
    // Creating a message with a null arena puts it on the heap, where it needs an owner. An arena
    // message must not be deleted, so the pointer stays null in that round.
    std::unique_ptr<KVZAutocompletePersonalizationRequest> heapRequest(onArena ? nullptr : request);
    for (const char* label : {"a", "b", "c"}) *request->add_client_entries() = clientEntry({.label = label});
    // The addresses have to be read before the entries are taken, because afterwards the request's
    // field is empty.
    const std::vector<const ResultEntry*> before(request->client_entries().pointer_begin(),
                                                 request->client_entries().pointer_end());
    EntryList taken = takeEntries(*request->mutable_client_entries());
    EXPECT_EQ(request->client_entries_size(), 0) << onArena;
    EXPECT_EQ(labelsOf(taken), (std::vector<std::string>{"a", "b", "c"})) << onArena;
    for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i].get(), before[i]) << onArena;
  }
}

// The entries and the response may live on the heap or on arenas: an entry
// of the response's arena and a heap entry are handed over as they are (the
// response, or its arena, owns a heap entry), and an entry of another arena
// is copied onto the response's.
TEST(Sections, EntriesOfAnyOwnerArePlacedOnceAndOwnedByTheResponse) {
  enum Owner { kHeap, kArenaA, kArenaB };
  struct Case {
    const char* name;
    Owner entries, response;
    bool sameObjects;  // the response holds the very entries of the lists
  };
  const Case cases[] = {
      {"heap entries, heap response", kHeap, kHeap, true},
      {"heap entries, arena response", kHeap, kArenaA, true},
      {"arena entries, same arena", kArenaA, kArenaA, true},
      {"arena entries, heap response", kArenaA, kHeap, false},
      {"arena entries, another arena", kArenaA, kArenaB, false},
  };
  PlaceResponse place;
  *addSection(place).add_keys() = businessKey(2);
  addSection(place).set_interleave(true);
  for (const Case& c : cases) {
    // The arenas are declared first so that they outlive the lists and the response that hold
    // objects of theirs.
    google::protobuf::Arena a, b;
    // The null result for the heap is also what GetArena() returns for a heap message, so the same
    // helper serves for creating messages and for checking where an entry ended up.
    auto arenaOf = [&](Owner owner) { return owner == kHeap ? nullptr : owner == kArenaA ? &a : &b; };
    // Heap entries pass through unchanged. For an arena case every entry is copied onto that
    // arena, and the list then holds pointers to objects whose memory belongs to the arena.
    auto owned = [&](EntryList list) {
      if (c.entries == kHeap) return list;
      EntryList out;
      for (const auto& e : list) {
        ResultEntry* copy = google::protobuf::Arena::CreateMessage<ResultEntry>(arenaOf(c.entries));
        *copy = *e;
        out.emplace_back(copy);
      }
      return out;
    };
    EntryList clientList = owned(clients({{.label = "c", .score = 0.7f}}));
    EntryList serverList = owned(servers({{1, 0.9f}, {2, 0.3f}}));
    // The pointers are listed in the order of the expected response, not of the lists: s2 is taken
    // by the key, then s1 at 0.9 and c at 0.7 are merged. Index i here therefore lines up with
    // index i of `placed`.
    const std::vector<const ResultEntry*> before = {serverList[1].get(), serverList[0].get(), clientList[0].get()};

    auto* response = google::protobuf::Arena::CreateMessage<KVZAutocompletePersonalizationResponse>(arenaOf(c.response));
    std::unique_ptr<KVZAutocompletePersonalizationResponse> heapResponse(c.response == kHeap ? response : nullptr);
    buildResponseSections(clientList, serverList, -1, place,
                                                 sectionCount(place),
                                                 clientOnlySectionIndex(place),
                                                 interleaveSectionIndex(place), true, *response);
    EXPECT_TRUE(clientList.empty() && serverList.empty()) << c.name;
    // This has to be an ASSERT, because the lines after it index both sections and would read out
    // of range if one were absent.
    ASSERT_EQ(response->sections_size(), 2) << c.name;
    EXPECT_EQ(labels(response->sections(0)), std::vector<std::string>{"s2"}) << c.name;
    EXPECT_EQ(labels(response->sections(1)), (std::vector<std::string>{"s1", "c"})) << c.name;
    const std::vector<const ResultEntry*> placed = {&response->sections(0).entries(0),
                                                   &response->sections(1).entries(0),
                                                   &response->sections(1).entries(1)};
    for (std::size_t i = 0; i < placed.size(); ++i) {
      // An entry handed over as it is keeps its own arena, so in the heap-to-arena case the placed
      // entry reports null although the response is on arena A. A copied entry must report the
      // arena of the response, or null when the response is on the heap.
      EXPECT_EQ(placed[i]->GetArena(), arenaOf(c.sameObjects ? c.entries : c.response)) << c.name;
      EXPECT_EQ(placed[i] == before[i], c.sameObjects) << c.name;
    }
  }
}

// With a count of 0 the response still gets one section, holding the server entries and then the
// client entries. The scores play no part even though a model is present: s1 at 0.1 comes before c
// at 0.9.
TEST(Sections, SectionsCountOnlyWithTheEnvelopeAndTheAutocompleteResult) {
  PlaceResponse none;
  PlaceResponse emptyEnvelope;
  emptyEnvelope.mutable_results();
  for (const PlaceResponse* place : {&none, &emptyEnvelope}) {
    EXPECT_EQ(sectionCount(*place), 0);
    EXPECT_EQ(runSections(clients({{.label = "c", .score = 0.9f}}), servers({{1, 0.1f}}), *place, -1, true),
              (std::vector<std::vector<std::string>>{{"s1", "c"}}));
  }
  PlaceResponse noSections;
  noSections.mutable_results()->mutable_autocomplete();
  // An autocomplete result without sections takes the same path, and with both lists empty the
  // outcome is one empty section, not an empty response.
  EXPECT_EQ(runSections({}, {}, noSections, -1, true), (std::vector<std::vector<std::string>>{{}}));
}

// ---------------------------------------------------------------------------
// The section stage against the obvious walks of its lists.

// The section stage as plain list walks: every key searches the server list
// from its front, every keyless section the client list, and a moved entry is
// erased. The engine's stage must place every entry where these do.
namespace reference {

template <class Matches>
EntryPtr takeFirst(EntryList& list, Matches matches) {
  const auto it = std::find_if(list.begin(), list.end(), [&](const EntryPtr& e) { return matches(*e); });
  if (it == list.end()) return nullptr;
  // Ownership is moved out before the erase, since erasing destroys whatever the element still
  // owns. The erase shifts the later entries down, so those that remain keep their order. Null is
  // returned when nothing matches.
  EntryPtr entry = std::move(*it);
  list.erase(it);
  return entry;
}

// A key takes at most one entry, the earliest that matches, and a key without a match adds
// nothing. `moved` therefore follows the order of the keys and can be shorter than their number.
void fillServerSection(EntryList& serverList, EntryList& moved, const AutocompleteSection& section) {
  for (const AutocompleteEntry& key : section.keys()) {
    EntryPtr match = takeFirst(serverList, [&](const ResultEntry& e) {
      return serverEntryMatchesKey(e.server_result().autocomplete_entry(), key);
    });
    if (match) moved.push_back(std::move(match));
  }
}

void fillClientOnlySection(EntryList& clientList, EntryList& moved, const AutocompleteSection& section,
                           float threshold) {
  const auto has = [](const auto& types, int type) { return std::find(types.begin(), types.end(), type) != types.end(); };
  const auto& admitted = section.admitted_source_types();
  // Leaving here keeps the client list as it was. Without this exit, an empty field 12 would fall
  // through to the skip rule and take every type that field 11 does not name.
  if (admitted.empty() && section.fallback_source_types().empty()) return;
  // One pass splits the list in two, which keeps the relative order both of the entries taken and
  // of those left. A NaN score fails the comparison and so goes to `kept`.
  EntryList kept;
  for (EntryPtr& e : clientList) {
    const int type = e->client_result().suggestion().ranking_features().source_type();
    const bool typeTaken = admitted.empty() ? !has(section.skipped_source_types(), type) : has(admitted, type);
    (typeTaken && e->score() >= threshold ? moved : kept).push_back(std::move(e));
  }
  clientList = std::move(kept);
}

// Each response section's labels.
std::vector<std::vector<std::string>> sections(EntryList clientList, EntryList serverList, const PlaceResponse& place,
                                               float threshold, bool modelPresent) {
  const int32_t count = sectionCount(place);
  EntryList rest;
  // Without sections there is nothing to match and no score is looked at: server entries first,
  // then client entries, as one section.
  if (count == 0) {
    for (EntryList* list : {&serverList, &clientList})
      for (EntryPtr& e : *list) rest.push_back(std::move(e));
    return {labelsOf(rest)};
  }
  // Both indices, like the count, the key match and the merge, come from the same functions the
  // stage is used with. Comparing against this reference therefore tests where entries are placed,
  // while the hand-written cases above pin down those functions.
  const int32_t clientOnly = clientOnlySectionIndex(place);
  const int32_t interleave = interleaveSectionIndex(place);
  std::vector<std::vector<std::string>> out(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const AutocompleteSection& section = place.results().autocomplete().sections(i);
    EntryList moved;
    // The client-only test comes first, so a section carrying both flags is filled by type here
    // and gets the rest appended later. A section that is only the interleave one skips keys and
    // the prominent fallback alike.
    if (i == clientOnly) {
      // The qualifier pins the call to the plain walk in this namespace, as the stage's own
      // function has the same name.
      reference::fillClientOnlySection(clientList, moved, section, threshold);
    } else if (i != interleave) {
      reference::fillServerSection(serverList, moved, section);
      if (moved.empty()) {
        EntryPtr prominent = takeFirst(clientList, [](const ResultEntry& e) {
          return e.client_result().suggestion().ranking_features().is_prominent();
        });
        if (prominent) moved.push_back(std::move(prominent));
      }
    }
    // The labels are copied now because `moved`, and the entries in it, are destroyed at the end
    // of this iteration.
    out[static_cast<std::size_t>(i)] = labelsOf(moved);
  }
  // The merge has to wait until every section has had its turn, even when the interleave section
  // comes early, as later sections may still take entries. Without a model the scores are ignored
  // and the server entries simply precede the client entries.
  if (modelPresent) {
    mergeByScore(serverList, clientList, rest);
  } else {
    for (EntryList* list : {&serverList, &clientList})
      for (EntryPtr& e : *list) rest.push_back(std::move(e));
  }
  // An interleave index of -1 stands for no such section, and the last one is used. The rest is
  // appended, so entries the target took by key, type or prominence stay in front.
  auto& target = out[static_cast<std::size_t>(interleave == -1 ? count - 1 : interleave)];
  for (const std::string& label : labelsOf(rest)) target.push_back(label);
  return out;
}

}  // namespace reference

// Random lists and sections whose identities collide often: few ids and
// texts, every entry kind (7 to 9 included), fields absent or at their
// defaults, repeated keys, and every flag and type list. Small lists are
// matched by walks; long lists with many keys make the stage index the
// server entries part of the way through.
class RandomSections {
 public:
  struct Sizes {
    int entries;   // at most, per list
    int keys;      // at most, per section
    int sections;  // at most
  };
  static constexpr Sizes kSmall = {6, 4, 4};
  static constexpr Sizes kLong = {40, 60, 6};

  // A fixed seed makes a failing round repeatable from its number. Adding, removing or reordering
  // a draw anywhere in this class changes all the input that follows it.
  RandomSections(unsigned seed, Sizes sizes) : rng_(seed), sizes_(sizes) {}

  // The bounds are inclusive, so below(3) gives 0, 1 or 2. The argument must be at least 1, which
  // is why callers that may want zero items pass the maximum plus one.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return below(100) < percent; }

  // Payloads are set without regard to the kind, so a query may carry a business id and a category
  // an address. The match must look only at the payload of the entry's own kind to agree across
  // such mixtures. Some entries have a field set to an empty text or 0 where others lack it, and
  // these must compare alike.
  AutocompleteEntry entry() {
    static const char* const kTexts[] = {"", "a", "b"};
    AutocompleteEntry e;
    if (chance(90)) e.set_entry_type(static_cast<kvz::autocomplete::AutocompleteEntryType>(below(10)));
    if (chance(70)) e.mutable_text()->set_text(kTexts[below(3)]);
    if (chance(50)) e.mutable_secondary_text()->set_text(kTexts[below(2)]);
    if (chance(70)) e.mutable_business()->set_id(static_cast<uint64_t>(below(3)));
    if (chance(50)) e.mutable_address()->set_id(static_cast<uint64_t>(below(2)));
    if (chance(50)) e.mutable_category()->mutable_name()->set_text(kTexts[below(2)]);
    if (chance(50)) e.mutable_brand_profile()->set_id(kTexts[below(2)]);
    if (chance(50)) e.mutable_offline_area()->set_id(static_cast<uint64_t>(below(2)));
    if (chance(50)) {
      e.mutable_client_resolved()->set_resolved_item_type(static_cast<kvz::geo_types::ResolvedItemType>(below(2)));
    }
    return e;
  }

  std::optional<float> score() {
    static const std::optional<float> kScores[] = {std::nullopt, -1.0f, 0.2f, 0.5f, 0.8f, kNaN};
    // The bound has to equal the number of scores in the table above. The values include 0.5,
    // which meets one of the thresholds the tests use exactly, and NaN, which meets none.
    return kScores[below(6)];
  }

  EntryList clientList() {
    EntryList out;
    // The count is drawn once, before the loop, and ranges from 0 to the maximum, so empty lists
    // occur too. Labels are numbered by position and hence unique within a list, which lets a
    // comparison of labels identify single entries even when their identities are equal.
    for (int i = below(sizes_.entries + 1); i > 0; --i) {
      out.push_back(std::make_unique<ResultEntry>(clientEntry({.label = "c" + std::to_string(out.size()),
                                                               .sourceType = below(4),
                                                               .score = score(),
                                                               .prominent = chance(30)})));
    }
    return out;
  }

  EntryList serverList() {
    EntryList out;
    for (int i = below(sizes_.entries + 1); i > 0; --i) {
      // The id 0 is only a placeholder, since the whole autocomplete entry is replaced on the next
      // line. The label survives because it is kept in the suggestion.
      auto e = std::make_unique<ResultEntry>(serverEntry(0, score(), "s" + std::to_string(out.size())));
      *e->mutable_server_result()->mutable_autocomplete_entry() = entry();
      out.push_back(std::move(e));
    }
    return out;
  }

  AutocompleteSection section() {
    AutocompleteSection s;
    s.set_interleave(chance(25));
    s.set_client_only(chance(30));
    for (int i = below(sizes_.keys + 1); i > 0; --i) *s.add_keys() = entry();
    // Types are drawn from the same four values as those of the client entries, so admitted and
    // skipped types often hit. The fallback list has at most one type, as only its being empty or
    // not matters to the rule.
    auto type = [&] { return static_cast<kvz::autocomplete::AutocompleteSourceType>(below(4)); };
    for (int i = below(3); i > 0; --i) s.add_admitted_source_types(type());
    for (int i = below(3); i > 0; --i) s.add_skipped_source_types(type());
    for (int i = below(2); i > 0; --i) s.add_fallback_source_types(type());
    return s;
  }

  PlaceResponse place() {
    PlaceResponse p;
    // One place in ten has no results at all, and the others may still draw zero sections, so both
    // ways of having a count of 0 come up.
    if (chance(90)) {
      auto& result = *p.mutable_results()->mutable_autocomplete();
      for (int i = below(sizes_.sections + 1); i > 0; --i) *result.add_sections() = section();
    }
    return p;
  }

 private:
  std::mt19937 rng_;
  Sizes sizes_;
};

// Both sides of a comparison use up the lists they are given, so each needs its own deep copy of
// the same entries.
EntryList copyOf(const EntryList& list) {
  EntryList out;
  for (const EntryPtr& e : list) out.push_back(std::make_unique<ResultEntry>(*e));
  return out;
}

// No stage is passed, so the function has to leave a list without gaps, and the remaining entries
// can be compared right after each call. Comparing them as well as the moved ones catches an entry
// that was taken from the wrong place among equals.
TEST(Sections, ServerSectionsTakeWhatAScanOfTheListTakes) {
  for (const auto sizes : {RandomSections::kSmall, RandomSections::kLong}) {
    RandomSections random(16, sizes);
    for (int round = 0; round < 3000; ++round) {
      const EntryList serverList = random.serverList();
      const AutocompleteSection section = random.section();
      EntryList fast = copyOf(serverList), slow = copyOf(serverList);
      EntryList fastMoved, slowMoved;
      const std::size_t added = fillServerSection(fast, fastMoved, section);
      reference::fillServerSection(slow, slowMoved, section);
      ASSERT_EQ(labelsOf(fastMoved), labelsOf(slowMoved)) << "round " << round;
      ASSERT_EQ(labelsOf(fast), labelsOf(slow)) << "round " << round;
      ASSERT_EQ(added, slowMoved.size()) << "round " << round;
    }
  }
}

// The section stage's way: one SectionStage for a run of sections, the
// lists left with gaps until closeGaps(); long runs of keys pass the walk's
// budget, so the later keys are found through the index.
TEST(Sections, OperationsSharingAStageTakeWhatScansOfTheListsTake) {
  for (const auto sizes : {RandomSections::kSmall, RandomSections::kLong}) {
    RandomSections random(19, sizes);
    for (int round = 0; round < 1000; ++round) {
      const EntryList clientList = random.clientList();
      const EntryList serverList = random.serverList();
      EntryList fastClients = copyOf(clientList), slowClients = copyOf(clientList);
      EntryList fastServers = copyOf(serverList), slowServers = copyOf(serverList);
      std::vector<EntryList> placed;  // the moved entries outlive the stage, as in a response
      SectionStage stage(fastClients, fastServers);
      // Between 1 and twice the maximum number of sections run on one stage, so later ones meet
      // lists already full of gaps.
      for (int s = random.below(sizes.sections * 2) + 1; s > 0; --s) {
        const AutocompleteSection section = random.section();
        // The reference is used only within this iteration: the next emplace_back may reallocate
        // the vector and invalidate it.
        EntryList& fastMoved = placed.emplace_back();
        EntryList slowMoved;
        std::size_t added = 0;
        if (random.chance(20)) {
          added = fillClientOnlySection(fastClients, fastMoved, section, 0.5f, &stage);
          reference::fillClientOnlySection(slowClients, slowMoved, section, 0.5f);
        } else {
          added = fillServerSection(fastServers, fastMoved, section, &stage);
          reference::fillServerSection(slowServers, slowMoved, section);
          // The prominent entry is tried only when the keys yielded nothing, as the stage itself
          // does. `added` is then overwritten with that call's count, so the check below covers
          // both paths with one comparison.
          if (added == 0) {
            added = moveProminentClient(fastClients, fastMoved, &stage);
            EntryPtr prominent = reference::takeFirst(slowClients, [](const ResultEntry& e) {
              return e.client_result().suggestion().ranking_features().is_prominent();
            });
            if (prominent) slowMoved.push_back(std::move(prominent));
          }
        }
        ASSERT_EQ(labelsOf(fastMoved), labelsOf(slowMoved)) << "round " << round;
        ASSERT_EQ(added, slowMoved.size()) << "round " << round;
      }
      // The gaps must be closed before the leftovers are compared, because labelsOf dereferences
      // every element and the reference lists have had their entries erased.
      stage.closeGaps();
      ASSERT_EQ(labelsOf(fastClients), labelsOf(slowClients)) << "round " << round;
      ASSERT_EQ(labelsOf(fastServers), labelsOf(slowServers)) << "round " << round;
    }
  }
}

TEST(Sections, ClientOnlySectionsTakeWhatAScanOfTheListTakes) {
  RandomSections random(17, RandomSections::kSmall);
  for (int round = 0; round < 3000; ++round) {
    const EntryList clientList = random.clientList();
    const AutocompleteSection section = random.section();
    // A threshold of -1 is met exactly by the lowest score drawn, and 0.5 by the middle one, so
    // the inclusive bound is exercised in both settings.
    const float threshold = random.chance(50) ? -1.0f : 0.5f;
    EntryList fast = copyOf(clientList), slow = copyOf(clientList);
    EntryList fastMoved, slowMoved;
    const std::size_t added = fillClientOnlySection(fast, fastMoved, section, threshold);
    reference::fillClientOnlySection(slow, slowMoved, section, threshold);
    ASSERT_EQ(labelsOf(fastMoved), labelsOf(slowMoved)) << "round " << round;
    ASSERT_EQ(labelsOf(fast), labelsOf(slow)) << "round " << round;
    ASSERT_EQ(added, slowMoved.size()) << "round " << round;
  }
}

// This compares the whole stage, with its choice of sections, fallback, merge and the two ways
// without a merge, while the tests before it isolate the single operations.
TEST(Sections, EveryEntryLandsWhereTheListWalksPutIt) {
  for (const auto sizes : {RandomSections::kSmall, RandomSections::kLong}) {
    RandomSections random(18, sizes);
    for (int round = 0; round < 3000; ++round) {
      const EntryList clientList = random.clientList();
      const EntryList serverList = random.serverList();
      const PlaceResponse place = random.place();
      const float threshold = random.chance(50) ? -1.0f : 0.5f;
      const bool modelPresent = random.chance(50);
      ASSERT_EQ(runSections(copyOf(clientList), copyOf(serverList), place, threshold, modelPresent),
                reference::sections(copyOf(clientList), copyOf(serverList), place, threshold, modelPresent))
          << "round " << round;
    }
  }
}

// The work of the section stage on a request of the shape.
SectionWork sectionStageWork(example::SectionShape shape, int n) {
  // The sink swallows the stage's log lines for as long as it lives, as the large shapes could
  // otherwise write a great many of them.
  const platform::ScopedProcessLogSink quiet([](std::string_view) {});
  KVZAutocompletePersonalizationRequest request = example::sectionShapeRequest(shape, n);
  EntryList clientList = takeEntries(*request.mutable_client_entries());
  EntryList serverList = takeEntries(*request.mutable_server_entries());
  // The reference points into the request, which is still alive; taking the entries emptied only
  // its two entry lists.
  const auto& place = request.place_response();
  KVZAutocompletePersonalizationResponse response;
  SectionWork work;
  buildResponseSections(clientList, serverList, -1, place, sectionCount(place), clientOnlySectionIndex(place),
                        interleaveSectionIndex(place), true, response, work);
  // All n entries have to miss the earlier sections, otherwise the work counted would not be that
  // of the unsuccessful searches the shapes are built for. Indexing the last section works because
  // the stage builds at least one even for a count of 0.
  EXPECT_EQ(response.sections(response.sections_size() - 1).entries_size(), n) << "all merged into the last";
  return work;
}

// Each shape once cost the product of its two counts: a walk of the server
// list for every key, a scan of the client list for every keyless section,
// a look-up in the section's list of types for every client entry. 32 times
// the counts then took about 1,024 times the work; near-linear it takes 32
// times, up to 48 with a logarithm, so the bound of 2 × 32 stops the product.
TEST(Sections, LargeShapesGrowNearLinearly) {
  using example::SectionShape;
  // The sizes are 1,000 and 32,000. The factor of 48 comes from the logarithm growing from about
  // 10 to about 15 between them, that is 1.5 times 32. Steps are counted instead of time, so the
  // result does not depend on the machine.
  constexpr int kSmall = 1000;
  constexpr std::size_t kGrowth = 32;
  for (SectionShape shape :
       {SectionShape::kUnmatchedKeys, SectionShape::kKeylessSections, SectionShape::kAdmittedTypes}) {
    const std::size_t small = sectionStageWork(shape, kSmall).total();
    const std::size_t large = sectionStageWork(shape, kSmall * static_cast<int>(kGrowth)).total();
    // The lower bound keeps the next check meaningful: if the counter stayed at 0, both sides of
    // the growth comparison would be 0 and it would pass without having measured anything.
    ASSERT_GE(small, std::size_t{kSmall}) << "shape " << static_cast<int>(shape) << ": every entry is read";
    EXPECT_LE(large, 2 * kGrowth * small) << "shape " << static_cast<int>(shape) << ": " << small << " steps at "
                                          << kSmall << ", " << large << " steps at " << kSmall * kGrowth;
  }
}

}  // namespace
}  // namespace ranker
