// Scoring with the bundled example model: through the model wrapper and the
// runtime (as the ranking engine does), the bare evaluator, and libxgboost
// predicting the same rows on one thread.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/ml/gbt_model.h"
#include "platform/ml/testing/xgboost_trainer.h"
#include "ranker/client_ranking_frelkav.h"
#include "ranker/client_server_sample.h"

namespace {

namespace ml = platform::ml;
using platform::object::Number;

// Sizes the fixture's rows and samples, the stack buffers for margins and the counts given to
// perSample. The 20 in the benchmark names is plain text and does not follow this value.
constexpr size_t kRequestSamples = 20;

struct Fixture {
  ml::ModelPtr model;
  // Borrowed from model, so it is valid only while model holds the same object.
  const ml::GbtModel* gbt;
  std::optional<ml::testing::XGBooster> xgboost;
  std::vector<std::unique_ptr<ranker::ClientSample>> samples;
  std::vector<float> rows;  // the same samples as dense rows of the 73 inputs
  size_t trees;
  size_t inputs;

  Fixture() {
    auto loaded = ml::loadModel(AR_EXAMPLE_MODEL_COMPILED);
    if (!loaded.ok()) throw std::runtime_error(loaded.error().localizedDescription());
    model = loaded.value();
    gbt = static_cast<const ml::GbtModel*>(model.get());
    trees = gbt->forest().treeCount();
    inputs = gbt->forest().feature_names.size();
    // Must be the same model as the compiled one loaded above, since the check at the end of this
    // constructor compares their results exactly.
    std::ifstream in(AR_EXAMPLE_MODEL_SOURCE);
    std::stringstream text;
    text << in.rdbuf();
    xgboost.emplace(ml::testing::XGBooster::fromJson(text.str()));

    // Samples always carry numbers (no NaN), as the feature sample fills them.
    auto data = ml::testing::syntheticData(kRequestSamples, ranker::modelInputNames(), 5, 0.0);
    // Row-major: input i of sample s is at s * inputs + i, so with 73 inputs, input 5 of sample 2
    // is at 151. The generator takes its columns from modelInputNames() while the stride comes
    // from the forest, so both must agree in count and order.
    rows = data.values;
    for (size_t s = 0; s < kRequestSamples; ++s) {
      auto sample = std::make_unique<ranker::ClientSample>(Number(int64_t{75}), false);
      for (size_t i = 0; i < inputs; ++i)
        sample->populateFeatureMLModel(rows[s * inputs + i], data.feature_names[i]);
      samples.push_back(std::move(sample));
    }
    // Both sides must compute the same probabilities, bit for bit.
    const std::vector<float> expected = xgboost->predictDense(rows.data(), kRequestSamples, inputs);
    // Float != is also true when either side is NaN, so a NaN result counts as a disagreement.
    // Only probability() is compared here, not the batch or wrapper paths.
    for (size_t s = 0; s < kRequestSamples; ++s)
      if (gbt->probability(rows.data() + s * inputs) != expected[s])
        throw std::runtime_error("the runtime and libxgboost disagree on row " + std::to_string(s));
  }
};

// Never destroyed: libxgboost's own statics may be gone by the time exit
// handlers would free the booster.
Fixture& fixture() {
  // Built on the first call. Each benchmark calls fixture() before its loop, so loading and
  // checking stay out of the timings.
  static Fixture* f = new Fixture;
  return *f;
}

// Time per sample and per tree of one sample, shown with their units.
void perSample(benchmark::State& state, size_t samples) {
  // Call this after the timed loop, when iterations() holds the final count. For example, 1000
  // iterations of 20 samples give n = 20000; over 0.01 s the inverted rate is 500 ns per sample,
  // or 5 ns per tree with 100 trees.
  const double n = static_cast<double>(state.iterations() * samples);
  const auto invertedRate = benchmark::Counter::kIsRate | benchmark::Counter::kInvert;
  state.counters["per_sample"] = benchmark::Counter(n, invertedRate);
  state.counters["per_tree"] = benchmark::Counter(n * static_cast<double>(fixture().trees), invertedRate);
}

void BM_Wrapper_OneSample(benchmark::State& state) {
  Fixture& f = fixture();
  ranker::ClientRankingFrelkav wrapper(f.model);
  for (auto _ : state) benchmark::DoNotOptimize(wrapper.classifyFromMLModel(nullptr, *f.samples[0]));
  perSample(state, 1);
}

void BM_Wrapper_RequestOf20(benchmark::State& state) {
  Fixture& f = fixture();
  ranker::ClientRankingFrelkav wrapper(f.model);
  for (auto _ : state)
    for (auto& sample : f.samples) benchmark::DoNotOptimize(wrapper.classifyFromMLModel(nullptr, *sample));
  perSample(state, kRequestSamples);
}

void BM_Runtime_Batch20(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<ml::DictionaryFeatureProvider> providers;
  for (auto& sample : f.samples) providers.push_back(ml::DictionaryFeatureProvider::make(sample->featuresDict()).value());
  std::vector<const ml::FeatureProvider*> inputs;
  // Pointers are taken only once providers is full, because a push_back that reallocates would
  // leave earlier ones dangling.
  for (auto& p : providers) inputs.push_back(&p);
  for (auto _ : state) benchmark::DoNotOptimize(f.model->predictions(inputs));
  perSample(state, kRequestSamples);
}

void BM_Evaluator_OneRow(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.gbt->probability(f.rows.data()));
  perSample(state, 1);
}

void BM_Evaluator_20Rows(benchmark::State& state) {
  Fixture& f = fixture();
  float margins[kRequestSamples];
  for (auto _ : state) {
    // Writes raw margins without the sigmoid, so this does slightly less work per row than the
    // probability() cases. It needs a model that has a fast form.
    ml::gbtFastMargins(*f.gbt->fastForest(), f.gbt->baseMarginValue(), f.rows.data(), kRequestSamples, f.inputs,
                       margins);
    benchmark::DoNotOptimize(margins);
  }
  perSample(state, kRequestSamples);
}

// The same rows as BM_Evaluator_20Rows through separate calls, so the gap between the two mostly
// shows what batching gains.
void BM_Evaluator_20RowsOneByOne(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state)
    for (size_t r = 0; r < kRequestSamples; ++r) benchmark::DoNotOptimize(f.gbt->probability(f.rows.data() + r * f.inputs));
  perSample(state, kRequestSamples);
}

void BM_ReferenceWalk_20Rows(benchmark::State& state) {
  Fixture& f = fixture();
  float margins[kRequestSamples];
  for (auto _ : state) {
    // Walks the forest's own nodes instead of the fast form, as a baseline for
    // BM_Evaluator_20Rows.
    ml::gbtMargins(f.gbt->forest(), f.gbt->baseMarginValue(), f.rows.data(), kRequestSamples, margins);
    benchmark::DoNotOptimize(margins);
  }
  perSample(state, kRequestSamples);
}

void BM_Libxgboost_OneRow(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.xgboost->predictDense(f.rows.data(), 1, f.inputs));
  perSample(state, 1);
}

// Any fixed cost of a predictDense call is spread over 20 rows here, but falls on a single row in
// BM_Libxgboost_OneRow.
void BM_Libxgboost_20Rows(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.xgboost->predictDense(f.rows.data(), kRequestSamples, f.inputs));
  perSample(state, kRequestSamples);
}

BENCHMARK(BM_Wrapper_OneSample);
BENCHMARK(BM_Wrapper_RequestOf20);
BENCHMARK(BM_Runtime_Batch20);
BENCHMARK(BM_Evaluator_OneRow);
BENCHMARK(BM_Evaluator_20Rows);
BENCHMARK(BM_Evaluator_20RowsOneByOne);
BENCHMARK(BM_ReferenceWalk_20Rows);
BENCHMARK(BM_Libxgboost_OneRow);
BENCHMARK(BM_Libxgboost_20Rows);

}  // namespace

BENCHMARK_MAIN();
