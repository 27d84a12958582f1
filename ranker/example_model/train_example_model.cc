// Trains the bundled example ranking model on synthetic data and writes it in
// the source format (XGBoost JSON). Reproducible: fixed seed, one thread.
//
//   train_example_model OUT.drunel
#include <cstdio>
#include <exception>

#include "platform/ml/testing/xgboost_trainer.h"
#include "ranker/feature_names.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.drunel\n", argv[0]);
    return 2;
  }
  namespace testing = platform::ml::testing;
  try {
    const auto data = testing::syntheticData(20000, ranker::modelInputNames(), /*seed=*/20240601, /*nanFraction=*/0.02);
    const auto booster = testing::XGBooster::train(data,
                                                   {{"objective", "binary:logistic"},
                                                    {"max_depth", "6"},
                                                    {"eta", "0.1"},
                                                    {"base_score", "0.5"},
                                                    {"tree_method", "hist"},
                                                    {"seed", "7"}},
                                                   /*rounds=*/300);
    booster.saveJson(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  return 0;
}
