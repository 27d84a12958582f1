// Scoring over a grid of model shapes: 100 to 3000 trees of max_depth 4 to 10
// over the model's 73 inputs, each trained by libxgboost on synthetic data
// when its cases first run (so --benchmark_filter can pick one shape and train
// only that one). For every shape, 1 and 20 rows with no and with 10% missing
// inputs, timed on the runtime's evaluator and on libxgboost predicting the
// same rows on one thread. After the run, a table gives both times per tree
// and row, their ratio, and the fast forest's memory beside that of the
// forest's real nodes.
#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/ml/gbt_model.h"
#include "platform/ml/testing/xgboost_trainer.h"
#include "platform/ml/xgboost_source.h"
#include "ranker/feature_names.h"

namespace {

namespace ml = platform::ml;
using ml::testing::XGBooster;

constexpr size_t kTreeCounts[] = {100, 300, 1000, 3000};
constexpr int kDepths[] = {4, 6, 8, 10};
constexpr size_t kRowCounts[] = {1, 20};
constexpr int kMissingPercents[] = {0, 10};
constexpr size_t kMaxRows = 20;

// Training: few rows and coarse bins keep the whole grid's training to a
// couple of minutes on one core (libxgboost's time grows with the nodes it
// makes, and more rows or bins make it far slower); no minimum child weight,
// so trees grow as deep as the data lets them rather than stopping once the
// model fits.
constexpr size_t kTrainingRows = 1000;
constexpr double kTrainingMissing = 0.1;
constexpr uint64_t kTrainingSeed = 11;
// The timed rows: one seed for both fractions, so the rows with 10% missing
// are those without, some entries blanked out.
constexpr uint64_t kRowSeed = 12;

struct Shape {
  size_t trees;
  int depth;
  std::string name() const { return "trees:" + std::to_string(trees) + "/depth:" + std::to_string(depth); }
};

// What the table shows of a shape's memory, kept after its models are dropped.
struct Memory {
  std::optional<size_t> fast_bytes;  // empty: the model keeps the reference walk
  size_t real_node_bytes = 0;
};
std::map<std::string, Memory> memoryByShape;
double trainingSeconds = 0;  // all shapes trained so far

// Real node storage: each split the trainer made holds a threshold key, a
// feature and a default direction (a GbtFastSplit, 8 bytes), each leaf one
// float (4 bytes). The fast forest's complete trees hold more: pass splits
// and copied leaves wherever a tree stops short of the common depth.
size_t realNodeBytes(const ml::GbtForest& forest) {
  size_t splits = 0;
  for (const ml::GbtNode& node : forest.nodes) splits += node.feature != ml::GbtNode::kLeaf;
  const size_t leaves = forest.nodes.size() - splits;
  return splits * sizeof(ml::GbtFastSplit) + leaves * sizeof(float);
}

// Probabilities of `count` rows by the runtime's evaluator, as the model
// computes them: one row through probability(), several through the batched
// walk (the reference walk when the forest has no fast form).
void runtimeProbabilities(const ml::GbtModel& model, const float* rows, size_t count, float* out) {
  const size_t cols = model.forest().feature_names.size();
  if (count == 1) {
    out[0] = model.probability(rows);
    return;
  }
  if (model.fastForest())
    ml::gbtFastMargins(*model.fastForest(), model.baseMarginValue(), rows, count, cols, out);
  else
    ml::gbtMargins(model.forest(), model.baseMarginValue(), rows, count, out);
  for (size_t r = 0; r < count; ++r) out[r] = ml::sigmoid(out[r]);
}

// One shape's booster, the runtime's model loaded from the booster's JSON
// text, and the timed rows (kMaxRows rows for each missing fraction).
struct Models {
  Shape shape;
  XGBooster booster;
  std::unique_ptr<ml::GbtModel> model;
  std::map<int, std::vector<float>> rows;  // by missing percent
  size_t cols;

  static XGBooster train(const Shape& shape, const std::vector<std::string>& names) {
    auto data = ml::testing::syntheticData(kTrainingRows, names, kTrainingSeed, kTrainingMissing);
    return XGBooster::train(data,
                            {{"objective", "binary:logistic"},
                             {"max_depth", std::to_string(shape.depth)},
                             {"eta", "0.1"},
                             {"tree_method", "hist"},
                             {"max_bin", "32"},
                             {"min_child_weight", "0"},
                             {"seed", std::to_string(kTrainingSeed)}},
                            static_cast<int>(shape.trees));
  }

  explicit Models(const Shape& s) : shape(s), booster(train(s, ranker::modelInputNames())) {
    const std::vector<std::string>& names = ranker::modelInputNames();
    cols = names.size();
    auto forest = ml::parseXGBoostJson(booster.json());
    if (!forest.ok()) throw std::runtime_error(forest.error().localizedDescription());
    model = std::make_unique<ml::GbtModel>(std::move(forest.value()));
    Memory& memory = memoryByShape[shape.name()];
    if (model->fastForest()) memory.fast_bytes = ml::gbtFastForestBytes(*model->fastForest());
    memory.real_node_bytes = realNodeBytes(model->forest());

    // Both sides must compute the same probabilities, bit for bit, on every
    // timed row by every path the runtime's cases take.
    for (int percent : kMissingPercents) {
      rows[percent] = ml::testing::syntheticData(kMaxRows, names, kRowSeed, percent / 100.0).values;
      const float* values = rows[percent].data();
      const std::vector<float> expected = booster.predictDense(values, kMaxRows, cols);
      float batch[kMaxRows];
      runtimeProbabilities(*model, values, kMaxRows, batch);
      for (size_t r = 0; r < kMaxRows; ++r) {
        float one;
        runtimeProbabilities(*model, values + r * cols, 1, &one);
        if (std::bit_cast<uint32_t>(one) != std::bit_cast<uint32_t>(expected[r]) ||
            std::bit_cast<uint32_t>(batch[r]) != std::bit_cast<uint32_t>(expected[r]))
          throw std::runtime_error(shape.name() + ": the runtime and libxgboost disagree on row " + std::to_string(r) +
                                   " with " + std::to_string(percent) + "% missing");
      }
    }
  }
};

// The models of the shape whose cases are running. Cases run shape by shape,
// so one shape's models are held at a time and dropped when the next shape's
// cases start. The last ones are never destroyed: libxgboost's own statics may
// be gone by the time exit handlers would free the booster.
Models* current = nullptr;

Models& modelsFor(const Shape& shape) {
  if (current == nullptr || current->shape.trees != shape.trees || current->shape.depth != shape.depth) {
    delete current;
    current = nullptr;
    const auto start = std::chrono::steady_clock::now();
    current = new Models(shape);
    trainingSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return *current;
}

// A case's time per tree and row, shown with its unit.
void perTreeRow(benchmark::State& state, const Shape& shape, size_t rows) {
  const double n = static_cast<double>(state.iterations() * rows * shape.trees);
  state.counters["per_tree_row"] = benchmark::Counter(n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The shape's models, or nullptr with the case skipped when training,
// loading or the bit-exactness check failed (once: the failure is kept for
// the shape's other cases).
Models* modelsOrSkip(benchmark::State& state, const Shape& shape) {
  static std::map<std::string, std::string> failures;
  if (auto failed = failures.find(shape.name()); failed != failures.end()) {
    state.SkipWithError(failed->second.c_str());
    return nullptr;
  }
  try {
    return &modelsFor(shape);
  } catch (const std::exception& e) {
    state.SkipWithError(failures.emplace(shape.name(), e.what()).first->second.c_str());
    return nullptr;
  }
}

void runtimeCase(benchmark::State& state, Shape shape, size_t count, int percent) {
  Models* models = modelsOrSkip(state, shape);
  if (models == nullptr) return;
  const ml::GbtModel& model = *models->model;
  if (!model.fastForest()) state.SetLabel("reference walk");
  const float* rows = models->rows.at(percent).data();
  float out[kMaxRows];
  for (auto _ : state) {
    runtimeProbabilities(model, rows, count, out);
    benchmark::DoNotOptimize(out);
  }
  perTreeRow(state, shape, count);
}

void libxgboostCase(benchmark::State& state, Shape shape, size_t count, int percent) {
  Models* models = modelsOrSkip(state, shape);
  if (models == nullptr) return;
  const float* rows = models->rows.at(percent).data();
  for (auto _ : state) benchmark::DoNotOptimize(models->booster.predictDense(rows, count, models->cols));
  perTreeRow(state, shape, count);
}

// One line of the table: a shape, a row count and a missing fraction, with
// the names of its two cases.
struct Line {
  Shape shape;
  size_t rows;
  int percent;
  std::string runtime;
  std::string libxgboost;
};

std::vector<Line> registerGrid() {
  std::vector<Line> lines;
  for (size_t trees : kTreeCounts)
    for (int depth : kDepths)
      for (size_t rows : kRowCounts)
        for (int percent : kMissingPercents) {
          const Shape shape{trees, depth};
          const std::string name = "Grid/" + shape.name() + "/rows:" + std::to_string(rows) +
                                   "/missing:" + std::to_string(percent);
          Line line{shape, rows, percent, name + "/runtime", name + "/libxgboost"};
          // Runtime and libxgboost alternate, so both meet the same noise.
          benchmark::RegisterBenchmark(line.runtime.c_str(), runtimeCase, shape, rows, percent);
          benchmark::RegisterBenchmark(line.libxgboost.c_str(), libxgboostCase, shape, rows, percent);
          lines.push_back(std::move(line));
        }
  return lines;
}

// The console output, then the table (the median when the runs are repeated).
class GridReporter : public benchmark::ConsoleReporter {
 public:
  explicit GridReporter(std::vector<Line> lines)
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None), lines_(std::move(lines)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool repeated = run.run_type == Run::RT_Aggregate;
      if (repeated && run.aggregate_name != "median") continue;
      if (!repeated && medians_.count(run.run_name.function_name)) continue;
      auto counter = run.counters.find("per_tree_row");
      if (counter == run.counters.end()) continue;
      (repeated ? medians_ : singles_)[run.run_name.function_name] = counter->second.value * 1e9;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-22s %4s %7s %13s %13s %8s %14s %14s %8s\n", "shape", "rows", "missing", "runtime ns/tr",
                "xgboost ns/tr", "rt/xgb", "forest bytes", "real bytes", "fast/real");
    for (const Line& line : lines_) {
      const double runtime = nsOf(line.runtime), xgboost = nsOf(line.libxgboost);
      if (runtime <= 0 && xgboost <= 0) continue;
      std::printf("%-22s %4zu %6d%% %13s %13s %8s", line.shape.name().c_str(), line.rows, line.percent,
                  figure(runtime, "%.3f").c_str(), figure(xgboost, "%.3f").c_str(),
                  runtime > 0 && xgboost > 0 ? figure(runtime / xgboost, "%.3f").c_str() : "-");
      auto memory = memoryByShape.find(line.shape.name());
      if (memory == memoryByShape.end()) {
        std::printf("\n");
      } else if (!memory->second.fast_bytes) {
        std::printf(" %14s %14zu %8s\n", "reference walk", memory->second.real_node_bytes, "-");
      } else {
        const size_t fast = *memory->second.fast_bytes, real = memory->second.real_node_bytes;
        std::printf(" %14zu %14zu %8.2f\n", fast, real, static_cast<double>(fast) / static_cast<double>(real));
      }
    }
    std::printf("%zu shapes trained, loaded and checked in %.1f s\n", memoryByShape.size(), trainingSeconds);
  }

 private:
  double nsOf(const std::string& name) const {
    if (auto it = medians_.find(name); it != medians_.end()) return it->second;
    if (auto it = singles_.find(name); it != singles_.end()) return it->second;
    return 0;
  }
  static std::string figure(double value, const char* format) {
    if (value <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
  }

  std::vector<Line> lines_;
  std::map<std::string, double> medians_;
  std::map<std::string, double> singles_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<Line> lines = registerGrid();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  GridReporter reporter(std::move(lines));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
