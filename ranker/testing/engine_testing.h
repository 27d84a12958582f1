// Test helpers for the engine: one call ranked with its answer and log, the
// request's bytes, hex texts of answers, and an engine whose wrapper holds
// no model.
#pragma once

#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "autocomplete/ranking_exchange.pb.h"
#include "platform/ml/model.h"
#include "platform/object/object.h"
#include "ranker/ranker_configuration.h"
#include "ranker/testing/scripted_model.h"
#include "ranker/xgb_autocomplete_ranker.h"

namespace ranker::testing {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The experiment settings' defaults, with the module enabled.
inline constexpr AutocompleteRankerConfiguration kEnabled{.enableAutocompleteRankerModule = true};

// The eight parameter lines of a call with kEnabled.
extern const std::vector<std::string> kParameterLines;

// What one call gave: how often the handler was called, the answer's bytes
// and message, and the process-log lines written during the call.
struct Outcome {
  int calls = 0;
  Bytes bytes;
  kvz::autocomplete::KVZAutocompletePersonalizationResponse response;
  std::vector<std::string> log;
};

Bytes bytesOf(const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request);
std::string hexOf(const Bytes& bytes);
// The hex text of the bytes that `hex` spells, as hexOf writes it.
std::string normalHex(std::string_view hex);

// One call of the engine; the handler must be called with bytes and no error.
Outcome rank(const XGBAutocompleteRanker& engine, const Bytes& data, const platform::ml::ModelPtr& model,
             const platform::object::Dictionary& metadata = {},
             const AutocompleteRankerConfiguration& c = kEnabled);
// One call with a model that answers the script.
Outcome rank(const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request, std::vector<Answer> script,
             const platform::object::Dictionary& metadata = {},
             const AutocompleteRankerConfiguration& c = kEnabled);

// The labels of a response section's entries, in order.
std::vector<std::string> labels(const kvz::autocomplete::KVZAutocompletePersonalizedSection& section);
bool contains(const std::vector<std::string>& lines, const std::string& line);

// The engine with a wrapper that holds no model: the branches of an absent model.
class RankerWithoutModel : public XGBAutocompleteRanker {
 protected:
  std::shared_ptr<ClientRankingFrelkav> makeModelWrapper(const platform::ml::ModelPtr& model) const override;
};

}  // namespace ranker::testing
