// The whole rank call for a typical request (10 client and 10 server
// suggestions with full features records, a place response with three
// sections, the example model, logs discarding), the engine's call for
// requests of 20 to 100,000 such suggestions (with the time per suggestion),
// for the realistic request (business entries with full place records, a
// place response with typed results) and for requests of large section
// shapes, the stages of the call for these requests, and libxgboost
// predicting the typical request's 20 rows in one call.
//
// Counters: allocations and bytes allocated per call, the peak of the bytes
// live during one call, and the process's peak resident size. They come from
// a few extra calls after the timed ones, with counting switched on, so the
// counting costs nothing while the calls are timed. The last lines of the
// output give the rank calls' times as a fraction of libxgboost's, and the
// split of each request's call by stage.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xgboost/c_api.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "module/autocomplete_ranker_module.h"
#include "module/testing/example_request.h"
#include "platform/experiment/qrb_client.h"
#include "platform/process_log/process_log.h"
#include "platform/system_log/system_log.h"
#include "ranker/client_ranking_frelkav.h"
#include "ranker/client_server_sample.h"
#include "ranker/distance_demotion.h"
#include "ranker/entry_list.h"
#include "ranker/entry_scoring.h"
#include "ranker/request_parsing.h"
#include "ranker/response_answer.h"
#include "ranker/response_sections.h"
#include "ranker/xgb_autocomplete_ranker.h"

// Allocation counting for the whole program, switched on only for the
// untimed calls that measure allocations.
namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
std::atomic<long> gAllocatedBytes{0};
std::atomic<long> gLiveBytes{0};
std::atomic<long> gPeakLiveBytes{0};

void* countedAlloc(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  if (!gCounting.load(std::memory_order_relaxed)) return p;
  const long usable = static_cast<long>(malloc_usable_size(p));
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  gAllocatedBytes.fetch_add(usable, std::memory_order_relaxed);
  const long live = gLiveBytes.fetch_add(usable, std::memory_order_relaxed) + usable;
  long peak = gPeakLiveBytes.load(std::memory_order_relaxed);
  while (live > peak && !gPeakLiveBytes.compare_exchange_weak(peak, live)) {
  }
  return p;
}
void countedFree(void* p) {
  if (!p) return;
  if (gCounting.load(std::memory_order_relaxed)) {
    gLiveBytes.fetch_sub(static_cast<long>(malloc_usable_size(p)), std::memory_order_relaxed);
  }
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return countedAlloc(size); }
void* operator new[](std::size_t size) { return countedAlloc(size); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }

namespace {

namespace ml = platform::ml;
using ranker::Bytes;
using ranker::XGBAutocompleteRanker;

struct Discard : platform::system_log::Sink {
  void write(const platform::system_log::Entry&) override {}
};

struct Fixture {
  Fixture() {
    platform::setProcessLogSink([](std::string_view) {});
    platform::system_log::setSink(std::make_shared<Discard>());
    gLiveBytes.store(0);
    gCounting.store(true);
    {
      auto loaded = ml::loadModel(AR_EXAMPLE_MODEL_COMPILED);
      if (!loaded.ok()) throw std::runtime_error(loaded.error().localizedDescription());
      model = loaded.value();
    }
    gCounting.store(false);
    modelBytes = gLiveBytes.load();  // what stays of the load is the model
    request = ranker::example::typicalRequest();
    std::string s;
    request.SerializePartialToString(&s);
    bytes.assign(s.begin(), s.end());
    buildRows();
  }

  // The 20 rows the model sees, in its declared input order.
  void buildRows() {
    const platform::object::Number& count = ranker::featureCount();
    const auto& inputs = model->modelDescription().inputs;
    columns = inputs.size();
    auto addRow = [&](const ranker::ClientServerSample& sample) {
      for (const auto& input : inputs) {
        const auto* n = platform::object::as<platform::object::Number>(sample.featuresDict().get(input.name));
        rows.push_back(n ? n->floatValue() : std::numeric_limits<float>::quiet_NaN());
      }
    };
    for (const auto& entry : request.client_entries()) {
      ranker::ClientSample sample(count, false);
      sample.populateFeatures(entry.client_result(), request);
      addRow(sample);
    }
    for (int i = 0; i < request.server_entries_size(); ++i) {
      ranker::ServerSample sample(count, true);
      sample.populateFeatures(request.server_entries(i).server_result(), request, i + 1);
      addRow(sample);
    }
  }

  ml::ModelPtr model;
  long modelBytes = 0;  // live bytes of the loaded model
  kvz::autocomplete::KVZAutocompletePersonalizationRequest request;
  Bytes bytes;
  std::vector<float> rows;
  std::size_t columns = 0;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Allocation counters of a few calls made after the timed ones.
class AllocationCounters {
 public:
  static constexpr int kCalls = 10;

  // Calls `call` `calls` times with counting on and keeps the per-call figures.
  template <class Call>
  explicit AllocationCounters(Call&& call, int calls = kCalls) : calls_(calls) {
    gAllocations.store(0);
    gAllocatedBytes.store(0);
    for (int i = 0; i < calls_; ++i) {
      gLiveBytes.store(0);
      gPeakLiveBytes.store(0);
      gCounting.store(true);
      call();
      gCounting.store(false);
      peak_ = std::max(peak_, gPeakLiveBytes.load());
    }
    allocations_ = gAllocations.load();
    bytes_ = gAllocatedBytes.load();
  }
  void report(benchmark::State& state) const {
    state.counters["allocs/call"] = static_cast<double>(allocations_) / calls_;
    state.counters["bytes/call"] = static_cast<double>(bytes_) / calls_;
    state.counters["peak_live_bytes"] = static_cast<double>(peak_);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["max_rss_kib"] = static_cast<double>(usage.ru_maxrss);
  }

 private:
  int calls_;
  long allocations_ = 0;
  long bytes_ = 0;
  long peak_ = 0;
};

void rankOnce(const ml::ModelPtr& model, const Bytes& request, Bytes& out) {
  XGBAutocompleteRanker engine;
  engine.rankWithRequestData(request, model, platform::object::Dictionary{}, 600, 10, 50000, 86400,
                             true, 0, 0, [&](std::optional<Bytes> b, std::exception_ptr) { out = std::move(*b); });
}
void rankOnce(const Fixture& f, Bytes& out) { rankOnce(f.model, f.bytes, out); }

void BM_EngineRank(benchmark::State& state) {
  const Fixture& f = fixture();
  Bytes out;
  for (auto _ : state) {
    rankOnce(f, out);
    benchmark::DoNotOptimize(out.data());
  }
  AllocationCounters([&] { rankOnce(f, out); }).report(state);
  state.counters["response_bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_EngineRank);

// A request of the benchmarks: its message and its bytes.
struct Input {
  explicit Input(kvz::autocomplete::KVZAutocompletePersonalizationRequest message) : request(std::move(message)) {
    std::string s;
    request.SerializePartialToString(&s);
    bytes.assign(s.begin(), s.end());
  }
  int suggestions() const { return request.client_entries_size() + request.server_entries_size(); }

  kvz::autocomplete::KVZAutocompletePersonalizationRequest request;
  Bytes bytes;
};

// The typical request with state.range(0) suggestions, half of them client
// and half server ones; made once per count.
const Input& sizedInput(const benchmark::State& state) {
  static std::map<int64_t, Input> inputs;
  const auto count = static_cast<int>(state.range(0));
  auto it = inputs.find(count);
  if (it == inputs.end())
    it = inputs.emplace(count, Input(ranker::example::requestWithSuggestions(count / 2, count - count / 2))).first;
  return it->second;
}

// The realistic request (ranker::example::realisticRequest).
const Input& realistic() {
  static const Input input(ranker::example::realisticRequest());
  return input;
}
const Input& realisticInput(const benchmark::State&) { return realistic(); }

using InputOf = const Input& (*)(const benchmark::State&);

// The time of one suggestion: the iteration's time over the request's suggestions.
void countSuggestions(benchmark::State& state, const Input& input) {
  state.counters["per_suggestion"] = benchmark::Counter(
      input.suggestions(), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The engine's call for the request `inputOf` gives. The peak of the bytes
// live during the call is also given per byte of the request, and the bytes
// the loaded model holds beside it.
void BM_EngineRankRequest(benchmark::State& state, InputOf inputOf) {
  const Fixture& f = fixture();
  const Input& input = inputOf(state);
  Bytes out;
  for (auto _ : state) {
    rankOnce(f.model, input.bytes, out);
    benchmark::DoNotOptimize(out.data());
  }
  AllocationCounters([&] { rankOnce(f.model, input.bytes, out); }, 2).report(state);
  countSuggestions(state, input);
  const auto requestBytes = static_cast<double>(input.bytes.size());
  state.counters["request_bytes"] = requestBytes;
  state.counters["response_bytes"] = static_cast<double>(out.size());
  state.counters["peak_per_request_byte"] = state.counters["peak_live_bytes"] / requestBytes;
  state.counters["model_bytes"] = static_cast<double>(f.modelBytes);
}
BENCHMARK_CAPTURE(BM_EngineRankRequest, suggestions, sizedInput)
    ->Arg(20)->Arg(50)->Arg(200)->Arg(1000)->Arg(100000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EngineRankRequest, realistic, realisticInput)->Unit(benchmark::kMicrosecond);

// Requests whose section stage would grow with the product of two counts
// (unmatched keys × server entries, keyless sections × client entries,
// admitted source types × client entries), through the whole engine call
// with the example model. Arguments: the shape (ranker::example::SectionShape)
// and the count n.
void BM_EngineRankSectionShape(benchmark::State& state) {
  const Fixture& f = fixture();
  const auto shape = static_cast<ranker::example::SectionShape>(state.range(0));
  std::string s;
  ranker::example::sectionShapeRequest(shape, static_cast<int>(state.range(1))).SerializePartialToString(&s);
  const Bytes request(s.begin(), s.end());
  Bytes out;
  for (auto _ : state) {
    rankOnce(f.model, request, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["request_bytes"] = static_cast<double>(request.size());
  state.counters["response_bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_EngineRankSectionShape)
    ->ArgNames({"shape", "n"})
    ->ArgsProduct({{0, 1, 2}, {10000, 100000}})
    ->Unit(benchmark::kMillisecond);

// The host's call: experiment levels, logger, timing, continuation, engine.
void BM_ModuleRank(benchmark::State& state) {
  const Fixture& f = fixture();
  platform::quorb::QRBClient::client()->setLevel(ranker::kExperimentNamespace,
                                                 ranker::kEnableAutocompleteRankerModule,
                                                 platform::quorb::QRBLevel::boolean(true));
  auto module = ranker::AutocompleteRankerModule::create();
  auto manager = std::make_shared<platform::atlo::FixedAutocompleteManager>(
      f.model, std::make_shared<platform::object::Dictionary>());
  auto rankOnModule = [&] {
    return platform::async::syncWait(module->rank({f.bytes}, manager, nullptr)).serializedResponse().size();
  };
  std::size_t size = 0;
  for (auto _ : state) {
    size = rankOnModule();
    benchmark::DoNotOptimize(size);
  }
  AllocationCounters([&] { size = rankOnModule(); }).report(state);
  state.counters["response_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_ModuleRank);

// Stages of one call, for the requests of BM_EngineRankRequest but the
// largest. Their times add up to the call's less its logging and its own
// steps; the split is printed at the end.

// The sizes of the stages' requests.
void stageSizes(benchmark::internal::Benchmark* b) { b->Arg(20)->Arg(50)->Arg(200)->Arg(1000); }
#define STAGE_BENCHMARK(stage)                                                               \
  BENCHMARK_CAPTURE(stage, suggestions, sizedInput)->Apply(stageSizes)->Unit(benchmark::kMicrosecond); \
  BENCHMARK_CAPTURE(stage, realistic, realisticInput)->Unit(benchmark::kMicrosecond)

// A request parsed onto the call's arena as the engine parses one, its
// entries taken out of it.
struct ParsedInput {
  explicit ParsedInput(const Input& input) : arena(ranker::callArenaOptions()) {
    request = google::protobuf::Arena::CreateMessage<kvz::autocomplete::KVZAutocompletePersonalizationRequest>(&arena);
    ranker::parseRequest(input.bytes, *request);
    clients = ranker::takeEntries(*request->mutable_client_entries());
    servers = ranker::takeEntries(*request->mutable_server_entries());
  }
  google::protobuf::Arena arena;
  kvz::autocomplete::KVZAutocompletePersonalizationRequest* request;
  ranker::EntryList clients;
  ranker::EntryList servers;
};

// The engine's parse, which also makes sure that the answer can nest the
// request's entries.
void BM_StageParse(benchmark::State& state, InputOf inputOf) {
  fixture();  // discards the logs
  const Input& input = inputOf(state);
  for (auto _ : state) {
    google::protobuf::Arena arena(ranker::callArenaOptions());
    auto* request = google::protobuf::Arena::CreateMessage<kvz::autocomplete::KVZAutocompletePersonalizationRequest>(&arena);
    benchmark::DoNotOptimize(ranker::parseRequest(input.bytes, *request));
  }
  countSuggestions(state, input);
}
STAGE_BENCHMARK(BM_StageParse);

// The samples alone, made and filled as the engine makes them (the creation,
// then populateFeatures) in its blocks, client entries first, each block
// freed before the next.
void BM_StageSamples(benchmark::State& state, InputOf inputOf) {
  fixture();
  const Input& input = inputOf(state);
  const ParsedInput parsed(input);
  const platform::object::Number& count = ranker::featureCount();
  const ranker::SampleRequest sampleRequest(*parsed.request);
  const std::size_t clients = parsed.clients.size();
  const std::size_t entries = clients + parsed.servers.size();
  for (auto _ : state) {
    for (std::size_t first = 0, end; first < entries; first = end) {
      end = std::min(entries, first + ranker::kScoringBlockSize);
      const std::size_t clientEnd = std::clamp(clients, first, end);
      std::vector<std::optional<ranker::ClientSample>> clientSamples(clientEnd - first);
      std::vector<std::optional<ranker::ServerSample>> serverSamples(end - clientEnd);
      for (std::size_t j = first; j < clientEnd; ++j)
        clientSamples[j - first].emplace(count, false).populateFeatures(parsed.clients[j]->client_result(),
                                                                        sampleRequest);
      for (std::size_t j = clientEnd; j < end; ++j) {
        const std::size_t server = j - clients;
        serverSamples[j - clientEnd].emplace(count, true).populateFeatures(
            parsed.servers[server]->server_result(), sampleRequest, static_cast<int32_t>(server) + 1);
      }
      benchmark::DoNotOptimize(clientSamples.data());
      benchmark::DoNotOptimize(serverSamples.data());
    }
  }
  countSuggestions(state, input);
}
STAGE_BENCHMARK(BM_StageSamples);

// The entries classified as the engine classifies them (EntryScores, then read in
// entry order): the samples and the model's requests; less
// BM_StageSamples, the model's part.
void BM_StageScoring(benchmark::State& state, InputOf inputOf) {
  const Fixture& f = fixture();
  const Input& input = inputOf(state);
  const ParsedInput parsed(input);
  ranker::ClientRankingFrelkav wrapper(f.model);
  const ranker::SampleRequest sampleRequest(*parsed.request);
  const std::size_t entries = parsed.clients.size() + parsed.servers.size();
  for (auto _ : state) {
    ranker::EntryScores scores(wrapper, sampleRequest, parsed.clients, parsed.servers, ranker::kScoringBlockSize);
    for (std::size_t i = 0; i < entries; ++i) benchmark::DoNotOptimize(scores.classification(i).score.get());
  }
  countSuggestions(state, input);
}
STAGE_BENCHMARK(BM_StageScoring);

// Demotion, sort and the section stage, on the entries of a request parsed
// onto the call's arena (untimed) and a response on the same arena.
void BM_StageSections(benchmark::State& state, InputOf inputOf) {
  using kvz::autocomplete::KVZAutocompletePersonalizationResponse;
  fixture();
  const Input& input = inputOf(state);
  std::optional<ParsedInput> parsed;
  for (auto _ : state) {
    state.PauseTiming();
    parsed.reset();
    parsed.emplace(input);
    auto& response = *google::protobuf::Arena::CreateMessage<KVZAutocompletePersonalizationResponse>(&parsed->arena);
    state.ResumeTiming();

    ranker::applyDistanceDemotion(parsed->clients, *parsed->request, 600, 10, 50000, 86400);
    std::sort(parsed->clients.begin(), parsed->clients.end(),
              [](const auto& a, const auto& b) { return ranker::scoreOrder(*a, *b); });
    const auto& place = parsed->request->place_response();
    ranker::buildResponseSections(
        parsed->clients, parsed->servers, 0.3f, place, ranker::sectionCount(place),
        ranker::clientOnlySectionIndex(place), ranker::interleaveSectionIndex(place),
        true, response);
    benchmark::DoNotOptimize(response.sections_size());
  }
  countSuggestions(state, input);
}
STAGE_BENCHMARK(BM_StageSections);

// The section stage alone on the large section shapes (see
// BM_EngineRankSectionShape), on the entries of a request parsed onto the
// call's arena (untimed) and a response on the same arena. From 1,000 to
// 32,000 a linear stage takes 32 times as long, more once the lists outgrow
// the caches; the unit test checks that growth by counting the stage's steps.
void BM_StageSectionShape(benchmark::State& state) {
  using kvz::autocomplete::KVZAutocompletePersonalizationRequest;
  using kvz::autocomplete::KVZAutocompletePersonalizationResponse;
  fixture();  // discards the logs
  const auto shape = static_cast<ranker::example::SectionShape>(state.range(0));
  std::string bytes;
  ranker::example::sectionShapeRequest(shape, static_cast<int>(state.range(1))).SerializePartialToString(&bytes);
  std::optional<google::protobuf::Arena> arena;
  for (auto _ : state) {
    state.PauseTiming();
    arena.emplace(ranker::callArenaOptions());
    auto& request = *google::protobuf::Arena::CreateMessage<KVZAutocompletePersonalizationRequest>(&*arena);
    request.ParsePartialFromString(bytes);
    ranker::EntryList clients = ranker::takeEntries(*request.mutable_client_entries());
    ranker::EntryList servers = ranker::takeEntries(*request.mutable_server_entries());
    auto& response = *google::protobuf::Arena::CreateMessage<KVZAutocompletePersonalizationResponse>(&*arena);
    state.ResumeTiming();

    const auto& place = request.place_response();
    ranker::buildResponseSections(
        clients, servers, -1, place, ranker::sectionCount(place),
        ranker::clientOnlySectionIndex(place), ranker::interleaveSectionIndex(place),
        true, response);
    benchmark::DoNotOptimize(response.sections_size());
  }
}
BENCHMARK(BM_StageSectionShape)
    ->ArgNames({"shape", "n"})
    ->ArgsProduct({{0, 1, 2}, {1000, 10000, 32000, 100000}})
    ->Unit(benchmark::kMillisecond);

// The answer's serialization, of the response the engine gives the request.
void BM_StageSerialize(benchmark::State& state, InputOf inputOf) {
  const Fixture& f = fixture();
  const Input& input = inputOf(state);
  Bytes out;
  rankOnce(f.model, input.bytes, out);
  kvz::autocomplete::KVZAutocompletePersonalizationResponse response;
  response.ParsePartialFromArray(out.data(), static_cast<int>(out.size()));
  for (auto _ : state) benchmark::DoNotOptimize(ranker::serializeResponse(response));
  countSuggestions(state, input);
}
STAGE_BENCHMARK(BM_StageSerialize);

// libxgboost predicting the same 20 rows in one call (one thread).
void BM_LibxgboostPredict20Rows(benchmark::State& state) {
  const Fixture& f = fixture();
  std::ifstream in(AR_EXAMPLE_MODEL_SOURCE, std::ios::binary);
  const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  BoosterHandle booster = nullptr;
  if (XGBoosterCreate(nullptr, 0, &booster) != 0 ||
      XGBoosterLoadModelFromBuffer(booster, json.data(), json.size()) != 0 ||
      XGBoosterSetParam(booster, "nthread", "1") != 0) {
    state.SkipWithError(XGBGetLastError());
    return;
  }
  char array[256];
  std::snprintf(array, sizeof array,
                R"({"data": [%llu, true], "shape": [20, %zu], "typestr": "<f4", "version": 3})",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(f.rows.data())), f.columns);
  const char* config =
      R"({"type": 0, "training": false, "iteration_begin": 0, "iteration_end": 0, "strict_shape": false, "missing": NaN, "cache_id": 0})";
  for (auto _ : state) {
    const bst_ulong* shape;
    bst_ulong dims;
    const float* out;
    if (XGBoosterPredictFromDense(booster, array, config, nullptr, &shape, &dims, &out) != 0) {
      state.SkipWithError(XGBGetLastError());
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  XGBoosterFree(booster);
}
BENCHMARK(BM_LibxgboostPredict20Rows);

// The console output, followed by each rank call's time as a fraction of
// libxgboost's and each request's split by stage (medians when the runs are
// repeated).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool repeated = run.run_type == Run::RT_Aggregate;
      if (repeated && run.aggregate_name != "median") continue;
      const std::string name = nameOf(run);
      if (!repeated && medians_.count(name)) continue;
      // In seconds: the benchmarks give their times in different units.
      (repeated ? medians_ : times_)[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double xgboost = timeOf("BM_LibxgboostPredict20Rows");
    if (xgboost > 0) {
      for (const char* name : {"BM_EngineRank", "BM_EngineRankRequest/suggestions/20", "BM_ModuleRank"}) {
        const double rank = timeOf(name);
        if (rank > 0) std::printf("%s / BM_LibxgboostPredict20Rows: %.3f\n", name, rank / xgboost);
      }
    }
    printSplit();
  }

 private:
  // The name with the arguments, without the repetition's suffixes.
  static std::string nameOf(const Run& run) {
    const std::string& args = run.run_name.args;
    return run.run_name.function_name + (args.empty() ? "" : "/" + args);
  }
  double timeOf(const std::string& name) const {
    if (auto it = medians_.find(name); it != medians_.end()) return it->second;
    if (auto it = times_.find(name); it != times_.end()) return it->second;
    return 0;
  }
  // Per request, in microseconds: the call, its time per suggestion, and the
  // stages; "model" is scoring less samples, "other" the call less the stages.
  void printSplit() const {
    bool header = false;
    const std::pair<const char*, int> requests[] = {{"suggestions/20", 20},   {"suggestions/50", 50},
                                                    {"suggestions/200", 200}, {"suggestions/1000", 1000},
                                                    {"realistic", realistic().suggestions()}};
    for (const auto& [request, suggestions] : requests) {
      const std::string suffix = std::string("/") + request;
      const double call = timeOf("BM_EngineRankRequest" + suffix);
      const double parse = timeOf("BM_StageParse" + suffix);
      const double samples = timeOf("BM_StageSamples" + suffix);
      const double scoring = timeOf("BM_StageScoring" + suffix);
      const double sections = timeOf("BM_StageSections" + suffix);
      const double serialize = timeOf("BM_StageSerialize" + suffix);
      if (call <= 0 || parse <= 0 || samples <= 0 || scoring <= 0 || sections <= 0 || serialize <= 0) continue;
      if (!header) {
        std::printf("%-18s %9s %9s %8s %8s %8s %8s %9s %8s\n", "split (us)", "call", "per_sugg", "parse",
                    "samples", "model", "sections", "serialize", "other");
        header = true;
      }
      constexpr double us = 1e6;
      std::printf("%-18s %9.2f %9.3f %8.2f %8.2f %8.2f %8.2f %9.2f %8.2f\n", request, call * us,
                  call * us / suggestions, parse * us, samples * us, (scoring - samples) * us, sections * us,
                  serialize * us, (call - parse - scoring - sections - serialize) * us);
    }
  }
  std::map<std::string, double> medians_;
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
