#include "ranker/xgb_autocomplete_ranker.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <google/protobuf/io/coded_stream.h>

#include "platform/process_log/process_log.h"
#include "ranker/client_ranking_frelkav.h"
#include "ranker/client_server_sample.h"

namespace ranker {

using kvz::autocomplete::AutocompleteEntry;
using kvz::autocomplete::AutocompleteRankingFeatures;
using kvz::autocomplete::KVZAutocompletePersonalizationRequest;
using kvz::autocomplete::KVZAutocompletePersonalizationResponse;
using kvz::autocomplete::KVZAutocompletePersonalizedSection;
using kvz::autocomplete::KVZAutocompleteResponseStatus;
using kvz::place_request::AutocompleteSection;
using kvz::place_request::PlaceResponse;
using platform::processLog;
using platform::processLogf;

namespace {

constexpr KVZAutocompleteResponseStatus kSuccess = kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_SUCCESS;
constexpr KVZAutocompleteResponseStatus kMissingModel =
    kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_MISSING_MODEL_ERROR;
constexpr KVZAutocompleteResponseStatus kProcessingError =
    kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_PROCESSING_ERROR;
constexpr KVZAutocompleteResponseStatus kDisabled =
    kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_RANKER_MODULE_DISABLED;

// The exception answer's bytes (status 4 alone), for the one path that must
// not depend on building a message.
constexpr std::uint8_t kProcessingErrorAnswer[] = {0x20, 0x04};

const platform::object::Number& featureCount() {
  static const platform::object::Number count(XGBAutocompleteRanker::kFeatureCount);
  return count;
}

using ScorePtr = std::shared_ptr<const platform::object::Number>;
using ErrorSlot = std::optional<platform::ml::Error>;

// The feature samples of one block of entries, made with the engine's
// feature count: client samples, then server samples.
class SampleBlock {
 public:
  SampleBlock(std::size_t clients, std::size_t servers)
      : clients_(std::make_unique<std::optional<ClientSample>[]>(clients)),
        servers_(std::make_unique<std::optional<ServerSample>[]>(servers)) {
    pointers_.reserve(clients + servers);
    for (std::size_t i = 0; i < clients; ++i) pointers_.push_back(&clients_[i].emplace(featureCount(), false));
    for (std::size_t i = 0; i < servers; ++i) pointers_.push_back(&servers_[i].emplace(featureCount(), true));
  }
  ClientSample& client(std::size_t i) { return *clients_[i]; }
  ServerSample& server(std::size_t i) { return *servers_[i]; }
  std::span<ClientServerSample* const> pointers() const { return pointers_; }

 private:
  std::unique_ptr<std::optional<ClientSample>[]> clients_;
  std::unique_ptr<std::optional<ServerSample>[]> servers_;
  std::vector<ClientServerSample*> pointers_;
};

// What the log and the entries need of the scores of one call's entries
// (client entries, then server entries, by index): each score's value, and
// the entries that got none, with the error when one came. Filled once per
// entry in index order, read in index order.
class EntryScores {
 public:
  explicit EntryScores(std::size_t entries) { values_.reserve(entries); }

  void add(const ScorePtr& score, const ErrorSlot& error) {
    if (score && !error) {
      values_.push_back(score->value());
      return;
    }
    failures_.emplace_back(values_.size(), error);
    values_.push_back(platform::object::NumberValue(0.0));  // unread
  }
  // Null when entry `index` got a score; else its error slot, empty when
  // no error came. REQUIRES: asked in ascending index order.
  const ErrorSlot* failure(std::size_t index) {
    if (next_failure_ == failures_.size() || failures_[next_failure_].first != index) return nullptr;
    return &failures_[next_failure_++].second;
  }
  const platform::object::NumberValue& value(std::size_t index) const { return values_[index]; }

 private:
  std::vector<platform::object::NumberValue> values_;
  std::vector<std::pair<std::size_t, ErrorSlot>> failures_;  // ascending index
  std::size_t next_failure_ = 0;
};

const AutocompleteRankingFeatures& clientFeatures(const ResultEntry& entry) {
  return entry.client_result().suggestion().ranking_features();
}

const google::protobuf::RepeatedPtrField<AutocompleteSection>& sectionsOf(
    const PlaceResponse& placeResponse) {
  return placeResponse.results().autocomplete().sections();
}

// Hands the entries to the section, in order, and leaves their slots empty.
// The section adds an entry of its own arena as it is and takes ownership of
// a heap entry; it copies an entry of another arena, which that arena frees.
void place(std::span<EntryPtr> moved, KVZAutocompletePersonalizedSection& section) {
  auto& entries = *section.mutable_entries();
  entries.Reserve(entries.size() + static_cast<int>(moved.size()));
  for (auto& entry : moved) entries.AddAllocated(entry.release());
}

void place(EntryList& moved, KVZAutocompletePersonalizedSection& section) {
  place(std::span(moved), section);
  moved.clear();
}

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
    if (index_) return index_->take(key);
    for (std::size_t i = 0; i < serverEntries_.size(); ++i) {
      const EntryPtr& slot = serverEntries_[i];
      if (slot && XGBAutocompleteRanker::serverEntryMatchesKey(slot->server_result().autocomplete_entry(), key)) {
        walked_ += i + 1;
        return i;
      }
    }
    walked_ += serverEntries_.size();
    return std::nullopt;
  }

 private:
  const EntryList& serverEntries_;
  std::size_t walkBudget_;
  std::size_t walked_ = 0;
  std::optional<ServerEntryIndex> index_;
};

// Moves, for each key in order, the entry the finder finds; its slot in the
// list is left empty.
std::size_t takeKeyedServers(ServerEntryFinder& finder, EntryList& serverEntries,
                             const AutocompleteSection& section, EntryList& moved) {
  const std::size_t before = moved.size();
  for (const AutocompleteEntry& key : section.keys()) {
    if (const std::optional<std::size_t> position = finder.find(key)) {
      moved.push_back(std::move(serverEntries[*position]));
    }
  }
  return moved.size() - before;
}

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

// Moves the client entries that the section's type lists admit and that
// reach the threshold, leaving their slots empty; empty slots are skipped.
std::size_t takeAdmittedClients(EntryList& clientEntries, const AutocompleteSection& section, float scoreThreshold,
                                EntryList& moved) {
  const bool byAdmitted = !section.admitted_source_types().empty();                  // field 12
  const bool bySkipped = !byAdmitted && !section.fallback_source_types().empty();  // field 13
  if (!byAdmitted && !bySkipped) return 0;
  const SourceTypeSet listed(byAdmitted ? section.admitted_source_types() : section.skipped_source_types());

  const std::size_t before = moved.size();
  for (EntryPtr& slot : clientEntries) {
    if (!slot) continue;
    const bool isListed = listed.contains(clientFeatures(*slot).source_type());
    const bool typeTaken = byAdmitted ? isListed : !isListed;
    // A NaN score never reaches the threshold.
    if (typeTaken && slot->score() >= scoreThreshold) moved.push_back(std::move(slot));
  }
  return moved.size() - before;
}

void eraseEmptySlots(EntryList& list) {
  std::erase_if(list, [](const EntryPtr& slot) { return !slot; });
}

// The two working lists while the sections take entries from them. A taken
// entry leaves an empty slot, so positions never shift and the server finder
// stays valid; compact() closes the gaps, keeping the order.
class SectionLists {
 public:
  SectionLists(EntryList& clientEntries, EntryList& serverEntries)
      : clientEntries_(clientEntries), serverEntries_(serverEntries), serverFinder_(serverEntries) {}

  std::size_t takeForKeys(const AutocompleteSection& section, EntryList& moved) {
    return takeKeyedServers(serverFinder_, serverEntries_, section, moved);
  }

  std::size_t takeClientOnly(const AutocompleteSection& section, float scoreThreshold, EntryList& moved) {
    return takeAdmittedClients(clientEntries_, section, scoreThreshold, moved);
  }

  // The first remaining client entry that is prominent, or none. Every slot
  // before the cursor is empty or holds an entry that is not prominent, so
  // the cursor only moves forward.
  EntryPtr takeProminent() {
    for (; prominentCursor_ < clientEntries_.size(); ++prominentCursor_) {
      EntryPtr& slot = clientEntries_[prominentCursor_];
      if (slot && clientFeatures(*slot).is_prominent()) return std::move(slot);
    }
    return nullptr;
  }

  void compact() {
    eraseEmptySlots(clientEntries_);
    eraseEmptySlots(serverEntries_);
  }

 private:
  EntryList& clientEntries_;
  EntryList& serverEntries_;
  ServerEntryFinder serverFinder_;
  std::size_t prominentCursor_ = 0;
};

void appendAll(EntryList& from, EntryList& to) {
  for (auto& entry : from) to.push_back(std::move(entry));
  from.clear();
}

// The metadata conversions. Each is asked of whatever object the dictionary
// holds; an object of another kind raises the object runtime's exception.
[[noreturn]] void unsupported(std::string_view key, const char* conversion) {
  throw platform::object::Exception(
      "UnsupportedConversion",
      std::string("the value of ") + std::string(key) + " does not support " + conversion);
}

std::string utf8Text(const platform::object::ObjectPtr& object, std::string_view key) {
  if (const auto* text = platform::object::as<platform::object::String>(object)) {
    const std::string& value = text->value();
    return value.substr(0, value.find('\0'));  // a C string ends at its first zero byte
  }
  unsupported(key, "a UTF-8 text");
}

std::string numberText(const platform::object::ObjectPtr& object, std::string_view key) {
  if (const auto* number = platform::object::as<platform::object::Number>(object)) {
    return number->description();
  }
  unsupported(key, "a number's text");
}

int32_t intValue(const platform::object::ObjectPtr& object, std::string_view key) {
  if (const auto* number = platform::object::as<platform::object::Number>(object)) {
    return number->intValue();
  }
  unsupported(key, "a 32-bit integer value");
}

// Scores the client entries, then the server entries, `blockSize` entries
// (at least 1) to a model request: the rows of a request walk the trees
// together, which is cheaper than a request per list, and a block's samples
// and providers are freed before the next block is made, so the scoring's
// memory does not grow with the request. Only what the log and the entries
// need of each score is kept.
void scoreInBlocks(const ClientRankingFrelkav& wrapper, const KVZAutocompletePersonalizationRequest& request,
                   const EntryList& clientEntries, const EntryList& serverEntries, std::size_t blockSize,
                   EntryScores& scores) {
  blockSize = std::max<std::size_t>(blockSize, 1);
  const std::size_t clientCount = clientEntries.size();
  const std::size_t entryCount = clientCount + serverEntries.size();
  // Entry j is client entry j below clientCount, else server entry j - clientCount.
  for (std::size_t first = 0, end; first < entryCount; first = end) {
    end = first + std::min(blockSize, entryCount - first);
    const std::size_t clientEnd = std::clamp(clientCount, first, end);
    SampleBlock block(clientEnd - first, end - clientEnd);
    for (std::size_t j = first; j < clientEnd; ++j)
      block.client(j - first).populateFeatures(clientEntries[j]->client_result(), request);
    for (std::size_t j = clientEnd; j < end; ++j) {
      const std::size_t server = j - clientCount;
      block.server(j - clientEnd)
          .populateFeatures(serverEntries[server]->server_result(), request, static_cast<int32_t>(server) + 1);
    }
    wrapper.classifyEachFromMLModel(block.pointers(), [&](std::size_t, const ScorePtr& score, const ErrorSlot& error) {
      scores.add(score, error);
    });
  }
}

}  // namespace

// Calls the host's handler at most once. It is marked called before the call,
// so a handler that throws is not called a second time by the exception
// answer.
class XGBAutocompleteRanker::Completion {
 public:
  explicit Completion(CompletionHandler handler) : handler_(std::move(handler)) {}

  void answer(Bytes bytes) {
    if (called_) return;
    called_ = true;
    if (handler_) handler_(std::move(bytes), nullptr);
  }
  void answerWithStatus(KVZAutocompleteResponseStatus status) {
    KVZAutocompletePersonalizationResponse response;
    response.set_status(status);
    answer(serializeResponse(response));
  }
  // The exception answer when building it the usual way failed too.
  void answerProcessingErrorNoThrow() noexcept {
    try {
      answer(Bytes(std::begin(kProcessingErrorAnswer), std::end(kProcessingErrorAnswer)));
    } catch (...) {
    }
  }

 private:
  CompletionHandler handler_;
  bool called_ = false;
};

void XGBAutocompleteRanker::rankWithRequestData(
    std::span<const std::uint8_t> requestData, const platform::ml::ModelPtr& model,
    const platform::object::Dictionary& modelMetadata, double viewportFreshnessThreshold,
    double scoreDemotionFactor, double distanceThresholdForSuppression,
    double ageThresholdForDistanceSuppression, bool enableAutocompleteRankerModule,
    double serverScoreAdjustment, double lengthThreshold,
    CompletionHandler completionHandler) const {
  processLog("[XGBAutocompleteRanker] 🚀 Starting ranking process with parameters:");
  processLogf("[XGBAutocompleteRanker]    📊 Viewport freshness threshold: %.1f",
              viewportFreshnessThreshold);
  processLogf("[XGBAutocompleteRanker]    📉 Score demotion factor: %.1f", scoreDemotionFactor);
  processLogf("[XGBAutocompleteRanker]    📏 Distance threshold for suppression: %.1f",
              distanceThresholdForSuppression);
  processLogf("[XGBAutocompleteRanker]    ⏰ Age threshold for distance suppression: %.1f",
              ageThresholdForDistanceSuppression);
  processLogf("[XGBAutocompleteRanker]    🎛️ Ranker module enabled: %s",
              enableAutocompleteRankerModule ? "YES" : "NO");
  processLogf("[XGBAutocompleteRanker]    📏 Server score adjustment: %.2f", serverScoreAdjustment);
  processLogf("[XGBAutocompleteRanker]    📏 Length threshold: %.2f", lengthThreshold);

  Completion completion(std::move(completionHandler));
  // The arena of the request, the partly built response and the working
  // entries lives in rankParsedRequest, so unwinding frees them before the
  // exception answer.
  try {
    try {
      rankParsedRequest(requestData, model, modelMetadata, viewportFreshnessThreshold,
                        scoreDemotionFactor, distanceThresholdForSuppression,
                        ageThresholdForDistanceSuppression, enableAutocompleteRankerModule,
                        serverScoreAdjustment, lengthThreshold, completion);
    } catch (const std::exception& e) {
      processLogf("[XGBAutocompleteRanker] ❌ Exception during ranking: %s", e.what());
      completion.answerWithStatus(kProcessingError);
    } catch (...) {
      processLog("[XGBAutocompleteRanker] ❌ Unknown exception during ranking");
      completion.answerWithStatus(kProcessingError);
    }
  } catch (const platform::object::Exception& e) {
    try {
      processLogf("[XGBAutocompleteRanker] ❌ Object runtime exception while answering: %s",
                  e.description().c_str());
    } catch (...) {
    }
    completion.answerProcessingErrorNoThrow();
  } catch (...) {
    try {
      processLog("[XGBAutocompleteRanker] ❌ Exception while answering");
    } catch (...) {
    }
    completion.answerProcessingErrorNoThrow();
  }
}

// The first block fits a typical request and its response, so that parsing
// one takes a single allocation.
google::protobuf::ArenaOptions XGBAutocompleteRanker::callArenaOptions() {
  google::protobuf::ArenaOptions options;
  options.start_block_size = 32 * 1024;
  options.max_block_size = 256 * 1024;
  return options;
}

namespace {

// Parses `message` from at most INT_MAX bytes within `recursionLimit` levels,
// partially; true when the bytes are one whole valid message.
bool parsePartialWithin(std::span<const std::uint8_t> bytes, int recursionLimit,
                        google::protobuf::MessageLite& message) {
  google::protobuf::io::CodedInputStream input(bytes.data(), static_cast<int>(bytes.size()));
  input.SetRecursionLimit(recursionLimit);
  return message.ParsePartialFromCodedStream(&input) && input.ConsumedEntireMessage();
}

// Whether the answer that holds the entry can nest it: its serialized form,
// which the answer repeats, parses within kEntryRecursionLimit.
bool entryFitsAnswer(const ResultEntry& entry) {
  std::string bytes;
  // Past 2 GiB the entry cannot be serialized, nor the answer holding it.
  if (!entry.SerializePartialToString(&bytes)) return true;
  google::protobuf::Arena arena;
  return parsePartialWithin({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                            XGBAutocompleteRanker::kEntryRecursionLimit,
                            *google::protobuf::Arena::CreateMessage<ResultEntry>(&arena));
}

}  // namespace

XGBAutocompleteRanker::RequestParse XGBAutocompleteRanker::parseRequest(
    std::span<const std::uint8_t> requestData, KVZAutocompletePersonalizationRequest& request) {
  if (requestData.size() > static_cast<std::size_t>(INT_MAX)) return RequestParse::kInvalid;
  if (parsePartialWithin(requestData, kRequestRecursionLimit, request)) return RequestParse::kParsed;
  // Not whole within one level less than the default limit: parse as the
  // host's parser would. What fails now is no valid message.
  if (!request.ParsePartialFromArray(requestData.data(), static_cast<int>(requestData.size()))) {
    return RequestParse::kInvalid;
  }
  // Valid, and nested exactly to the limit somewhere. Of the request only the
  // entries pass into the answer, each one level deeper than here.
  for (const auto* entries : {&request.server_entries(), &request.client_entries()}) {
    for (const ResultEntry& entry : *entries) {
      if (!entryFitsAnswer(entry)) return RequestParse::kNestsTooDeeply;
    }
  }
  return RequestParse::kParsed;
}

EntryList XGBAutocompleteRanker::takeEntries(google::protobuf::RepeatedPtrField<ResultEntry>& entries) {
  EntryList taken;
  taken.reserve(static_cast<std::size_t>(entries.size()));
  for (ResultEntry& entry : entries) taken.emplace_back(&entry);
  entries.UnsafeArenaExtractSubrange(0, entries.size(), nullptr);
  return taken;
}

std::shared_ptr<ClientRankingFrelkav> XGBAutocompleteRanker::makeModelWrapper(
    const platform::ml::ModelPtr& model) const {
  return std::make_shared<ClientRankingFrelkav>(model);
}

void XGBAutocompleteRanker::rankParsedRequest(
    std::span<const std::uint8_t> requestData, const platform::ml::ModelPtr& model,
    const platform::object::Dictionary& modelMetadata, double viewportFreshnessThreshold,
    double scoreDemotionFactor, double distanceThresholdForSuppression,
    double ageThresholdForDistanceSuppression, bool enableAutocompleteRankerModule,
    double serverScoreAdjustment, double lengthThreshold, Completion& completion) const {
  if (!model) {
    processLog("[XGBAutocompleteRanker] ⏹️ No model available from KVZ. Disabling module");
    completion.answerWithStatus(kDisabled);
    return;
  }

  processLog("[XGBAutocompleteRanker] 🔄 KVZ provided Frelkav model available");
  const std::shared_ptr<ClientRankingFrelkav> wrapper = makeModelWrapper(model);
  processLog("[XGBAutocompleteRanker] ✅ KVZ Frelkav model loaded successfully");

  // One arena holds the request, the response and the entries that pass from
  // one to the other: parsing allocates in blocks, entries move into the
  // response without a copy, and nothing is destroyed message by message.
  google::protobuf::Arena arena(callArenaOptions());
  // A partial parse: a request that only lacks required fields is ranked.
  auto& request = *google::protobuf::Arena::CreateMessage<KVZAutocompletePersonalizationRequest>(&arena);
  const RequestParse parsed = parseRequest(requestData, request);
  processLogf("[XGBAutocompleteRanker] 📄 Parsed request - Client results: %d, Server results: %d",
              request.client_entries_size(), request.server_entries_size());

  const std::uint64_t queryLength = queryOf(request).size();
  if (!enableAutocompleteRankerModule || lengthThreshold >= static_cast<double>(queryLength)) {
    processLog("[XGBAutocompleteRanker] ⏹️ Ranker module disabled - returning early");
    completion.answerWithStatus(kDisabled);
    return;
  }
  if (parsed != RequestParse::kParsed) {
    processLog(parsed == RequestParse::kInvalid
                   ? "[XGBAutocompleteRanker] ❌ Request could not be parsed: its bytes are not a valid "
                     "ranking request"
                   : "[XGBAutocompleteRanker] ❌ Request nests too deeply: an entry would pass the "
                     "parser's nesting limit in the answer");
    completion.answerWithStatus(kProcessingError);
    return;
  }

  const PlaceResponse& placeResponse = request.place_response();
  const int32_t sections = sectionCount(placeResponse);
  const int32_t clientOnlyIndex = clientOnlySectionIndex(placeResponse);
  const int32_t interleaveIndex = interleaveSectionIndex(placeResponse);
  processLogf(
      "[XGBAutocompleteRanker] 🏗️ Processing sections - Total: %d, ClientOnly: %d, Interleave: %d",
      sections, clientOnlyIndex, interleaveIndex);

  processLogf("[XGBAutocompleteRanker] 🤖 ML Model availability: %s",
              wrapper->clientRankingMLModel() ? "Available" : "Unavailable");
  processLogf("[XGBAutocompleteRanker] 🔢 Using %s features for ranking",
              featureCount().value().describe().c_str());

  bool inferenceFailed = false;
  const bool scoring = wrapper->clientRankingMLModel() != nullptr;

  // Both lists are scored in blocks, client entries first (see scoreInBlocks).
  // The scores are then handed on, and logged, list by list in entry order,
  // as if each list had been scored in its turn. The samples read the
  // request, not the entries, so taking the lists first does not change them.
  EntryList clientEntries = takeEntries(*request.mutable_client_entries());
  EntryList serverEntries = takeEntries(*request.mutable_server_entries());
  const std::size_t clientCount = clientEntries.size();
  EntryScores scores(scoring ? clientCount + serverEntries.size() : 0);
  if (scoring) scoreInBlocks(*wrapper, request, clientEntries, serverEntries, scoringBlockSize(), scores);
  // False (after logging the failure) when entry `index` (entry `i` of
  // `list`) got no score.
  auto scoredWell = [&](std::size_t index, const char* list, std::size_t i) {
    const ErrorSlot* failure = scores.failure(index);
    if (!failure) return true;
    processLogf("[XGBAutocompleteRanker] ❌ Model inference error for %s entry %d: %s", list, static_cast<int>(i),
                *failure ? (*failure)->localizedDescription().c_str() : "(null)");
    inferenceFailed = true;
    return false;
  };

  // Client entries: score, demote, sort.
  if (scoring) {
    for (std::size_t i = 0; i < clientCount; ++i) {
      if (!scoredWell(i, "client", i)) continue;
      const platform::object::NumberValue& value = scores.value(i);
      processLogf("[XGBAutocompleteRanker] Client Score: %s", value.describe().c_str());
      clientEntries[i]->set_score(value.floatValue());
    }
  }
  applyDistanceDemotion(clientEntries, request, viewportFreshnessThreshold, scoreDemotionFactor,
                        distanceThresholdForSuppression, ageThresholdForDistanceSuppression);
  if (wrapper->clientRankingMLModel()) {
    std::sort(clientEntries.begin(), clientEntries.end(),
              [](const auto& a, const auto& b) { return scoreOrder(*a, *b); });
  }

  // Server entries: score and adjust; they keep the request's order.
  const bool adjustServerScores = serverScoreAdjustment > 0.0 && serverScoreAdjustment < 1.0;
  if (scoring) {
    for (std::size_t i = 0; i < serverEntries.size(); ++i) {
      if (!scoredWell(clientCount + i, "server", i)) continue;
      // The adjusted score is a double: logged with a double's digits, then
      // rounded to the entry's float.
      const platform::object::NumberValue& score = scores.value(clientCount + i);
      const platform::object::NumberValue value =
          adjustServerScores ? platform::object::NumberValue(static_cast<double>(score.floatValue()) + serverScoreAdjustment)
                             : score;
      processLogf("[XGBAutocompleteRanker] Server Score: %s", value.describe().c_str());
      serverEntries[i]->set_score(value.floatValue());
    }
  }

  processLogf(
      "[XGBAutocompleteRanker] 📊 Post-processing counts - Client entries: %zu, Server entries: %zu",
      clientEntries.size(), serverEntries.size());

  // The threshold is the score of the server entry that came first in the
  // request, not the highest server score.
  float scoreThreshold = -1.0f;
  if (wrapper->clientRankingMLModel() && !serverEntries.empty()) {
    scoreThreshold = serverEntries.front()->score();
    processLogf("[XGBAutocompleteRanker] 🥇 Max server score: %.4f", scoreThreshold);
  } else if (serverEntries.empty()) {
    processLog("[XGBAutocompleteRanker] ⚠️ No server entries available for scoring");
  }

  auto& response = *google::protobuf::Arena::CreateMessage<KVZAutocompletePersonalizationResponse>(&arena);
  buildResponseSections(clientEntries, serverEntries, scoreThreshold, placeResponse, sections,
                        clientOnlyIndex, interleaveIndex, wrapper->clientRankingMLModel() != nullptr,
                        response);
  writeResponseMetadata(modelMetadata, response);

  if (inferenceFailed) {
    response.set_status(kProcessingError);
    processLog("[XGBAutocompleteRanker] ❌ Ranking failed due to model inference error");
  } else if (wrapper->clientRankingMLModel()) {
    response.set_status(kSuccess);
    processLog("[XGBAutocompleteRanker] ✅ Ranking completed successfully with ML model");
  } else {
    response.set_status(kMissingModel);
    processLog("[XGBAutocompleteRanker] ⚠️ Ranking completed with fallback (no ML model)");
  }
  processLog("[XGBAutocompleteRanker] 📤 Serializing response for return");
  Bytes bytes = serializeResponse(response);
  processLogf("[XGBAutocompleteRanker] 🏁 Ranking process completed - returning %zu bytes",
              bytes.size());
  completion.answer(std::move(bytes));
}

void XGBAutocompleteRanker::applyDistanceDemotion(
    EntryList& clientEntries, const KVZAutocompletePersonalizationRequest& request,
    double viewportFreshnessThreshold, double scoreDemotionFactor,
    double distanceThresholdForSuppression, double ageThresholdForDistanceSuppression) {
  const auto& context = request.request_context();
  const auto& viewport = context.autocomplete_parameters().all_entries_with_browse().viewport_info();
  const auto& region = viewport.region();
  const auto& user = context.device_location().coordinate();

  const bool stale = static_cast<double>(viewport.age_seconds()) > viewportFreshnessThreshold;
  const bool userInside =
      isPointInViewport(user.latitude(), user.longitude(), region.south_latitude(),
                        region.north_latitude(), region.west_longitude(), region.east_longitude());
  // One choice for every entry: the user's own distance when the user looks
  // at where they are (or the viewport is stale), else the viewport centre's.
  const bool useDistanceFromUser = userInside || stale;

  for (auto& entry : clientEntries) {
    const AutocompleteRankingFeatures& features = clientFeatures(*entry);
    const int32_t fromUser = features.distance_to_suggestion();
    const double fromViewportCenter = features.distance_to_suggestion_from_viewport_center();
    if (!(fromUser > 0 && fromViewportCenter > 0)) continue;
    const int32_t age = features.age();
    if (age > 0 && static_cast<double>(age) <= ageThresholdForDistanceSuppression) continue;

    const double distance = useDistanceFromUser ? static_cast<double>(fromUser) : fromViewportCenter;
    // Unguarded: a zero factor or a distance of 1 gives a zero divisor, and
    // the division follows floating-point rules.
    const double divisor =
        distance > distanceThresholdForSuppression ? std::log(distance) * scoreDemotionFactor : 1.0;
    const double score = static_cast<double>(entry->score()) / divisor;
    processLogf("[XGBAutocompleteRanker] Updated Client Score: %f", score);
    entry->set_score(platform::object::toFloat(score));
  }
}

bool XGBAutocompleteRanker::isPointInViewport(double latitude, double longitude, double south,
                                              double north, double west, double east) {
  if (latitude == 0.0 && longitude == 0.0) return false;  // (0, 0) stands for no location
  if (south > north) return false;
  const bool bothEast = west >= 0.0 && east >= 0.0;
  const bool bothWest = west < 0.0 && east < 0.0;
  if (west > east && (bothEast || bothWest)) return false;  // malformed

  const bool crossesAntimeridian = west >= 0.0 && east < 0.0;
  const bool longitudeInside = crossesAntimeridian ? (longitude <= east || longitude >= west)
                                                   : (west < longitude && longitude < east);
  const bool latitudeInside = south < latitude && latitude < north;
  return longitudeInside && latitudeInside;
}

int32_t XGBAutocompleteRanker::sectionCount(const PlaceResponse& placeResponse) {
  if (!placeResponse.has_results() || !placeResponse.results().has_autocomplete()) return 0;
  return placeResponse.results().autocomplete().sections_size();
}

int32_t XGBAutocompleteRanker::clientOnlySectionIndex(const PlaceResponse& placeResponse) {
  const auto& sections = sectionsOf(placeResponse);
  for (int i = 0; i < sections.size(); ++i) {
    if (sections.Get(i).client_only()) return i;
  }
  return -1;
}

int32_t XGBAutocompleteRanker::interleaveSectionIndex(const PlaceResponse& placeResponse) {
  const auto& sections = sectionsOf(placeResponse);
  for (int i = sections.size() - 1; i >= 0; --i) {
    if (sections.Get(i).interleave()) return i;
  }
  return -1;
}

void XGBAutocompleteRanker::buildResponseSections(
    EntryList& clientEntries, EntryList& serverEntries, float scoreThreshold,
    const PlaceResponse& placeResponse, int32_t sectionCount, int32_t clientOnlyIndex,
    int32_t interleaveIndex, bool modelPresent, KVZAutocompletePersonalizationResponse& response) {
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
    place(all, *response.add_sections());
    return;
  }

  const auto& sections = sectionsOf(placeResponse);
  SectionLists lists(clientEntries, serverEntries);
  // The entries of every section, section after section; section i's end at
  // sectionEnds[i]. They are placed once every section is decided, so the
  // entries the server finder's index points into stay in the stage's hands.
  EntryList taken;
  taken.reserve(clientEntries.size() + serverEntries.size());
  std::vector<std::size_t> sectionEnds;
  sectionEnds.reserve(static_cast<std::size_t>(sectionCount));
  for (int32_t i = 0; i < sectionCount; ++i) {
    processLogf("[XGBAutocompleteRanker] 📋 Processing section %d", i);
    response.add_sections();
    const AutocompleteSection& section = sections.Get(i);
    const std::size_t sectionStart = taken.size();
    if (i == clientOnlyIndex) {
      processLog("[XGBAutocompleteRanker] 👤 Processing client-only results section");
      const std::size_t added = lists.takeClientOnly(section, scoreThreshold, taken);
      processLogf("[XGBAutocompleteRanker] 👤 Added %zu entries to client-only section", added);
    } else if (i == interleaveIndex) {
      // Filled with the merged rest below.
    } else {
      processLog("[XGBAutocompleteRanker] 🖥️ Processing server results section");
      const std::size_t added = lists.takeForKeys(section, taken);
      processLogf("[XGBAutocompleteRanker] 🖥️ Added %zu server entries to section", added);
      if (added == 0) {
        processLogf(
            "[XGBAutocompleteRanker] ⚠️ No server entries found in section %d, checking for "
            "prominent client results",
            i);
        if (EntryPtr prominent = lists.takeProminent()) {
          processLogf("[XGBAutocompleteRanker] 🌟 Found prominent client result, adding to section %d",
                      i);
          taken.push_back(std::move(prominent));
          processLogf("[XGBAutocompleteRanker] ✅ Added %zu prominent client entries to section %d",
                      taken.size() - sectionStart, i);
        }
      }
    }
    sectionEnds.push_back(taken.size());
  }
  lists.compact();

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

  std::size_t sectionStart = 0;
  for (int32_t i = 0; i < sectionCount; ++i) {
    const std::size_t sectionEnd = sectionEnds[static_cast<std::size_t>(i)];
    place(std::span(taken).subspan(sectionStart, sectionEnd - sectionStart), *response.mutable_sections(i));
    sectionStart = sectionEnd;
  }
  place(merged, *response.mutable_sections(target));
}

std::size_t XGBAutocompleteRanker::fillClientOnlySection(EntryList& clientEntries, EntryList& moved,
                                                         const AutocompleteSection& section,
                                                         float scoreThreshold) {
  const std::size_t added = takeAdmittedClients(clientEntries, section, scoreThreshold, moved);
  eraseEmptySlots(clientEntries);
  return added;
}

std::size_t XGBAutocompleteRanker::fillServerSection(EntryList& serverEntries, EntryList& moved,
                                                     const AutocompleteSection& section) {
  ServerEntryFinder finder(serverEntries);
  const std::size_t added = takeKeyedServers(finder, serverEntries, section, moved);
  eraseEmptySlots(serverEntries);
  return added;
}

bool XGBAutocompleteRanker::serverEntryMatchesKey(const AutocompleteEntry& entry,
                                                  const AutocompleteEntry& key) {
  const std::optional<MatchIdentity> identity = matchIdentity(entry);
  return identity && identity == matchIdentity(key);
}

bool XGBAutocompleteRanker::scoreGreater(const ResultEntry& a, const ResultEntry& b) {
  return a.score() > b.score();
}

bool XGBAutocompleteRanker::scoreOrder(const ResultEntry& a, const ResultEntry& b) {
  if (std::isnan(a.score())) return false;
  if (std::isnan(b.score())) return true;
  return a.score() > b.score();
}

void XGBAutocompleteRanker::mergeByScore(EntryList& serverEntries, EntryList& clientEntries,
                                         EntryList& merged) {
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

void XGBAutocompleteRanker::writeResponseMetadata(const platform::object::Dictionary& metadata,
                                                  KVZAutocompletePersonalizationResponse& response) {
  // Logs the row's line with the object, then converts it (which may raise).
  auto with = [&](std::string_view key, const char* format, auto&& store) {
    const platform::object::ObjectPtr object = metadata.get(key);
    if (!object) return;
    processLogf(format, object->description().c_str());
    store(object, key);
  };

  processLog("[XGBAutocompleteRanker] 📝 Logging model metadata to response");
  auto& model = *response.mutable_model_metadata();
  with("MLModelVersionStringKey", "[XGBAutocompleteRanker] 🏷️ Model version: %s",
       [&](const auto& o, auto k) { model.set_model_version(utf8Text(o, k)); });
  with("QuorbRolloutID", "[XGBAutocompleteRanker] 🚀 Rollout ID: %s",
       [&](const auto& o, auto k) { model.set_rollout_id(utf8Text(o, k)); });
  with("QuorbRolloutDeploymentID", "[XGBAutocompleteRanker] 🎯 Rollout deployment ID: %s",
       [&](const auto& o, auto k) { model.set_rollout_deployment_id(numberText(o, k)); });
  with("QuorbFactorPackID", "[XGBAutocompleteRanker] 📦 Factor pack ID: %s",
       [&](const auto& o, auto k) { model.set_factor_pack_id(utf8Text(o, k)); });
  with("QuorbRampID", "[XGBAutocompleteRanker] 📈 Ramp ID: %s",
       [&](const auto& o, auto k) { model.set_ramp_id(utf8Text(o, k)); });

  processLog("[XGBAutocompleteRanker] 🧪 Logging experiment metadata to response");
  auto& experiment = *response.mutable_experiment_metadata();
  with("QuorbExperimentID", "[XGBAutocompleteRanker] 🔬 Experiment ID: %s",
       [&](const auto& o, auto k) { experiment.set_experiment_id(utf8Text(o, k)); });
  with("QuorbTreatmentID", "[XGBAutocompleteRanker] 💊 Treatment ID: %s",
       [&](const auto& o, auto k) { experiment.set_treatment_id(utf8Text(o, k)); });
  // The signed value is stored bit for bit: -1 becomes 4294967295.
  with("QuorbExperimentDeploymentID", "[XGBAutocompleteRanker] 🚢 Deployment ID: %s",
       [&](const auto& o, auto k) {
         experiment.set_experiment_deployment_id(static_cast<uint32_t>(intValue(o, k)));
       });
}

Bytes XGBAutocompleteRanker::serializeResponse(const KVZAutocompletePersonalizationResponse& response) {
  const std::size_t size = response.ByteSizeLong();
  if (size > static_cast<std::size_t>(INT_MAX)) {
    throw std::length_error("response is too large to serialize");
  }
  Bytes bytes(size);
  // The sizes are cached now: serialize without measuring the tree again,
  // and without the required-field check.
  if (size > 0) response.SerializeWithCachedSizesToArray(bytes.data());
  return bytes;
}

}  // namespace ranker
