// Metadata and the answer: the host's identifiers copied into the response,
// the status, the response's bytes and the one call of the completion
// handler.
#include "ranker/response_answer.h"

#include <climits>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/process_log/process_log.h"

namespace ranker {

using kvz::autocomplete::KVZAutocompletePersonalizationResponse;
using kvz::autocomplete::KVZAutocompleteResponseStatus;
using platform::processLog;
using platform::processLogf;

namespace {

// The exception answer's bytes (status 4 alone), for the one path that must
// not depend on building a message.
constexpr std::uint8_t kProcessingErrorAnswer[] = {0x20, 0x04};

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

}  // namespace

void Completion::answer(Bytes bytes) {
  if (called_) return;
  called_ = true;
  if (handler_) handler_(std::move(bytes), nullptr);
}

void Completion::answerProcessingErrorNoThrow() noexcept {
  try {
    answer(Bytes(std::begin(kProcessingErrorAnswer), std::end(kProcessingErrorAnswer)));
  } catch (...) {
  }
}

void writeResponseMetadata(const platform::object::Dictionary& metadata,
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

Bytes serializeResponse(const KVZAutocompletePersonalizationResponse& response) {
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

void answerWithStatus(KVZAutocompleteResponseStatus status, Completion& completion) {
  KVZAutocompletePersonalizationResponse response;
  response.set_status(status);
  completion.answer(serializeResponse(response));
}

void answerWithResponse(KVZAutocompletePersonalizationResponse& response, bool inferenceFailed, bool modelPresent,
                        Completion& completion) {
  if (inferenceFailed) {
    response.set_status(kStatusProcessingError);
    processLog("[XGBAutocompleteRanker] ❌ Ranking failed due to model inference error");
  } else if (modelPresent) {
    response.set_status(kStatusSuccess);
    processLog("[XGBAutocompleteRanker] ✅ Ranking completed successfully with ML model");
  } else {
    response.set_status(kStatusMissingModel);
    processLog("[XGBAutocompleteRanker] ⚠️ Ranking completed with fallback (no ML model)");
  }
  processLog("[XGBAutocompleteRanker] 📤 Serializing response for return");
  Bytes bytes = serializeResponse(response);
  processLogf("[XGBAutocompleteRanker] 🏁 Ranking process completed - returning %zu bytes", bytes.size());
  completion.answer(std::move(bytes));
}

}  // namespace ranker
