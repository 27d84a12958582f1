// The model wrapper with scripted models and a scripted runtime: the
// classification paths, batch ranking, and the loaders' suffix checks, waits
// and log lines.
#include "ranker/client_ranking_frelkav.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <mutex>
#include <thread>

#include "platform/process_log/process_log.h"
#include "platform/semaphore/semaphore.h"
#include "ranker/bundle.h"

namespace ranker {
namespace {

namespace ml = platform::ml;
using platform::object::Number;
using namespace std::chrono_literals;

// Answers every prediction with what `answer` makes of the input.
class ScriptedModel final : public ml::Model {
 public:
  using Answer = std::function<ml::Result<ml::FeatureSet>(const ml::FeatureProvider&)>;
  explicit ScriptedModel(Answer answer) : answer_(std::move(answer)) {}
  const ml::ModelDescription& modelDescription() const override { return description_; }
  // The wrapper asks for batches, and this class leaves predictEachInto to the base class, so
  // scripted answers depend on that default coming back to this method.
  ml::Result<ml::FeatureSet> prediction(const ml::FeatureProvider& input, const ml::PredictionOptions&) const override {
    return answer_(input);
  }

 private:
  Answer answer_;
  ml::ModelDescription description_;
};

ml::FeatureSet probabilities(ml::Int64DoubleDictionary byClass) {
  ml::FeatureSet out;
  // The wrapper reads just "classProbability"; "target" is there as an additional output beside
  // it.
  out.set("target", ml::FeatureValue::fromInt64(1));
  out.set("classProbability", ml::FeatureValue::fromDictionary(std::move(byClass)));
  return out;
}

ml::ModelPtr answering(ml::Int64DoubleDictionary byClass) {
  // The dictionary is captured by value because the model outlives this call, and it is copied
  // again for each prediction.
  return std::make_shared<ScriptedModel>([byClass](const ml::FeatureProvider&) -> ml::Result<ml::FeatureSet> {
    return probabilities(byClass);
  });
}

// Probability = the sample's "istourist" feature; -1 fails the prediction.
ml::ModelPtr echoingIstourist() {
  return std::make_shared<ScriptedModel>([](const ml::FeatureProvider& in) -> ml::Result<ml::FeatureSet> {
    const double v = in.featureValueForName("istourist")->doubleValue();
    if (v == -1) return ml::Error(ml::ErrorCode::kInvalidArgument, "scripted failure");
    // Class 0 gets the complement, so reading the wrong class would show: a feature of 0.2 gives
    // 0.8 for class 0 and 0.2 for class 1.
    return probabilities({{0, 1 - v}, {1, v}});
  });
}

// Collects process-log lines for a test. The sink is declared last, so it is built after the mutex
// and the lines its callback uses, and destroyed before them. The lock is needed because
// completions log from the runtime's threads.
struct CapturedLog {
  std::mutex mutex;
  std::vector<std::string> lines;
  platform::ScopedProcessLogSink sink{[this](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  }};
  // Returns a copy, so a test can compare the lines without holding the lock.
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

// Takes one sample through the outcomes in turn: a score, no class 1, a failed prediction, no
// model, and a feature that is not a number. The order matters, because later checks rely on the
// score and error left by earlier calls.
TEST(ClientRankingFrelkavTest, ClassificationPaths) {
  ClientSample sample(Number(int64_t{75}), false);
  std::optional<ml::Error> error;

  ClientRankingFrelkav wrapper(answering({{0, 0.3}, {1, 0.7}}));
  auto score = wrapper.classifyFromMLModel(nullptr, sample, &error);
  ASSERT_NE(score, nullptr);
  EXPECT_EQ(score->doubleValue(), 0.7);
  // This compares pointers: the returned score and the one stored in the sample are the same
  // object.
  EXPECT_EQ(sample.score(), score);
  EXPECT_FALSE(error);
  // The first argument is not read.
  Number ignored(int64_t{75});
  EXPECT_EQ(wrapper.classifyFromMLModel(&ignored, sample)->doubleValue(), 0.7);

  // The sample still carries 0.7 from the calls above, so the null score below shows that a
  // prediction without class 1 clears the old one.
  ClientRankingFrelkav noClassOne(answering({{0, 1.0}}));
  EXPECT_EQ(noClassOne.classifyFromMLModel(nullptr, sample, &error), nullptr);
  EXPECT_FALSE(error);
  EXPECT_EQ(sample.score(), nullptr);

  ClientRankingFrelkav failing(std::make_shared<ScriptedModel>(
      [](const ml::FeatureProvider&) -> ml::Result<ml::FeatureSet> {
        return ml::Error(ml::ErrorCode::kMissingInput, "no input");
      }));
  EXPECT_EQ(failing.classifyFromMLModel(nullptr, sample, &error), nullptr);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription(), "no input");
  EXPECT_EQ(failing.classifyFromMLModel(nullptr, sample), nullptr);  // no error place: dropped

  // The wrapper writes to the error just when it has one, so the earlier failure must be removed
  // before an empty error can be checked.
  error.reset();
  ClientRankingFrelkav empty;
  EXPECT_EQ(empty.classifyFromMLModel(nullptr, sample, &error), nullptr);
  EXPECT_FALSE(error);

  // The wrapper used here has a working model, so the failure comes from the string feature, which
  // is refused before the model is asked.
  sample.featuresDict().set("istourist", platform::object::String::make("high"));
  EXPECT_EQ(wrapper.classifyFromMLModel(nullptr, sample, &error), nullptr);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ml::ErrorCode::kFeatureType);
}

TEST(ClientRankingFrelkavTest, ClassifyingASampleListAnswersAsOneByOneInOrder) {
  // istourist 0.2 and 0.9 score, -1 fails in the model, "high" fails before
  // the model is asked.
  std::vector<std::unique_ptr<ClientSample>> samples;
  std::vector<ClientServerSample*> pointers;
  // The two 0.0 values are placeholders: samples 2 and 4 get strings below. Refused samples thus
  // sit in the middle and at the end of the list, where a mix-up between sample and result indexes
  // would show.
  for (double v : {0.2, -1.0, 0.0, 0.9, 0.0}) {
    samples.push_back(std::make_unique<ClientSample>(Number(int64_t{75}), false));
    samples.back()->populateFeatureMLModel(v, "istourist");
    pointers.push_back(samples.back().get());
  }
  samples[2]->featuresDict().set("istourist", platform::object::String::make("high"));
  samples[4]->featuresDict().set("istourist", platform::object::String::make("low"));

  // Holds plain values, because the two ways of classifying box their scores separately and
  // comparing pointers would fail.
  struct Answer {
    size_t index;
    std::optional<double> score;
    std::optional<std::string> error;
  };
  // Classifies all samples in one batch. It also checks that each sample's stored score is the
  // very object in its classification, or null in both places.
  auto answers = [&](const ClientRankingFrelkav& wrapper) {
    std::vector<ClientRankingFrelkav::Classification> classifications;
    wrapper.classifyEachFromMLModel(pointers, classifications);
    std::vector<Answer> got;
    for (size_t i = 0; i < classifications.size(); ++i) {
      const ClientRankingFrelkav::Classification& c = classifications[i];
      got.push_back({i, c.score ? std::optional(c.score->doubleValue()) : std::nullopt,
                     c.error ? std::optional(c.error->localizedDescription()) : std::nullopt});
      EXPECT_EQ(samples[i]->score(), c.score);
    }
    return got;
  };
  // Classifies the same samples by separate calls, with a new error for each, so that a failure
  // cannot carry over to the next sample.
  auto oneByOne = [&](const ClientRankingFrelkav& wrapper) {
    std::vector<Answer> got;
    for (size_t i = 0; i < samples.size(); ++i) {
      std::optional<ml::Error> error;
      auto score = wrapper.classifyFromMLModel(nullptr, *samples[i], &error);
      got.push_back({i, score ? std::optional(score->doubleValue()) : std::nullopt,
                     error ? std::optional(error->localizedDescription()) : std::nullopt});
    }
    return got;
  };
  const ClientRankingFrelkav scripted(echoingIstourist());
  const ClientRankingFrelkav withoutModel;
  // The wrapper without a model matters too: features are checked before the model is looked at,
  // so the two string samples still report errors while the other three get neither score nor
  // error.
  for (const ClientRankingFrelkav* wrapper : {&scripted, &withoutModel}) {
    const auto together = answers(*wrapper);
    const auto alone = oneByOne(*wrapper);
    // An assertion, since the loop indexes both lists with the length of one.
    ASSERT_EQ(together.size(), alone.size());
    for (size_t i = 0; i < alone.size(); ++i) {
      EXPECT_EQ(together[i].index, i);
      EXPECT_EQ(together[i].score, alone[i].score) << "sample " << i;
      EXPECT_EQ(together[i].error, alone[i].error) << "sample " << i;
    }
  }
  // The loop above ended with the wrapper that has no model, which cleared the scores, so the
  // batch runs once more to give the checks below something to read.
  const auto scored = answers(scripted);
  EXPECT_FLOAT_EQ(static_cast<float>(*scored[3].score), 0.9f);
  // Each sample keeps a box of its own, valid after the call.
  ASSERT_NE(samples[0]->score(), nullptr);
  ASSERT_NE(samples[3]->score(), nullptr);
  // The scores share one block but are separate elements of it, so their addresses differ.
  EXPECT_NE(samples[0]->score(), samples[3]->score());
  EXPECT_FLOAT_EQ(samples[0]->score()->floatValue(), 0.2f);
  EXPECT_FLOAT_EQ(samples[3]->score()->floatValue(), 0.9f);
  EXPECT_EQ(samples[0]->score()->kind(), Number::Kind::kDouble);
  EXPECT_EQ(samples[1]->score(), nullptr);
  EXPECT_EQ(scored[1].error, "scripted failure");
  ASSERT_TRUE(scored[4].error);
  // The message names the feature that was refused.
  EXPECT_NE(scored[4].error->find("istourist"), std::string::npos);
}

// A faulty model's batch: it stores results out of order, one twice, and
// none for the last input; then, when asked to, throws. Each sample gets one
// classification, in order, from its own result (the last one stored); the
// one without a result fails; after a throw, the samples before the first
// one without a result keep theirs and the exception goes on to the caller.
TEST(ClientRankingFrelkavTest, AFaultyBatchModelsResultsLineUpWithTheirSamples) {
  class FaultyBatch final : public ml::Model {
   public:
    explicit FaultyBatch(bool throws) : throws_(throws) {}
    const ml::ModelDescription& modelDescription() const override { return description_; }
    // Gives 0.5 for class 1, so a wrapper that asked for single predictions would score all four
    // samples 0.5 and fail the expectations below.
    ml::Result<ml::FeatureSet> prediction(const ml::FeatureProvider&, const ml::PredictionOptions&) const override {
      return probabilities({{0, 0.5}, {1, 0.5}});
    }
    void predictEachInto(std::span<const ml::FeatureProvider* const>, std::span<ml::PredictionSlot> results,
                         const ml::PredictionOptions&) const override {
      // Slot 1 is filled before slot 0, so a wrapper that relied on the order of arrival would
      // swap the first two scores.
      results[1].emplace(probabilities({{1, 0.25}}));
      results[0].emplace(probabilities({{1, 0.75}}));
      if (throws_) {
        // Slot 3 is filled while slot 2 stays empty. The caller must not receive 0.125, because
        // the classifications end at the first missing result.
        results[3].emplace(probabilities({{1, 0.125}}));
        throw std::runtime_error("model exploded");
      }
      // Replaces the 0.25 stored above. This line is reached just in the run that does not throw,
      // so sample 1 scores 0.5 there and 0.25 in the other.
      results[1].emplace(probabilities({{1, 0.5}}));
    }

   private:
    bool throws_;
    ml::ModelDescription description_;
  };
  std::vector<std::unique_ptr<ClientSample>> samples;
  std::vector<ClientServerSample*> pointers;
  // All four samples have to reach the model: a refused one would leave results with fewer than
  // four slots, and the model writes to index 3.
  for (int i = 0; i < 4; ++i) {
    samples.push_back(std::make_unique<ClientSample>(Number(int64_t{75}), false));
    pointers.push_back(samples.back().get());
  }
  auto scoresOf = [](const std::vector<ClientRankingFrelkav::Classification>& classifications) {
    std::vector<std::optional<double>> scores;
    for (const auto& c : classifications) scores.push_back(c.score ? std::optional(c.score->doubleValue()) : std::nullopt);
    return scores;
  };

  std::vector<ClientRankingFrelkav::Classification> classifications;
  ClientRankingFrelkav(std::make_shared<FaultyBatch>(false)).classifyEachFromMLModel(pointers, classifications);
  // Samples 0 and 1 have results; slots 2 and 3 were left empty and give classifications without a
  // score, so the list still has one entry per sample.
  EXPECT_EQ(scoresOf(classifications), (std::vector<std::optional<double>>{0.75, 0.5, std::nullopt, std::nullopt}));
  for (int i : {2, 3}) {
    ASSERT_TRUE(classifications[i].error) << i;
    // An empty slot after a normal return is reported as an error of its own, which sets it apart
    // from a prediction that merely lacks class 1.
    EXPECT_EQ(classifications[i].error->code(), ml::ErrorCode::kNoResult);
    EXPECT_EQ(samples[i]->score(), nullptr);
  }
  EXPECT_EQ(samples[1]->score(), classifications[1].score);

  // The batch appends to the list it is given, so the first run's entries have to go.
  classifications.clear();
  EXPECT_THROW(
      ClientRankingFrelkav(std::make_shared<FaultyBatch>(true)).classifyEachFromMLModel(pointers, classifications),
      std::runtime_error);
  // What was appended before the throw remains readable afterwards. Sample 2 is the first without
  // a result, so two entries are left.
  EXPECT_EQ(scoresOf(classifications), (std::vector<std::optional<double>>{0.75, 0.25}));
}

TEST(ClientRankingFrelkavTest, BatchRankingSortsACopyAndScoresFailuresZero) {
  std::vector<std::shared_ptr<ClientServerSample>> samples;
  // The -1.0 makes the scripted model fail for sample 1.
  for (double v : {0.2, -1.0, 0.9, 0.5}) {
    auto s = std::make_shared<ClientSample>(Number(int64_t{75}), false);
    s->populateFeatureMLModel(v, "istourist");
    samples.push_back(s);
  }
  ClientRankingFrelkav wrapper(echoingIstourist());
  // The count is clamped to the array's length.
  auto ranked = wrapper.rankFromMLModel(nullptr, Number(int64_t{99}), samples);
  ASSERT_EQ(ranked.size(), 4u);
  // The scores are 0.2, 0.0, 0.9 and 0.5 in input order, so the ranking is samples 2, 3, 0, 1. The
  // entries are the same objects as in the input list.
  EXPECT_EQ(ranked[0], samples[2]);
  EXPECT_EQ(ranked[1], samples[3]);
  EXPECT_EQ(ranked[2], samples[0]);
  EXPECT_EQ(ranked[3], samples[1]);
  // Ranking replaces a failure's missing score with 0.0, where classification by itself would
  // leave the sample without one.
  EXPECT_EQ(samples[1]->score()->doubleValue(), 0.0);
  EXPECT_FLOAT_EQ(static_cast<float>(samples[2]->score()->doubleValue()), 0.9f);

  // Only the first count samples are classified.
  auto fresh = std::make_shared<ClientSample>(Number(int64_t{75}), false);
  // The returned ranking is dropped here; what counts is that a count of zero leaves the sample
  // unscored.
  ClientRankingFrelkav(echoingIstourist()).rankFromMLModel(nullptr, Number(int64_t{0}), {fresh});
  EXPECT_EQ(fresh->score(), nullptr);
}

// How long a test waits for work that finishes at once when nothing hangs:
// long enough that no load on the machine reaches it.
constexpr auto kHangBound = 60s;

// Loads and compiles on its own threads. A load given a gate completes only
// once the gate is signalled (or, should the loader never return for the
// test to signal it, after kHangBound), and signals `loaded` after its
// completion ran.
class ScriptedRuntime final : public ml::ModelRuntime {
 public:
  // Null lets a load complete without waiting. A test that wants to hold a load back must set the
  // gate before calling the loader, because the thread takes its copy when the load starts.
  std::shared_ptr<platform::Semaphore> load_gate;
  std::shared_ptr<platform::Semaphore> loaded = std::make_shared<platform::Semaphore>(0);
  bool compile_fails = false;

  void loadCompiledModel(const std::filesystem::path&, const ml::ModelConfiguration&,
                         ml::LoadCompletion completion) const override {
    // The detached thread captures copies and not `this`, since it may still be running after the
    // test has released the runtime.
    std::thread([gate = load_gate, loaded = loaded, completion = std::move(completion)] {
      if (gate) gate->wait(kHangBound);
      completion(answering({{1, 0.5}}), std::nullopt);
      // Signalled after the completion returns, so whoever waits on `loaded` finds the model
      // already stored.
      loaded->signal();
    }).detach();
  }
  void compileModelSource(const std::filesystem::path& source, ml::CompileCompletion completion) const override {
    std::thread([fails = compile_fails, source, completion = std::move(completion)] {
      if (fails)
        completion(std::nullopt, ml::Error(ml::ErrorCode::kInvalidModel, "bad source"));
      else
        completion(std::filesystem::path(source).replace_extension(".drunelc"), std::nullopt);
    }).detach();
  }
};

TEST(ClientRankingFrelkavTest, LoadersCheckTheSuffix) {
  CapturedLog log;
  auto runtime = std::make_shared<ScriptedRuntime>();
  // A valid source path is still wrong for initL, and a missing path gets the same answer and log
  // line as a wrong suffix.
  EXPECT_EQ(ClientRankingFrelkav::initL(std::string("/m/model.drunel"), runtime), nullptr);
  EXPECT_EQ(ClientRankingFrelkav::initL(std::nullopt, runtime), nullptr);
  EXPECT_EQ(ClientRankingFrelkav::initCL(std::string("/m/model.drunelc"), runtime), nullptr);
  EXPECT_EQ(ClientRankingFrelkav::initCL(std::string("/m/model.json"), runtime), nullptr);
  // Comparing the whole log also shows that no load was started, since its completion would have
  // added a line.
  EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"Path doesn't end with .drunelc",
                                                      "Path doesn't end with .drunelc",
                                                      "Path doesn't end with .drunel",
                                                      "Path doesn't end with .drunel"}));
}

TEST(ClientRankingFrelkavTest, CompileThenLoadLogsTheCompiledLocation) {
  CapturedLog log;
  auto runtime = std::make_shared<ScriptedRuntime>();
  // The long wait keeps a busy machine from turning this into a timeout; the signal ends it as
  // soon as the model is stored.
  auto wrapper = ClientRankingFrelkav::initCL(std::string("/m/model.drunel"), runtime, kHangBound);
  ASSERT_NE(wrapper, nullptr);
  EXPECT_NE(wrapper->clientRankingMLModel(), nullptr);
  // A successful compile logs nothing itself, so the load's line, with the compiled path, is the
  // whole log.
  EXPECT_EQ(log.snapshot(), std::vector<std::string>{"Successfully loaded model at: /m/model.drunelc"});
}

// The failure's completion ends the wait: a loader that waited it out would
// take the whole kHangBound. No seam shows whether the wait ran out, so this
// bound only catches that hang.
TEST(ClientRankingFrelkavTest, FailedCompileReturnsAtOnceWithoutAModel) {
  CapturedLog log;
  auto runtime = std::make_shared<ScriptedRuntime>();
  // Set before the loader is called, because the compile thread copies the flag when it starts.
  runtime->compile_fails = true;
  const auto start = std::chrono::steady_clock::now();
  auto wrapper = ClientRankingFrelkav::initCL(std::string("/m/model.drunel"), runtime, kHangBound);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kHangBound);
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->clientRankingMLModel(), nullptr);
  // The line carries the error's description, as the source path is used just when no error came.
  EXPECT_EQ(log.snapshot(), std::vector<std::string>{"Error compiling model at: bad source"});
}

TEST(ClientRankingFrelkavTest, LoadersWaitThreeSecondsForTheRuntime) {
  // Checks the constant itself, which spares the test a real wait of three seconds.
  EXPECT_EQ(ClientRankingFrelkav::kLoadWait, std::chrono::seconds(3));
}

// The load cannot complete before the test opens its gate, so a loader that
// returns without a model returned at the end of its own wait, not the load's.
TEST(ClientRankingFrelkavTest, SlowLoadReturnsAfterTheWaitAndTheModelArrivesLater) {
  CapturedLog log;
  auto runtime = std::make_shared<ScriptedRuntime>();
  runtime->load_gate = std::make_shared<platform::Semaphore>(0);
  const auto start = std::chrono::steady_clock::now();
  auto wrapper = ClientRankingFrelkav::initL(std::string("/m/model.drunelc"), runtime, 200ms);
  // The bound lies 10 ms under the wait of 200 ms, which leaves room for a wait that ends slightly
  // early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
  ASSERT_NE(wrapper, nullptr);
  // The gate is still closed, so the load cannot store a model while this is checked.
  EXPECT_EQ(wrapper->clientRankingMLModel(), nullptr);
  // The late completion still owns the wrapper and stores the model.
  runtime->load_gate->signal();
  // Waiting for `loaded` makes sure the completion has finished before the model and the log are
  // read.
  ASSERT_TRUE(runtime->loaded->wait(kHangBound));
  EXPECT_NE(wrapper->clientRankingMLModel(), nullptr);
  EXPECT_EQ(log.snapshot(), std::vector<std::string>{"Successfully loaded model at: /m/model.drunelc"});
}

TEST(ClientRankingFrelkavTest, DefaultBundlePathLoadsTheBundledModel) {
  CapturedLog log;
  // Uses the process-wide runtime and the model file in the bundle folder, so this test needs that
  // file to be in place.
  auto wrapper = ClientRankingFrelkav::initWithDefaultBundlePath(ml::ModelRuntime::shared(), kHangBound);
  ASSERT_NE(wrapper, nullptr);
  ASSERT_NE(wrapper->clientRankingMLModel(), nullptr);
  // The expected folder comes from the function the loader itself uses, so the test does not
  // depend on where the binary was built.
  const std::string folder = bundleResourcePath().string();
  EXPECT_EQ(log.snapshot(), (std::vector<std::string>{
                                "Bundle path: " + folder, "Relative Bundle path: /ClientRankingModel.drunelc",
                                "Successfully loaded model at: " + folder + "/ClientRankingModel.drunelc"}));
  ClientSample sample(Number(int64_t{75}), false);
  auto score = wrapper->classifyFromMLModel(nullptr, sample);
  ASSERT_NE(score, nullptr);
  // The score is checked as a probability strictly between 0 and 1, so the test does not depend on
  // the model's exact output.
  EXPECT_GT(score->doubleValue(), 0.0);
  EXPECT_LT(score->doubleValue(), 1.0);
}

TEST(ClientRankingFrelkavTest, MissingCompiledFileLogsTheError) {
  CapturedLog log;
  auto wrapper = ClientRankingFrelkav::initL(std::string("/nonexistent/ClientRankingModel.drunelc"),
                                             ml::ModelRuntime::shared(), kHangBound);
  // The suffix is right, so the loader returns a wrapper even though the file cannot be read; the
  // failure shows in the null model and the log.
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->clientRankingMLModel(), nullptr);
  auto lines = log.snapshot();
  ASSERT_EQ(lines.size(), 1u);
  // Searching backwards from position 0 tests for a prefix, so whatever the error adds after the
  // path is left open.
  EXPECT_EQ(lines[0].rfind("Error loading model: Cannot read model file /nonexistent/ClientRankingModel.drunelc", 0),
            0u);
}

}  // namespace
}  // namespace ranker
