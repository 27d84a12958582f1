/*
 * Answers four of model.h's loader calls with one fixed kUnsupportedModel error, reading and
 * writing no file. model_loading.cc defines the same functions, so a program can link only one of
 * the two.
 */
#include "platform/ml/model.h"

namespace platform::ml {
namespace {
Error notYet() { return Error(ErrorCode::kUnsupportedModel, "Model loading is not available yet."); }
}  // namespace

Result<ModelPtr> loadModel(const std::filesystem::path&, const ModelConfiguration&) { return notYet(); }
Result<ModelPtr> loadModelFromSource(const std::filesystem::path&, const ModelConfiguration&) { return notYet(); }
Result<std::filesystem::path> compileModel(const std::filesystem::path&) { return notYet(); }
Result<std::filesystem::path> compileModelTo(const std::filesystem::path&, const std::filesystem::path&) {
  return notYet();
}

}  // namespace platform::ml
