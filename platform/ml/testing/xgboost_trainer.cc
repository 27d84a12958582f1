/*
 * Makes reproducible training data from a seed and wraps XGBoost's C API to train, load, save and
 * run boosters. Data flows from syntheticData into train, and the resulting booster gives its JSON
 * text or its predictions; fromJson takes such a text back. Both factories hand the raw handle to
 * an XGBooster as soon as it exists, so a later failed call still frees it. Failures of the C API
 * surface as exceptions through check, except in the destructor.
 */
#include "platform/ml/testing/xgboost_trainer.h"

#include <xgboost/c_api.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace platform::ml::testing {
namespace {

// The C API returns nonzero on failure and keeps the message aside, so it is read here, before
// another call can replace it.
void check(int status, const char* what) {
  if (status != 0) throw std::runtime_error(std::string(what) + ": " + XGBGetLastError());
}

}  // namespace

uint64_t Random::next() {
  // splitmix64
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  // Shifts with xor and multiplications by odd constants can each be undone modulo 2^64, so
  // distinct states give distinct outputs.
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The order of the draws is part of the result: adding, removing or moving one changes the data
// that follows it for the same seed.
TrainingData syntheticData(size_t rows, std::vector<std::string> featureNames, uint64_t seed, double nanFraction) {
  Random random(seed);
  TrainingData data;
  data.rows = rows;
  data.cols = featureNames.size();
  // Moved only after its size was read for cols.
  data.feature_names = std::move(featureNames);
  // Each column gets a kind and a weight in the label's logit.
  std::vector<int> kind(data.cols);
  std::vector<double> weight(data.cols);
  for (size_t c = 0; c < data.cols; ++c) {
    kind[c] = static_cast<int>(random.below(4));
    // In [-1.5, 1.5), so a column can push the label either way.
    weight[c] = (random.uniform() - 0.5) * 3.0;
  }
  data.values.resize(rows * data.cols);
  data.labels.resize(rows);
  for (size_t r = 0; r < rows; ++r) {
    double logit = -0.3;
    for (size_t c = 0; c < data.cols; ++c) {
      float v;
      double contribution;
      switch (kind[c]) {
        case 0:  // flag
          v = random.chance(0.25) ? 1.0f : 0.0f;
          contribution = v;
          break;
        case 1:  // small integer
          v = static_cast<float>(random.below(8));
          // Maps 0 to 7 onto -1 to 1.
          contribution = (v - 3.5) / 3.5;
          break;
        case 2:  // score
          v = static_cast<float>(random.uniform());
          contribution = v * 2 - 1;
          break;
        default:  // distance, sometimes unknown
          if (random.chance(0.3)) {
            v = -100000.0f;
            // A fixed share, because the distance formula below would give about e^20 for -100000.
            contribution = 0.5;
          } else {
            v = static_cast<float>(std::floor(random.uniform() * 50000));
            // Falls with distance: 0.5 at 0, about -0.13 at 5000, and close to -0.5 far out.
            contribution = std::exp(-v / 5000.0) - 0.5;
          }
      }
      // Drawn for each entry whatever nanFraction is, so changing the fraction doesn't shift the
      // later draws.
      if (random.chance(nanFraction)) {
        v = std::nanf("");
        contribution = 0;
      }
      data.values[r * data.cols + c] = v;
      logit += weight[c] * contribution;
    }
    logit += (random.uniform() - 0.5) * 2.0;
    // The label is drawn with the logistic probability, not cut at a threshold: a logit of 0 gives
    // 1 half of the time.
    data.labels[r] = random.uniform() < 1.0 / (1.0 + std::exp(-logit)) ? 1.0f : 0.0f;
  }
  return data;
}

XGBooster XGBooster::train(const TrainingData& data, const Params& params, int rounds) {
  DMatrixHandle matrix;
  check(XGDMatrixCreateFromMat(data.values.data(), data.rows, data.cols, std::nanf(""), &matrix), "create matrix");
  check(XGDMatrixSetFloatInfo(matrix, "label", data.labels.data(), data.rows), "set labels");
  // Holds pointers into data.feature_names, which stays alive and unchanged for both calls that
  // use them.
  std::vector<const char*> names;
  for (const std::string& name : data.feature_names) names.push_back(name.c_str());
  check(XGDMatrixSetStrFeatureInfo(matrix, "feature_name", names.data(), names.size()), "set feature names");
  BoosterHandle booster;
  check(XGBoosterCreate(&matrix, 1, &booster), "create booster");
  XGBooster result(booster);
  // Set on the booster as well as on the matrix, so that the saved model names its features;
  // parseXGBoostJson refuses a source without them.
  check(XGBoosterSetStrFeatureInfo(booster, "feature_name", names.data(), names.size()), "set feature names");
  check(XGBoosterSetParam(booster, "nthread", "1"), "set nthread");
  for (const auto& [key, value] : params) check(XGBoosterSetParam(booster, key.c_str(), value.c_str()), key.c_str());
  for (int i = 0; i < rounds; ++i) check(XGBoosterUpdateOneIter(booster, i, matrix), "train");
  check(XGDMatrixFree(matrix), "free matrix");
  return result;
}

XGBooster XGBooster::fromJson(const std::string& text) {
  BoosterHandle booster;
  check(XGBoosterCreate(nullptr, 0, &booster), "create booster");
  XGBooster result(booster);
  check(XGBoosterLoadModelFromBuffer(booster, text.data(), text.size()), "load model");
  check(XGBoosterSetParam(booster, "nthread", "1"), "set nthread");
  return result;
}

XGBooster::~XGBooster() {
  // A moved-from booster holds null, so the handle is freed once. The status is dropped, since a
  // destructor must not throw.
  if (handle_ != nullptr) XGBoosterFree(handle_);
}

void XGBooster::saveJson(const std::filesystem::path& path) const {
  // Written from the buffer: the library picks its format from the file
  // extension, and a model source is JSON whatever its name.
  const std::string text = json();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot write " + path.string());
  const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose comes first in the condition, so the file is closed even after a short write; it also
  // flushes, so its failure can mean lost data.
  if (std::fclose(file) != 0 || !ok) throw std::runtime_error("cannot write " + path.string());
}

std::string XGBooster::json() const {
  bst_ulong length;
  const char* bytes;
  check(XGBoosterSaveModelToBuffer(handle_, R"({"format": "json"})", &length, &bytes), "save model");
  // The buffer belongs to the library and lasts only until a later call, hence the copy.
  return std::string(bytes, length);
}

std::vector<float> XGBooster::predictDense(const float* rows, size_t count, size_t cols) const {
  char array[256];
  // Describes the caller's memory by address without copying it, so `rows` must stay valid through
  // the call. Two rows of three columns give the shape [2, 3].
  std::snprintf(array, sizeof array,
                R"({"data": [%llu, true], "shape": [%zu, %zu], "typestr": "<f4", "version": 3})",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(rows)), count, cols);
  const char* config =
      R"({"type": 0, "training": false, "iteration_begin": 0, "iteration_end": 0, "strict_shape": false, "missing": NaN, "cache_id": 0})";
  const bst_ulong* shape;
  bst_ulong dims;
  const float* out;
  check(XGBoosterPredictFromDense(handle_, array, config, nullptr, &shape, &dims, &out), "predict");
  // Copies one float per row out of the library's own buffer, as a single-output booster gives.
  return std::vector<float>(out, out + count);
}

}  // namespace platform::ml::testing
