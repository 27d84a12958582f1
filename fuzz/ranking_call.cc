/*
 * Turns a few choice bytes into a ranking setup, runs a request through it and judges the answer.
 * Choices::decode splits the bytes, the RankingCall constructor publishes factor levels and builds
 * a manager from a model and metadata, rank() runs the module, and answerFault() holds the answer
 * against what the setup allows. The client and the module are shared by all calls in the process,
 * and each constructor overwrites the published levels, so rank a call before building the next
 * one.
 */
#include "fuzz/ranking_call.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <google/protobuf/io/coded_stream.h>

#include "autocomplete/ranking_exchange.pb.h"
#include "fuzz/fuzz_check.h"
#include "module/autocomplete_ranker_configuration.h"
#include "module/autocomplete_ranker_module.h"
#include "platform/async/task.h"
#include "platform/experiment/qrb_client.h"
#include "platform/ml/gbt_model.h"
#include "platform/ml/testing/tiny_models.h"
#include "platform/ml/xgboost_source.h"
#include "platform/process_log/process_log.h"
#include "platform/system_log/system_log.h"

namespace fuzz {
namespace {

namespace ml = platform::ml;
namespace object = platform::object;
using platform::quorb::QRBClient;
using platform::quorb::QRBLevel;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Level values; index 0 of a factor nibble means "no level".
constexpr std::array<double, 16> kLevelValues = {
    0, 1, -1, 0.5, 3, 10, 600, 50000, 86400, 1e300, -1e300, kInf, -kInf, kNaN, 4294967296.0, 1e-300};


// The metadata keys the engine copies, and whether it reads a number.
struct MetadataKey {
  const char* name;
  bool number;
};
// The position picks the bits that drive a key: key i reads two bits of metadata[i / 4], so key 5
// reads bits 2 and 3 of metadata[1]. Reordering the table changes what saved inputs mean.
constexpr MetadataKey kMetadataKeys[8] = {
    {"MLModelVersionStringKey", false}, {"QuorbRolloutID", false},   {"QuorbRolloutDeploymentID", true},
    {"QuorbFactorPackID", false},       {"QuorbRampID", false},      {"QuorbExperimentID", false},
    {"QuorbTreatmentID", false},        {"QuorbExperimentDeploymentID", true}};

// Probabilities a scripted model answers, in and outside [0, 1].
constexpr std::array<double, 16> kProbabilities = {
    0, 1, 0.5, 0.7, 0.3, kNaN, kInf, -kInf, 1e-45, -0.5, 2, 1e30, 0.999999, 1e-8, 0.25, 0.75};

ml::FeatureSet classProbabilities(ml::Int64DoubleDictionary classes) {
  ml::FeatureSet output;
  output.set("classProbability", ml::FeatureValue::fromDictionary(std::move(classes)));
  return output;
}

// Answers scripted probabilities; the failing variant goes wrong at one call
// (an error, no class 1, no output at all, or one of three kinds of throw).
class ChoiceModel final : public ml::Model {
 public:
  ChoiceModel(std::uint8_t param, bool failing) : param_(param), failing_(failing) {}
  const ml::ModelDescription& modelDescription() const override { return description_; }

  ml::Result<ml::FeatureSet> prediction(const ml::FeatureProvider&, const ml::PredictionOptions&) const override {
    const unsigned call = calls_.fetch_add(1, std::memory_order_relaxed);
    // The step of 5 shares no factor with 16, so sixteen calls in a row visit each probability
    // once. With param 3 the first three calls answer entries 3, 8 and 13: 0.7, 1e-45 and 1e-8.
    const double p = kProbabilities[(param_ + 5u * call) % kProbabilities.size()];
    // Bits 3 and 4 of the parameter pick which of the first four calls fails, and the remainder by
    // 6 picks how. Param 27 fails at call 3 (27 >> 3 is 3) with the standard exception (27 % 6 is
    // 3); if the model is asked fewer than four times, nothing fails.
    if (!failing_ || call != (param_ >> 3) % 4u) return classProbabilities({{0, 1.0 - p}, {1, p}});
    switch (param_ % 6) {
      case 0: return ml::Error(ml::ErrorCode::kMissingInput, "scripted failure");
      case 1: return classProbabilities({{0, 1.0}});
      case 2: return ml::FeatureSet();
      case 3: throw std::runtime_error("scripted standard exception");
      // An int is not a std::exception, so only a catch-all handler stops it.
      case 4: throw 7;
      default: throw object::Exception("ScriptedException", "scripted object runtime exception");
    }
  }

 private:
  std::uint8_t param_;
  bool failing_;
  ml::ModelDescription description_;
  // Counts the calls on this instance; chooseModel makes a new one each time, so the script
  // restarts at call 0. Mutable because prediction() is const, atomic so that concurrent
  // predictions get distinct numbers.
  mutable std::atomic<unsigned> calls_{0};
};

// Goes through the JSON source parser, so the trees must be text it accepts; a refusal aborts at
// once, as these inputs are fixed and not fuzzed.
ml::ModelPtr forestModel(const char* featureNames, std::vector<ml::testing::TinyTree> trees) {
  ml::testing::TinyModel source;
  source.feature_names = featureNames;
  source.trees = std::move(trees);
  auto forest = ml::parseXGBoostJson(ml::testing::toJson(source));
  FUZZ_CHECK(forest.ok());
  return std::make_shared<ml::GbtModel>(std::move(forest).value());
}

// Both leaves are the same, so the tree adds that value whichever way a row goes. The leaf is
// pasted in as JSON text: a string such as "inf" must bring its own quotes.
ml::testing::TinyTree stumpWithLeaves(const char* leaf) {
  ml::testing::TinyTree tree = ml::testing::stumpOnX();
  tree.conditions = std::string("[0.5, ") + leaf + ", " + leaf + "]";
  return tree;
}

constexpr const char* kSampleInputs = R"(["fractionOfMatch", "distanceToSuggestion"])";

// Two trees over two inputs every sample has.
const ml::ModelPtr& sampleInputsForest() {
  // Parsed on first use, then shared by later calls.
  static const ml::ModelPtr model =
      forestModel(kSampleInputs, {ml::testing::stumpOnX(), ml::testing::twoLevels()});
  return model;
}

// Leaves of +inf and -inf: every margin, and so every probability, is NaN.
const ml::ModelPtr& nanForest() {
  static const ml::ModelPtr model =
      forestModel(kSampleInputs, {stumpWithLeaves(R"("inf")"), stumpWithLeaves(R"("-inf")")});
  return model;
}

// Declares an input no sample has: every prediction fails.
const ml::ModelPtr& missingInputForest() {
  static const ml::ModelPtr model =
      forestModel(R"(["fractionOfMatch", "notASampleFeature"])", {ml::testing::stumpOnX()});
  return model;
}

// The bundled example model when the build made one, else the small forest.
const ml::ModelPtr& exampleModel() {
  static const ml::ModelPtr model = [] {
#ifdef AR_EXAMPLE_MODEL
    auto loaded = ml::loadModel(AR_EXAMPLE_MODEL);
    // A model that does not load is a fault of the setup and not of the fuzz input, so it stops
    // the run instead of falling back to the small forest.
    if (!loaded.ok()) {
      std::fprintf(stderr, "%s\n", loaded.error().localizedDescription().c_str());
      std::abort();
    }
    return loaded.value();
#else
    return sampleInputsForest();
#endif
  }();
  return model;
}

// Uses only the low three bits; the constructor reads bits 3 and 4 of the same byte. Values 5 and
// 7 share the default, a scripted model that does not fail.
ml::ModelPtr chooseModel(const Choices& choices) {
  switch (choices.model & 7) {
    case 0: return nullptr;
    case 1: return exampleModel();
    case 2: return sampleInputsForest();
    case 3: return nanForest();
    case 4: return missingInputForest();
    case 6: return std::make_shared<ChoiceModel>(choices.modelParam, /*failing=*/true);
    default: return std::make_shared<ChoiceModel>(choices.modelParam, /*failing=*/false);
  }
}

object::ObjectPtr metadataValue(const MetadataKey& key, unsigned code) {
  switch (code) {
    case 1:
      return key.number ? object::ObjectPtr(object::Number::make(int64_t{42}))
                        : object::ObjectPtr(object::String::make("v1"));
    case 2:  // odd but of the right kind
      // The explicit length of 3 keeps the embedded null and the b after it; without it the string
      // would end at "a".
      return key.number ? object::ObjectPtr(object::Number::make(kNaN))
                        : object::ObjectPtr(object::String::make(std::string("a\0b", 3)));
    case 3:  // the wrong kind
      return key.number ? object::ObjectPtr(object::String::make("42"))
                        : object::ObjectPtr(object::Number::make(int64_t{-1}));
    // Code 0, as the caller masks the code to two bits.
    default: return nullptr;
  }
}

const std::shared_ptr<ranker::AutocompleteRankerModule>& rankingModule() {
  static const auto module = ranker::AutocompleteRankerModule::create();
  return module;
}

// An absent level is withdrawn and not skipped, because the client outlives the call and would
// otherwise keep the level of an earlier input.
void publish(QRBClient& client, std::string_view factor, std::optional<QRBLevel> level) {
  if (level) {
    client.setLevel(ranker::kExperimentNamespace, factor, *level);
  } else {
    client.withdrawLevel(ranker::kExperimentNamespace, factor);
  }
}

}  // namespace

// Missing bytes count as zero and bytes past kBytes are ignored, so input of any length decodes.
// Empty input gives no model, the switch on, no number levels and metadata with code 0 for each
// key.
Choices Choices::decode(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, kBytes> b{};
  for (std::size_t i = 0; i < kBytes && i < bytes.size(); ++i) b[i] = bytes[i];
  return Choices{b[0], b[1], b[2], {b[3], b[4], b[5]}, {b[6], b[7]}};
}

RankingCall::RankingCall(const Choices& choices) {
  rankingModule();  // registers its update handler before any notification
  QRBClient& client = *QRBClient::client();

  std::optional<QRBLevel> enable;
  // Codes 0 and 1 switch the module on, 2 publishes no level, and 3 publishes a number picked by
  // the next four bits: 7 is code 3 with index 1, the number 1.
  switch (choices.enable & 3) {
    case 2: break;
    case 3: enable = QRBLevel::number(kLevelValues[(choices.enable >> 2) & 15]); break;
    default: enable = QRBLevel::boolean(true);
  }
  enabled_ = enable && enable->booleanValue();
  publish(client, ranker::kEnableAutocompleteRankerModule, enable);
  // The six number factors follow the switch in kExperimentFactors.
  for (int i = 0; i < 6; ++i) {
    // Even i takes the low nibble, odd i the high one. With factors[1] = 0x50, i = 2 gets 0 and
    // its level is withdrawn, while i = 3 gets 5 and publishes 10.
    const unsigned nibble = (choices.factors[i / 2] >> (4 * (i % 2))) & 15;
    publish(client, ranker::kExperimentFactors[i + 1],
            nibble == 0 ? std::nullopt : std::optional(QRBLevel::number(kLevelValues[nibble])));
  }
  // Comes after all seven levels are set or withdrawn, so neither this call nor the optional
  // notification sees a mix of this input and the one before.
  client.cacheFactorLevelsWithNamespaceName(ranker::kExperimentNamespace);
  if (choices.model & 8) client.notifyUpdate(ranker::kExperimentNamespace);

  std::shared_ptr<object::Dictionary> metadata;
  if (!(choices.model & 16)) {
    metadata = std::make_shared<object::Dictionary>();
    for (int i = 0; i < 8; ++i) {
      const unsigned code = (choices.metadata[i / 4] >> (2 * (i % 4))) & 3;
      metadata->set(kMetadataKeys[i].name, metadataValue(kMetadataKeys[i], code));
      wrongKindMetadata_ = wrongKindMetadata_ || code == 3;
    }
  }
  ml::ModelPtr model = chooseModel(choices);
  // Must be read before the next line moves the model away.
  hasModel_ = model != nullptr;
  manager_ = std::make_shared<platform::atlo::FixedAutocompleteManager>(std::move(model), std::move(metadata));
}

Bytes RankingCall::rank(std::span<const std::uint8_t> request) const {
  // The scripted model may throw, even an int, and none of that may leave rank(), so anything
  // caught here aborts.
  try {
    return platform::async::syncWait(rankingModule()->rank({Bytes(request.begin(), request.end())}, manager_,
                                                           nullptr))
        .serializedResponse();
  } catch (...) {
    std::fprintf(stderr, "rank threw\n");
    std::abort();
  }
}

// Returns the first broken rule as a message, or an empty string when the answer holds. The order
// matters: later checks rely on a parsed response with a known status.
std::string answerFault(const RankingCall& call, std::span<const std::uint8_t> request, const Bytes& answer) {
  // The host parses with the runtime's default nesting limit.
  kvz::autocomplete::KVZAutocompletePersonalizationResponse response;
  if (!response.ParsePartialFromArray(answer.data(), static_cast<int>(answer.size()))) {
    google::protobuf::io::CodedInputStream input(answer.data(), static_cast<int>(answer.size()));
    // A second parse without the nesting limit tells an answer that is well formed but too deep
    // from bytes that are no response at all.
    input.SetRecursionLimit(std::numeric_limits<int>::max());
    if (response.ParsePartialFromCodedStream(&input) && input.ConsumedEntireMessage() && response.has_status())
      return "a status-" + std::to_string(response.status()) + " answer nests past the default parsing limit";
    return "the answer is not a ranking response";
  }
  if (!response.has_status()) return "the answer has no status";
  const int status = response.status();
  if (status != 1 && status != 2 && status != 4 && status != 5)
    return "the answer has status " + std::to_string(status);
  // The whole serialized answer: 0x20 is the tag of field 4 as a varint (4 << 3), followed by the
  // value 5. Comparing bytes also catches extra or unknown fields.
  const Bytes disabled = {0x20, 0x05};
  if (status == 5 && answer != disabled) return "a status-5 answer holds more than its status";
  if ((!call.hasModel() || !call.enabled()) && answer != disabled)
    return "no model or disabled, but the answer is not the status-5 answer";
  // Status 5 is exempt because a missing model or a disabled module is answered so whatever the
  // metadata holds.
  if (status != 5 && call.hasWrongKindMetadata() && answer != Bytes{0x20, 0x04})
    return "metadata of the wrong kind, but the answer is not the processing-error answer";

  if (response.sections_size() == 0) {
    // Only statuses 4 and 5 may come without sections.
    if (status == 1 || status == 2) return "a ranked answer without sections";
    return "";
  }
  kvz::autocomplete::KVZAutocompletePersonalizationRequest parsed;
  if (!parsed.ParsePartialFromArray(request.data(), static_cast<int>(request.size())))
    return "sections in the answer to a request that does not parse";
  int placed = 0;
  for (const auto& section : response.sections()) placed += section.entries_size();
  const int entries = parsed.client_entries_size() + parsed.server_entries_size();
  // Compares totals only, not which entry went where. With 2 client and 3 server entries, sections
  // of 1 and 3 entries are reported as 4 placed of 5.
  if (placed != entries)
    return std::to_string(placed) + " entries placed of the request's " + std::to_string(entries);
  return "";
}

// Drops what the two log sinks receive; the messages this code prints to stderr itself still
// appear.
void silenceLogs() {
  struct Discard final : platform::system_log::Sink {
    void write(const platform::system_log::Entry&) override {}
  };
  platform::system_log::setSink(std::make_shared<Discard>());
  platform::setProcessLogSink([](std::string_view) {});
}

}  // namespace fuzz
