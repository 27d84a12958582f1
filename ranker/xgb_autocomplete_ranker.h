// The ranking engine: one call ranks one autocomplete request.
//
//   ranker::XGBAutocompleteRanker engine;
//   engine.rankWithRequestData(requestBytes, hostModel, metadata,
//                              600, 10, 50000, 86400, /*enabled=*/true, 0, 0,
//                              [](std::optional<ranker::Bytes> response, std::exception_ptr) {
//                                send(*response);
//                              });
//
// The completion handler is called exactly once, before the call returns,
// with the serialized KVZAutocompletePersonalizationResponse and no error.
// Every outcome is a status in the response:
//   1  ranked with the model
//   2  ranked without a model (the wrapper holds none)
//   4  a classification failed (the response is complete), or the request
//      ended with an exception, could not be parsed, or holds an entry that
//      would nest past the parser's default limit in the answer (status only)
//   5  no model from the host, module disabled, or query not longer than
//      lengthThreshold (status only)
// The engine holds no state: one object serves concurrent calls. Its lines go
// to the plain process log, each beginning with "[XGBAutocompleteRanker] ".
//
// One call runs through the engine's files in this order, each stage
// declared in the header beside its file (the working entries they pass on
// in ranker/entry_list.h):
//   xgb_autocomplete_ranker.cc  the parameter log, the exception boundary,
//                               the early answers and the order of the
//                               stages below
//   request_parsing.cc          the request parsed within the answer's
//                               nesting limits, its entries taken out
//   entry_scoring.cc            the samples and the model's scores, handed
//                               to the entries; the score threshold
//   distance_demotion.cc        far client entries' scores divided
//   response_sections.cc        every entry placed into the response's sections
//   response_answer.cc          metadata, status, the bytes and the one call
//                               of the completion handler
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace platform::ml {
class Model;
}
namespace platform::object {
class Dictionary;
}

namespace ranker {

class ClientRankingFrelkav;
class Completion;
struct RankParameters;

// The bytes of a serialized message.
using Bytes = std::vector<std::uint8_t>;
// The completion handler: (response bytes, error); the engine always passes bytes and no error.
using CompletionHandler = std::function<void(std::optional<Bytes>, std::exception_ptr)>;

// XGBAutocompleteRanker: the ranking engine; each call ranks one request, from its bytes to its answer's.
class XGBAutocompleteRanker {
 public:
  XGBAutocompleteRanker() = default;
  virtual ~XGBAutocompleteRanker() = default;

  // rankWithRequestData: ranks the serialized request with the host's model
  // (platform::ml::ModelPtr, possibly null), its metadata and the seven
  // tuning values, and answers through the completion handler.
  void rankWithRequestData(std::span<const std::uint8_t> requestData,
                           const std::shared_ptr<const platform::ml::Model>& model,
                           const platform::object::Dictionary& modelMetadata,
                           double viewportFreshnessThreshold, double scoreDemotionFactor,
                           double distanceThresholdForSuppression,
                           double ageThresholdForDistanceSuppression,
                           bool enableAutocompleteRankerModule, double serverScoreAdjustment,
                           double lengthThreshold, CompletionHandler completionHandler) const;

 protected:
  // The wrapper around the host's model, one per call. Tests override it to
  // reach the branches of a wrapper that holds no model.
  virtual std::shared_ptr<ClientRankingFrelkav> makeModelWrapper(
      const std::shared_ptr<const platform::ml::Model>& model) const;
  // How many entries one model request scores (kScoringBlockSize); tests
  // override it to compare other block sizes. A size of 0 counts as 1.
  virtual std::size_t scoringBlockSize() const;

 private:
  // Everything after the parameter log, inside the exception boundary: the
  // no-model answer, the wrapper, parsing, the gate and the stages.
  void parseAndRankRequest(const RankParameters& parameters, Completion& completion) const;
};

}  // namespace ranker
