// Training and prediction through libxgboost's C API, for tests, tools and
// benchmarks only (the runtime never links libxgboost). Every call runs on one
// thread, so results are reproducible for a given seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace platform::ml::testing {

// Row-major values (NaN = missing), one label per row.
struct TrainingData {
  size_t rows = 0;
  size_t cols = 0;
  std::vector<float> values;
  std::vector<float> labels;
  std::vector<std::string> feature_names;
};

// A deterministic 64-bit generator with its own conversions (the standard
// distributions differ between libraries).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next();
  double uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }  // [0, 1)
  bool chance(double p) { return uniform() < p; }
  uint64_t below(uint64_t n) { return next() % n; }

 private:
  uint64_t state_;
};

// Synthetic binary-classification data: a mix of flags, small integers,
// scores in [0, 1) and distances (with -100000 for "unknown"), a fraction of
// NaN entries, and labels drawn from a noisy logistic function of them.
TrainingData syntheticData(size_t rows, std::vector<std::string> featureNames, uint64_t seed, double nanFraction);

class XGBooster {
 public:
  using Params = std::vector<std::pair<std::string, std::string>>;

  // Trains `rounds` boosting rounds; params are passed as given, after
  // "nthread" = "1".
  static XGBooster train(const TrainingData& data, const Params& params, int rounds);
  // A booster from an XGBoost JSON model text, predicting on one thread.
  static XGBooster fromJson(const std::string& text);

  XGBooster(XGBooster&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  XGBooster& operator=(XGBooster&&) = delete;
  ~XGBooster();

  // The XGBoost JSON model.
  void saveJson(const std::filesystem::path& path) const;
  std::string json() const;
  // Probabilities of `count` row-major rows (NaN = missing), via PredictFromDense.
  std::vector<float> predictDense(const float* rows, size_t count, size_t cols) const;

 private:
  explicit XGBooster(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace platform::ml::testing
