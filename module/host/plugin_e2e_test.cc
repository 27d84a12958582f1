// The plug-in as a host sees it: loaded with dlopen, asked for its module,
// ranking requests built as a host builds them. This test links only the
// platform library, so the logs and the experiment client it sets up are the
// ones the plug-in uses.
#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "module/testing/example_request.h"
#include "platform/async/task.h"
#include "platform/experiment/qrb_client.h"
#include "platform/host/atlo_intelligence.h"
#include "platform/host/bundle_loader.h"
#include "platform/process_log/process_log.h"
#include "platform/system_log/system_log.h"
#include "ranker/testing/scripted_model.h"

namespace {

namespace atlo = platform::atlo;
using platform::quorb::QRBClient;
using platform::quorb::QRBLevel;
using ranker::testing::Probability;
using ranker::testing::ScriptedModel;

// Loads the plug-in into the test process and drives it through the host interfaces, checking
// answer bytes and log lines together. The fixture resets the process-wide experiment client, then
// points the system log and the process log at one list, so a test can assert the order of lines
// from both. A ranking test sets its levels, loads the bundle, makes a task with rank() and runs
// it with syncWait. TearDown puts the sinks back, since they belong to the process and not to a
// test.
constexpr const char* kNamespace = "ATLO_SRP_AUTOCOMPLETE";

// Both logs into one list, in the order written, rendered like the
// command-line host renders them.
class CombinedLog : public platform::system_log::Sink {
 public:
  // Gives a system entry its category and level as a prefix. Process log lines go straight to
  // add() without one, which is why the engine's lines are expected to start with their bracketed
  // tag.
  void write(const platform::system_log::Entry& e) override {
    add(e.category + " " + std::string(platform::system_log::levelName(e.level)) + ": " + e.message);
  }
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  // Returns a copy taken under the lock, so a test can index the result while the sinks go on
  // appending.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QRBClient::client()->reset();
    previousSink_ = platform::system_log::setSink(log_);
    // The lambda holds its own shared pointer to the log, and copies the line because a
    // string_view does not own its characters.
    processSink_.emplace([log = log_](std::string_view line) { log->add(std::string(line)); });
  }
  void TearDown() override {
    processSink_.reset();
    platform::system_log::setSink(previousSink_);
  }

  // Uses EXPECT because ASSERT cannot return from a function with a result. A failed load is
  // reported here with the loader's text, and the null pointer still goes back to the test.
  std::shared_ptr<atlo::ModuleBundleProviding> load() {
    std::string error;
    auto bundle = atlo::loadBundle(AR_PLUGIN_PATH, &error);
    EXPECT_TRUE(bundle) << error;
    return bundle;
  }

  std::shared_ptr<CombinedLog> log_ = std::make_shared<CombinedLog>();
  std::shared_ptr<platform::system_log::Sink> previousSink_;
  std::optional<platform::ScopedProcessLogSink> processSink_;
};

platform::atlo::Bytes typicalBytes() {
  std::string s;
  // The partial form serializes even when required fields are unset; the plain form would check
  // them.
  ranker::example::typicalRequest().SerializePartialToString(&s);
  return platform::atlo::Bytes(s.begin(), s.end());
}

TEST_F(PluginTest, LoadsAndHandsOutTheModule) {
  auto bundle = load();
  ASSERT_TRUE(bundle);
  auto module = bundle->module(atlo::ModuleType::autocompleteRanking);
  ASSERT_TRUE(module);
  EXPECT_EQ(module, bundle->module(atlo::ModuleType::autocompleteRanking));
  EXPECT_EQ(bundle->module(atlo::ModuleType::searchResultRanking), nullptr);
  EXPECT_EQ(module->namespaceName(), kNamespace);
  EXPECT_EQ(module->modelFactor(), "modelFile");
  EXPECT_EQ(module->projectId(), 360);
  EXPECT_EQ(log_->lines(), std::vector<std::string>{"AutocompleteRanker debug: 🔄 Initialized AutocompleteRankerModule"});
  // The count is read from the test's own client. A plug-in with a separate copy of the client
  // would leave it at 0.
  EXPECT_EQ(QRBClient::client()->cacheCallCount(kNamespace), 1u) << "the plug-in uses the host's client";
}

TEST_F(PluginTest, RanksTheTypicalRequest) {
  auto client = QRBClient::client();
  // The module is disabled by default, so without this level there would be no ranked sections to
  // check.
  client->setLevel(kNamespace, "enableAutocompleteRankerModule", QRBLevel::boolean(true));
  auto bundle = load();
  // A raw pointer taken from a temporary shared pointer: the bundle has to stay in scope for as
  // long as it is used.
  auto* ranker = dynamic_cast<atlo::AutocompleteRanker*>(bundle->module(atlo::ModuleType::autocompleteRanking).get());
  ASSERT_NE(ranker, nullptr);

  // Ten clients, then ten servers: favourites and contacts score high.
  std::vector<ranker::testing::Answer> script;
  for (double p : {0.95, 0.85, 0.30, 0.20, 0.10, 0.05, 0.04, 0.03, 0.02, 0.01}) script.push_back(Probability{p});
  for (double p : {0.60, 0.90, 0.50, 0.40, 0.70, 0.35, 0.25, 0.15, 0.12, 0.11}) script.push_back(Probability{p});
  auto metadata = std::make_shared<platform::object::Dictionary>();
  metadata->set("MLModelVersionStringKey", platform::object::String::make("example-1"));
  metadata->set("QuorbExperimentDeploymentID", platform::object::Number::make(int64_t{12}));
  auto manager = std::make_shared<atlo::FixedAutocompleteManager>(std::make_shared<ScriptedModel>(script), metadata);

  const auto response = platform::async::syncWait(ranker->rank({typicalBytes()}, manager, nullptr));
  kvz::autocomplete::KVZAutocompletePersonalizationResponse decoded;
  const auto& bytes = response.serializedResponse();
  // The size goes through int because that is the parser's parameter type. ASSERT stops here, as
  // the checks below read the decoded message.
  ASSERT_TRUE(decoded.ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size())));
  EXPECT_EQ(decoded.status(), kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_SUCCESS);
  EXPECT_EQ(decoded.model_metadata().model_version(), "example-1");
  EXPECT_EQ(decoded.experiment_metadata().experiment_deployment_id(), 12u);
  ASSERT_EQ(decoded.sections_size(), 3);

  // An entry carries a server result or a client result, and the text is taken from whichever is
  // there, so mixed sections can be compared as plain strings.
  auto textsOf = [](const kvz::autocomplete::KVZAutocompletePersonalizedSection& s) {
    std::vector<std::string> out;
    for (const auto& e : s.entries()) {
      out.push_back(e.has_server_result() ? e.server_result().suggestion().text()
                                          : e.client_result().suggestion().text());
    }
    return out;
  };
  EXPECT_EQ(textsOf(decoded.sections(0)),
            (std::vector<std::string>{"Coffee place 1", "Coffee place 2", "Coffee place 3"}));
  // The threshold is the first server's 0.6: the favourite (0.95) and the
  // contact (0.85) pass it; the other favourite (0.03) does not.
  EXPECT_EQ(textsOf(decoded.sections(1)), (std::vector<std::string>{"Saved coffee 1", "Saved coffee 2"}));
  // With 3 and 2 entries in the sections before, 15 here makes 20, as many as the script has
  // answers.
  EXPECT_EQ(decoded.sections(2).entries_size(), 15);
  // The score has float precision. 0.95 has no exact binary form, so comparing with the double
  // 0.95 would fail.
  EXPECT_EQ(decoded.sections(1).entries(0).score(), 0.95f);

  // The log: the module's lines around the engine's.
  const auto lines = log_->lines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[1], "AutocompleteRanker debug: 🔍 Starting autocomplete ranking process");
  EXPECT_TRUE(lines[2].starts_with("AutocompleteRanker debug: ⚙️ Quorb Configuration: enableRankerModule=true"));
  EXPECT_EQ(lines[3], "[XGBAutocompleteRanker] 🚀 Starting ranking process with parameters:");
  EXPECT_EQ(lines[lines.size() - 2], "[XGBAutocompleteRanker] 🏁 Ranking process completed - returning " +
                                         std::to_string(bytes.size()) + " bytes");
  EXPECT_TRUE(std::regex_match(lines.back(), std::regex("AutocompleteRanker debug: 🏁 Ranking completed "
                                                        "successfully in [0-9]+\\.[0-9]{2} ms")))
      << lines.back();
}

// A bundle's module registers an update handler; dropping the bundle ends
// the registration.
TEST_F(PluginTest, BundlesLoadedAndDroppedLeaveNoHandlers) {
  // The returned bundle is a temporary that dies at the end of the statement, so each round
  // registers and drops before the next. A registration left behind would show up in the count
  // below.
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(load());
  EXPECT_EQ(QRBClient::client()->handlerCount(kNamespace), 0u);
  const std::size_t lines = log_->lines().size();
  EXPECT_EQ(QRBClient::client()->notifyUpdate(kNamespace), 0u);
  EXPECT_EQ(log_->lines().size(), lines);
}

// A host that makes the task and lets go of the module, the bundle and the
// manager before it awaits still gets its answer.
TEST_F(PluginTest, TaskAwaitedAfterTheHostDroppedTheBundle) {
  QRBClient::client()->setLevel(kNamespace, "enableAutocompleteRankerModule", QRBLevel::boolean(true));
  // Makes a new manager for every call, so once rank() has its argument the test holds no
  // reference that could keep the manager alive.
  auto makeManager = [] {
    return std::make_shared<atlo::FixedAutocompleteManager>(std::make_shared<ScriptedModel>(), nullptr);
  };
  auto rankerOf = [](const std::shared_ptr<atlo::ModuleProviding>& module) {
    return std::dynamic_pointer_cast<atlo::AutocompleteRanker>(module);
  };
  auto bundle = load();
  ASSERT_TRUE(bundle);
  // The reference answer, computed while the bundle and module are still held.
  const platform::atlo::Bytes expected =
      platform::async::syncWait(
          rankerOf(bundle->module(atlo::ModuleType::autocompleteRanking))->rank({typicalBytes()}, makeManager(), nullptr))
          .serializedResponse();

  auto ranker = rankerOf(bundle->module(atlo::ModuleType::autocompleteRanking));
  ASSERT_TRUE(ranker);
  auto task = ranker->rank({typicalBytes()}, makeManager(), nullptr);
  ranker.reset();
  bundle.reset();
  // Taken after the task is made and before it is awaited. If rank() logged early, the start line
  // would fall before this index and the check on lines[linesBefore] would fail.
  const std::size_t linesBefore = log_->lines().size();
  EXPECT_EQ(platform::async::syncWait(std::move(task)).serializedResponse(), expected);
  const auto lines = log_->lines();
  ASSERT_GT(lines.size(), linesBefore);
  EXPECT_EQ(lines[linesBefore], "AutocompleteRanker debug: 🔍 Starting autocomplete ranking process");
  EXPECT_TRUE(lines.back().starts_with("AutocompleteRanker debug: 🏁 Ranking completed successfully in "))
      << lines.back();
}

}  // namespace
