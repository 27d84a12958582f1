// The whole rank call for a typical request (10 client and 10 server
// suggestions with full features records, a place response with three
// sections, the example model, logs discarding), its stages, the engine's
// call for requests of 1,000 and 100,000 such suggestions and for requests of
// large section shapes, and libxgboost predicting the same 20 rows in one
// call.
//
// Counters: allocations and bytes allocated per call, the peak of the bytes
// live during one call, and the process's peak resident size. They come from
// a few extra calls after the timed ones, with counting switched on, so the
// counting costs nothing while the calls are timed. The last lines of the
// output give the rank calls' times as a fraction of libxgboost's.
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
#include "module/host/example_request.h"
#include "platform/experiment/qrb_client.h"
#include "platform/process_log/process_log.h"
#include "platform/system_log/system_log.h"
#include "ranker/client_ranking_frelkav.h"
#include "ranker/client_server_sample.h"
#include "ranker/engine_stages.h"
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

// The engine's call for a large request: the typical request with
// state.range(0) suggestions, half of them client and half server ones. The
// peak of the bytes live during the call is also given per byte of the
// request, and the bytes the loaded model holds beside it.
void BM_EngineRankSuggestions(benchmark::State& state) {
  const Fixture& f = fixture();
  const int count = static_cast<int>(state.range(0));
  Bytes request;
  {
    std::string s;
    ranker::example::requestWithSuggestions(count / 2, count - count / 2).SerializePartialToString(&s);
    request.assign(s.begin(), s.end());
  }
  Bytes out;
  for (auto _ : state) {
    rankOnce(f.model, request, out);
    benchmark::DoNotOptimize(out.data());
  }
  AllocationCounters([&] { rankOnce(f.model, request, out); }, 2).report(state);
  const auto requestBytes = static_cast<double>(request.size());
  state.counters["request_bytes"] = requestBytes;
  state.counters["response_bytes"] = static_cast<double>(out.size());
  state.counters["peak_per_request_byte"] = state.counters["peak_live_bytes"] / requestBytes;
  state.counters["model_bytes"] = static_cast<double>(f.modelBytes);
}
BENCHMARK(BM_EngineRankSuggestions)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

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
  platform::quorb::QRBClient::client()->setLevel(ranker::kExperimentNamespace, "enableAutocompleteRankerModule",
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

// Stages of one call.

// The engine's parse, which also makes sure that the answer can nest the
// request's entries.
void BM_StageParse(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    google::protobuf::Arena arena(ranker::callArenaOptions());
    auto* request = google::protobuf::Arena::CreateMessage<kvz::autocomplete::KVZAutocompletePersonalizationRequest>(&arena);
    benchmark::DoNotOptimize(ranker::parseRequest(f.bytes, *request));
  }
}
BENCHMARK(BM_StageParse);

// The samples of both lists, made and scored with one request to the model,
// as the engine does for a request of one scoring block.
void BM_StageScoring(benchmark::State& state) {
  const Fixture& f = fixture();
  const platform::object::Number& count = ranker::featureCount();
  ranker::ClientRankingFrelkav wrapper(f.model);
  const auto& clients = f.request.client_entries();
  const auto& servers = f.request.server_entries();
  for (auto _ : state) {
    std::vector<std::optional<ranker::ClientSample>> clientSamples(clients.size());
    std::vector<std::optional<ranker::ServerSample>> serverSamples(servers.size());
    std::vector<ranker::ClientServerSample*> samples;
    samples.reserve(clientSamples.size() + serverSamples.size());
    for (int i = 0; i < clients.size(); ++i) {
      clientSamples[i].emplace(count, false).populateFeatures(clients[i].client_result(), f.request);
      samples.push_back(&*clientSamples[i]);
    }
    for (int i = 0; i < servers.size(); ++i) {
      serverSamples[i].emplace(count, true).populateFeatures(servers[i].server_result(), f.request, i + 1);
      samples.push_back(&*serverSamples[i]);
    }
    float sum = 0;
    wrapper.classifyEachFromMLModel(samples, [&](std::size_t, const auto& score, const auto&) {
      if (score) sum += score->floatValue();
    });
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_StageScoring);

// Demotion, sort and the section stage, on the entries of a request parsed
// onto the call's arena (untimed) and a response on the same arena.
void BM_StageSections(benchmark::State& state) {
  using kvz::autocomplete::KVZAutocompletePersonalizationRequest;
  using kvz::autocomplete::KVZAutocompletePersonalizationResponse;
  const Fixture& f = fixture();
  std::optional<google::protobuf::Arena> arena;
  for (auto _ : state) {
    state.PauseTiming();
    arena.emplace(ranker::callArenaOptions());
    auto& request = *google::protobuf::Arena::CreateMessage<KVZAutocompletePersonalizationRequest>(&*arena);
    request.ParsePartialFromArray(f.bytes.data(), static_cast<int>(f.bytes.size()));
    ranker::EntryList clients = ranker::takeEntries(*request.mutable_client_entries());
    ranker::EntryList servers = ranker::takeEntries(*request.mutable_server_entries());
    auto& response = *google::protobuf::Arena::CreateMessage<KVZAutocompletePersonalizationResponse>(&*arena);
    state.ResumeTiming();

    ranker::applyDistanceDemotion(clients, request, 600, 10, 50000, 86400);
    std::sort(clients.begin(), clients.end(),
              [](const auto& a, const auto& b) { return ranker::scoreOrder(*a, *b); });
    const auto& place = request.place_response();
    ranker::buildResponseSections(
        clients, servers, 0.3f, place, ranker::sectionCount(place),
        ranker::clientOnlySectionIndex(place), ranker::interleaveSectionIndex(place),
        true, response);
    benchmark::DoNotOptimize(response.sections_size());
  }
}
BENCHMARK(BM_StageSections);

// The section stage alone on the large section shapes (see
// BM_EngineRankSectionShape), on the entries of a request parsed onto the
// call's arena (untimed) and a response on the same arena.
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
    ->ArgsProduct({{0, 1, 2}, {10000, 100000}})
    ->Unit(benchmark::kMillisecond);

void BM_StageSerialize(benchmark::State& state) {
  const Fixture& f = fixture();
  Bytes out;
  rankOnce(f, out);
  kvz::autocomplete::KVZAutocompletePersonalizationResponse response;
  response.ParsePartialFromArray(out.data(), static_cast<int>(out.size()));
  for (auto _ : state) benchmark::DoNotOptimize(ranker::serializeResponse(response));
}
BENCHMARK(BM_StageSerialize);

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
// libxgboost's (the median when the runs are repeated).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool repeated = run.run_type == Run::RT_Aggregate;
      if (repeated && run.aggregate_name != "median") continue;
      if (!repeated && medians_.count(run.run_name.function_name)) continue;
      (repeated ? medians_ : times_)[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double xgboost = timeOf("BM_LibxgboostPredict20Rows");
    if (xgboost <= 0) return;
    for (const char* name : {"BM_EngineRank", "BM_ModuleRank"}) {
      const double rank = timeOf(name);
      if (rank > 0) std::printf("%s / BM_LibxgboostPredict20Rows: %.3f\n", name, rank / xgboost);
    }
  }

 private:
  double timeOf(const std::string& name) const {
    if (auto it = medians_.find(name); it != medians_.end()) return it->second;
    if (auto it = times_.find(name); it != times_.end()) return it->second;
    return 0;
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
