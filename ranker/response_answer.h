// Metadata and the answer (response_answer.cc): the response's metadata and
// status, its bytes, and the one call of the completion handler.
#pragma once

#include <utility>

#include "autocomplete/ranking_exchange.pb.h"
#include "platform/object/object.h"
#include "ranker/xgb_autocomplete_ranker.h"

namespace ranker {

// The statuses the engine sets; 0, 3 and 6 are never set.
inline constexpr auto kStatusSuccess = kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_SUCCESS;
inline constexpr auto kStatusMissingModel = kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_MISSING_MODEL_ERROR;
inline constexpr auto kStatusProcessingError = kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_PROCESSING_ERROR;
inline constexpr auto kStatusDisabled = kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_RANKER_MODULE_DISABLED;

// Calls the host's handler at most once. It is marked called before the
// call, so a handler that throws is not called a second time by the
// exception answer.
class Completion {
 public:
  explicit Completion(CompletionHandler handler) : handler_(std::move(handler)) {}

  void answer(Bytes bytes);
  // The exception answer (status 4 alone) from fixed bytes, for when building
  // it the usual way failed too.
  void answerProcessingErrorNoThrow() noexcept;

 private:
  CompletionHandler handler_;
  bool called_ = false;
};

// writeResponseMetadata: copies the identifiers of the metadata dictionary
// into the response. A value of the wrong kind raises platform::object::Exception.
void writeResponseMetadata(const platform::object::Dictionary& modelMetadata,
                           kvz::autocomplete::KVZAutocompletePersonalizationResponse& response);
// serializeResponse: the response's bytes, written without the required-field check.
Bytes serializeResponse(const kvz::autocomplete::KVZAutocompletePersonalizationResponse& response);
// answerWithStatus: a fresh response holding only the status, answered.
void answerWithStatus(kvz::autocomplete::KVZAutocompleteResponseStatus status, Completion& completion);
// answerWithResponse: sets and logs the status (4 after a failed
// classification, else 1 with the model, 2 without), then answers with the
// response's bytes.
void answerWithResponse(kvz::autocomplete::KVZAutocompletePersonalizationResponse& response, bool inferenceFailed,
                        bool modelPresent, Completion& completion);

}  // namespace ranker
