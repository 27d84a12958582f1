// The module bundle and the ranking module: identity, initialization order,
// the weakly held update handler, rank end to end and under concurrency.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "module/autocomplete_ranker_module.h"
#include "module/search_module_bundle.h"
#include "platform/async/continuation.h"
#include "ranker/testing/scripted_model.h"

namespace ranker {
namespace {

namespace atlo = platform::atlo;
namespace async = platform::async;
using platform::quorb::QRBClient;
using platform::quorb::QRBLevel;

// Drives the ranking module in process, with a logger that writes events into a record the test
// keeps, so the order of logging, caching and ranking can be compared as a list. Modules reach the
// experiment service through one process-wide client, which the fixture resets before and after
// each of its tests. Most ranking goes through rankOnce, which makes a task and waits for its
// bytes; the lifetime and concurrency tests handle tasks themselves. The two tests with several
// ranking threads use the module's own logger and silence both logs.
constexpr const char* kNamespace = "ATLO_SRP_AUTOCOMPLETE";

// What the module told its logger, in order; outlives the logger.
struct EventRecord {
  std::mutex mutex;
  std::vector<std::string> events;
  // Called with every event when set. Assign it before the module is made, because the assignment
  // does not take the mutex that add() holds when copying it.
  std::function<void(const std::string&)> onEvent;
  // Copies the hook under the lock and calls it after release, so a hook may itself call
  // snapshot() or add(); with the lock held that would deadlock on the non-recursive mutex.
  void add(std::string event) {
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard lock(mutex);
      events.push_back(event);
      hook = onEvent;
    }
    if (hook) hook(event);
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return events;
  }
};

class RecordingLogger : public AutocompleteRankerLogging {
 public:
  explicit RecordingLogger(std::shared_ptr<EventRecord> record) : record_(std::move(record)) {}
  void logInitialized() override { record_->add("initialized"); }
  // Records the finished configuration line, so a test can compare one string built from an
  // expected configuration. The arguments are passed on in the order of the configuration's
  // fields.
  void logConfiguration(bool enable, double a, double b, double c, double d, double e, double f) override {
    record_->add(configurationLine({enable, a, b, c, d, e, f}));
  }
  void logRankingStarted() override { record_->add("started"); }
  // The duration differs from run to run, so it is left out to keep the event lists exact.
  void logRankingCompleted(double) override { record_->add("completed"); }
  void logConfigurationUpdated() override { record_->add("updated"); }

 private:
  std::shared_ptr<EventRecord> record_;
};

// Gives each test a clean client and a fresh record. The client is shared by the whole process, so
// it is reset on the way out as well, for tests that do not use this fixture.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { QRBClient::client()->reset(); }
  void TearDown() override { QRBClient::client()->reset(); }

  // All modules made here write to the same record, so a test that makes several sees their events
  // in one list.
  std::shared_ptr<AutocompleteRankerModule> makeModule() {
    return AutocompleteRankerModule::create(std::make_unique<RecordingLogger>(record),
                                            std::make_unique<DefaultPerformanceMeasurement>());
  }

  std::shared_ptr<EventRecord> record = std::make_shared<EventRecord>();
};

// One client entry and one server entry, which is why a successful answer is expected to hold two
// entries in its first section.
Bytes requestBytes(const std::string& query = "cafe") {
  std::string s;
  auto request = testing::requestWithQuery(query);
  *request.add_client_entries() = testing::clientEntry({.label = "c"});
  *request.add_server_entries() = testing::serverEntry(1, {}, "s");
  request.SerializePartialToString(&s);
  return Bytes(s.begin(), s.end());
}

// Runs one request to its end on the calling thread's wait. An error of the task comes out of here
// as an exception, which the failure test relies on.
Bytes rankOnce(atlo::AutocompleteRanker& module, std::shared_ptr<const atlo::AutocompleteManager> manager,
               Bytes request = requestBytes()) {
  return async::syncWait(module.rank({std::move(request)}, std::move(manager), nullptr)).serializedResponse();
}

TEST_F(ModuleTest, BundleHandsOutItsOneModuleForAutocompleteRankingOnly) {
  SearchModuleBundle bundle;
  auto first = bundle.module(atlo::ModuleType::autocompleteRanking);
  ASSERT_TRUE(first);
  EXPECT_EQ(first, bundle.module(atlo::ModuleType::autocompleteRanking));
  EXPECT_EQ(bundle.module(atlo::ModuleType::searchResultRanking), nullptr);
  EXPECT_EQ(first->namespaceName(), "ATLO_SRP_AUTOCOMPLETE");
  EXPECT_EQ(first->modelFactor(), "modelFile");
  EXPECT_EQ(first->projectId(), 360);
  // A host finds the ranking interface by a dynamic cast from the module it is handed, so the
  // module must be both.
  EXPECT_NE(dynamic_cast<atlo::AutocompleteRanker*>(first.get()), nullptr);
}

TEST_F(ModuleTest, InitializedLineComesBeforeTheCacheCall) {
  std::vector<std::size_t> cachedAtInitializedLine;
  // Set before makeModule(), since the line is logged during creation. The hook samples the cache
  // count at that very moment; reading it afterwards could not show which came first.
  record->onEvent = [&](const std::string& e) {
    if (e == "initialized") cachedAtInitializedLine.push_back(QRBClient::client()->cacheCallCount(kNamespace));
  };
  auto module = makeModule();
  // A list with a single zero: the line was logged once, and nothing had been cached by then.
  EXPECT_EQ(cachedAtInitializedLine, std::vector<std::size_t>{0});
  EXPECT_EQ(QRBClient::client()->cacheCallCount(kNamespace), 1u);
  EXPECT_EQ(QRBClient::client()->handlerCount(kNamespace), 1u);
  EXPECT_EQ(record->snapshot(), std::vector<std::string>{"initialized"});
}

// Caches under its own namespace; the handler stays under the literal one.
class RenamedModule : public AutocompleteRankerModule {
 public:
  using AutocompleteRankerModule::AutocompleteRankerModule;
  // A virtual call made in the base class's constructor would not reach this override. The cache
  // count under this name therefore shows that the name is asked for once the object is complete.
  std::string namespaceName() const override { return "RENAMED"; }
};

TEST_F(ModuleTest, InitializationReachesTheOverriddenNamespace) {
  auto module = AutocompleteRankerModule::createAs<RenamedModule>(
      std::make_unique<RecordingLogger>(record), std::make_unique<DefaultPerformanceMeasurement>());
  EXPECT_EQ(QRBClient::client()->cacheCallCount("RENAMED"), 1u);
  EXPECT_EQ(QRBClient::client()->cacheCallCount(kNamespace), 0u);
  EXPECT_EQ(QRBClient::client()->handlerCount(kNamespace), 1u);
}

TEST_F(ModuleTest, UpdateHandlerRefreshesWhileTheModuleLivesAndDoesNothingAfter) {
  auto client = QRBClient::client();
  auto module = makeModule();
  // Publishing changes what the service offers but not what the module reads. The level shows only
  // after a notification has led to a refresh and another cache call.
  client->publishLevel(kNamespace, "lengthThreshold", QRBLevel::number(2));
  EXPECT_EQ(module->readExperimentConfiguration().lengthThreshold, 0.0) << "not cached yet";

  EXPECT_EQ(client->notifyUpdate(kNamespace), 1u);
  EXPECT_EQ(record->snapshot(), (std::vector<std::string>{"initialized", "updated"}));
  EXPECT_EQ(client->refreshCallCount(), 1u);
  // One cache call from creation and one from the update.
  EXPECT_EQ(client->cacheCallCount(kNamespace), 2u);
  EXPECT_EQ(module->readExperimentConfiguration().lengthThreshold, 2.0);

  module.reset();
  EXPECT_EQ(client->notifyUpdate(kNamespace), 0u) << "the registration ends with the module's token";
  EXPECT_EQ(record->snapshot(), (std::vector<std::string>{"initialized", "updated"}));
  EXPECT_EQ(client->refreshCallCount(), 1u);
  EXPECT_EQ(client->cacheCallCount(kNamespace), 2u);
}

// A notification already under way when the module goes still calls its
// handler, which finds the weak reference empty and does nothing.
TEST_F(ModuleTest, HandlerTakenBeforeTheModuleWentDoesNothing) {
  auto client = QRBClient::client();
  // Declared before the registration, whose lambda refers to it, so it is destroyed after the
  // registration has ended.
  std::shared_ptr<AutocompleteRankerModule> module;
  // Registered ahead of the module's own handler, so that it drops the module before that handler
  // gets its turn in the same notification.
  const auto dropper = client->addUpdateHandlerForNamespaceName(
      kNamespace, [&](const platform::quorb::QRBNotification&) { module.reset(); });
  module = makeModule();
  // Both handlers are counted although the module is gone when the second runs. The unchanged
  // events and the refresh count of 0 below show that it did nothing.
  EXPECT_EQ(client->notifyUpdate(kNamespace), 2u);
  EXPECT_EQ(module, nullptr);
  EXPECT_EQ(record->snapshot(), std::vector<std::string>{"initialized"});
  EXPECT_EQ(client->refreshCallCount(), 0u);
  EXPECT_EQ(client->cacheCallCount(kNamespace), 1u);
  EXPECT_EQ(client->notifyUpdate(kNamespace), 1u) << "only the dropper is left";
}

// Every module registers a handler; its token ends the registration when the
// module goes, also while the service notifies from another thread.
TEST_F(ModuleTest, ModulesMadeAndDroppedLeaveNoHandlers) {
  auto client = QRBClient::client();
  std::atomic<bool> stop{false};
  // Notifies without pause, so that registering and ending registrations overlap with
  // notifications under way.
  std::thread notifier([&] {
    while (!stop) client->notifyUpdate(kNamespace);
  });
  // Each module is a temporary and dies at the end of its statement, on this thread, while the
  // other thread may be calling its handler.
  for (int i = 0; i < 2000; ++i) makeModule();
  stop = true;
  // Joined before anything is counted; a notification still running could add refreshes or events
  // after the baselines are taken.
  notifier.join();
  EXPECT_EQ(client->handlerCount(kNamespace), 0u);
  const std::size_t refreshes = client->refreshCallCount();
  const std::size_t lines = record->snapshot().size();
  EXPECT_EQ(client->notifyUpdate(kNamespace), 0u);
  EXPECT_EQ(client->refreshCallCount(), refreshes);
  EXPECT_EQ(record->snapshot().size(), lines);
}

TEST_F(ModuleTest, RankLogsAroundTheEngineAndReadsTheLevelsOfEachRequest) {
  auto client = QRBClient::client();
  auto module = makeModule();
  auto manager = std::make_shared<atlo::FixedAutocompleteManager>(std::make_shared<testing::ScriptedModel>(), nullptr);

  // The inner parentheses are for the macro, which would otherwise split the braces at the comma.
  EXPECT_EQ(rankOnce(*module, manager), (Bytes{0x20, 0x05})) << "disabled by default";
  // Set on a module that has already answered once. The next request picks it up without a
  // notification, so the levels are read for each request and not kept from creation.
  client->setLevel(kNamespace, "enableAutocompleteRankerModule", QRBLevel::boolean(true));
  const Bytes ranked = rankOnce(*module, manager);
  kvz::autocomplete::KVZAutocompletePersonalizationResponse response;
  ASSERT_TRUE(response.ParsePartialFromArray(ranked.data(), static_cast<int>(ranked.size())));
  EXPECT_EQ(response.status(), kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_SUCCESS);
  EXPECT_EQ(response.sections(0).entries_size(), 2);

  const std::string disabledLine = configurationLine({});
  AutocompleteRankerConfiguration enabled;
  enabled.enableAutocompleteRankerModule = true;
  // Each request leaves started, its configuration line and completed, in that order. The first
  // shows the module disabled and the second enabled, from one and the same module.
  EXPECT_EQ(record->snapshot(),
            (std::vector<std::string>{"initialized", "started", disabledLine, "completed", "started",
                                      configurationLine(enabled), "completed"}));
}

// A host may make the task, let go of everything it passed and of the module,
// and await later (or never): the task owns what it needs from the moment
// rank() returns, starts logging only when it runs, and lets go when it ends.
TEST_F(ModuleTest, TaskOwnsTheModuleRequestAndManagerUntilItEnds) {
  QRBClient::client()->setLevel(kNamespace, "enableAutocompleteRankerModule", QRBLevel::boolean(true));
  const auto metadata = std::make_shared<platform::object::Dictionary>();
  metadata->set("MLModelVersionStringKey", platform::object::String::make("v1"));
  auto makeManager = [&] {
    return std::make_shared<atlo::FixedAutocompleteManager>(std::make_shared<testing::ScriptedModel>(), metadata);
  };
  // The reference answer comes from a module that lives to the end of this statement, so it is
  // held throughout the call.
  const Bytes expected = rankOnce(*makeModule(), makeManager());
  // Cleared without the lock, which is enough here because this test runs no other thread. The
  // list must then start from the next module's first event.
  record->events.clear();

  for (const bool awaited : {true, false}) {
    SCOPED_TRACE(awaited ? "awaited after the host let go" : "dropped without being awaited");
    auto module = makeModule();
    // Weak references let the test see when the objects die without keeping them alive itself.
    const std::weak_ptr<AutocompleteRankerModule> watch = module;
    std::shared_ptr<const atlo::AutocompleteManager> manager = makeManager();
    const std::weak_ptr<const atlo::AutocompleteManager> watchManager = manager;
    // Held by pointer so that the task can be destroyed at a chosen line. The manager is moved in,
    // which leaves the test without a reference to it.
    auto task = std::make_unique<async::Task<atlo::AutocompleteRankerResponse>>(
        module->rank({requestBytes()}, std::move(manager), nullptr));
    module.reset();
    EXPECT_FALSE(watch.expired()) << "the task keeps the module";
    EXPECT_FALSE(watchManager.expired()) << "the task keeps the manager";
    // Only creation has been logged. A task that began running inside rank() would already have
    // added started.
    EXPECT_EQ(record->snapshot(), std::vector<std::string>{"initialized"}) << "nothing runs before the await";

    if (awaited) {
      EXPECT_EQ(async::syncWait(std::move(*task)).serializedResponse(), expected);
      AutocompleteRankerConfiguration enabled;
      enabled.enableAutocompleteRankerModule = true;
      EXPECT_EQ(record->snapshot(), (std::vector<std::string>{"initialized", "started",
                                                              configurationLine(enabled), "completed"}));
    }
    // Destroys a task that has finished in the first round, and one that never ran in the second.
    // Both must give up the module and the manager.
    task.reset();
    EXPECT_TRUE(watch.expired()) << "the module goes with the task";
    EXPECT_TRUE(watchManager.expired());
    if (!awaited) {
      EXPECT_EQ(record->snapshot(), std::vector<std::string>{"initialized"});
    }
    record->events.clear();
  }
}

TEST_F(ModuleTest, ManagerWithoutModelOrMetadata) {
  QRBClient::client()->setLevel(kNamespace, "enableAutocompleteRankerModule", QRBLevel::boolean(true));
  auto module = makeModule();
  auto model = std::make_shared<testing::ScriptedModel>();
  // Without a model the answer is the same two bytes as from a disabled module, and not an error.
  EXPECT_EQ(rankOnce(*module, std::make_shared<atlo::FixedAutocompleteManager>(nullptr, nullptr)), (Bytes{0x20, 0x05}));
  // No metadata and an empty dictionary must give the same bytes.
  EXPECT_EQ(rankOnce(*module, std::make_shared<atlo::FixedAutocompleteManager>(model, nullptr)),
            rankOnce(*module, std::make_shared<atlo::FixedAutocompleteManager>(
                                  model, std::make_shared<platform::object::Dictionary>())));
}

TEST(ModuleCompletion, ErrorWinsOverBytesAndMissingBytesAreEmpty) {
  struct HostError {
    int code;
  };
  // Calls the completion handler with the given pair inside a continuation, as a finished ranking
  // would, and turns the outcome into a task. The inner lambda may refer to the parameters because
  // they live in the coroutine's frame until it ends.
  auto withArguments = [](std::optional<Bytes> bytes, std::exception_ptr error) -> async::Task<Bytes> {
    co_return co_await async::withCheckedThrowingContinuation<Bytes>(
        [&](async::CheckedContinuation<Bytes> c) {
          AutocompleteRankerModule::resumingHandler(std::move(c))(bytes, error);
        });
  };
  try {
    // Both are given, and the error must come out: the bytes 1 and 2 are dropped.
    async::syncWait(withArguments(Bytes{1, 2}, std::make_exception_ptr(HostError{3})));
    ADD_FAILURE() << "no error";
  } catch (const HostError& e) {
    EXPECT_EQ(e.code, 3);
  }
  // Neither bytes nor error counts as success with an empty answer, so the waiting caller is still
  // resumed.
  EXPECT_EQ(async::syncWait(withArguments(std::nullopt, nullptr)), Bytes{});
  EXPECT_EQ(async::syncWait(withArguments(Bytes{7}, nullptr)), Bytes{7});
}

class FailingMeasurement : public PerformanceMeasurement {
 public:
  async::Task<double> measure(std::function<async::Task<void>()> operation) override {
    // The ranking runs to its end first, so the error arises after the work is done and just
    // before the completion line would be logged.
    co_await operation();
    throw std::runtime_error("clock failed");
  }
};

TEST_F(ModuleTest, ErrorOfTheMeasurementReachesTheHostWithoutTheCompletionLine) {
  auto module = AutocompleteRankerModule::create(std::make_unique<RecordingLogger>(record),
                                                 std::make_unique<FailingMeasurement>());
  auto manager = std::make_shared<atlo::FixedAutocompleteManager>(nullptr, nullptr);
  EXPECT_THROW(rankOnce(*module, manager), std::runtime_error);
  const auto events = record->snapshot();
  // The configuration line is the last event: ranking had started, and no completed follows the
  // error.
  EXPECT_EQ(events.back(), configurationLine({}));
}

TEST_F(ModuleTest, ParallelRanksWhileTheServiceNotifiesFromAnotherThread) {
  auto client = QRBClient::client();
  client->setLevel(kNamespace, "enableAutocompleteRankerModule", QRBLevel::boolean(true));
  auto module = AutocompleteRankerModule::create();  // the real logger and measurement
  auto manager = std::make_shared<atlo::FixedAutocompleteManager>(std::make_shared<testing::ScriptedModel>(),
                                           std::make_shared<platform::object::Dictionary>());
  platform::ScopedProcessLogSink quiet([](std::string_view) {});
  struct Discard : platform::system_log::Sink {
    void write(const platform::system_log::Entry&) override {}
  };
  auto previous = platform::system_log::setSink(std::make_shared<Discard>());

  // Computed before the notifier starts, so the reference does not depend on the race being
  // tested.
  const Bytes expected = rankOnce(*module, manager);
  std::atomic<bool> stop{false};
  std::thread notifier([&] {
    for (int i = 0; !stop; ++i) {
      // Publishes the default value again. Every round makes the module refresh and cache while
      // requests read their levels, yet the answers must stay the same.
      client->publishLevel(kNamespace, "serverScoreAdjustment", QRBLevel::number(0));
      client->notifyUpdate(kNamespace);
    }
  });
  std::vector<std::thread> rankers;
  // Counted across 4 threads with 200 requests each, 800 comparisons in all, and checked once
  // after they have ended.
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    rankers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (rankOnce(*module, manager) != expected) ++mismatches;
      }
    });
  }
  // The ranking threads are joined before the notifier is told to stop, so notifications go on for
  // as long as requests do.
  for (auto& r : rankers) r.join();
  stop = true;
  notifier.join();
  platform::system_log::setSink(previous);
  EXPECT_EQ(mismatches.load(), 0);
  // Guards against an empty test: at least one notification must have reached the module.
  EXPECT_GT(client->refreshCallCount(), 0u);
}

// The manager's one metadata dictionary, read by every call: built on a key
// table with its numbers unboxed, as a host that fills it by slot makes it.
// Calls started at the same instant all read its objects for the first time.
TEST_F(ModuleTest, CallsStartedTogetherReadOneSharedKeyTableMetadataDictionary) {
  QRBClient::client()->setLevel(kNamespace, "enableAutocompleteRankerModule", QRBLevel::boolean(true));
  platform::ScopedProcessLogSink quiet([](std::string_view) {});
  struct Discard : platform::system_log::Sink {
    void write(const platform::system_log::Entry&) override {}
  };
  auto previous = platform::system_log::setSink(std::make_shared<Discard>());
  auto module = AutocompleteRankerModule::create();  // the real logger and measurement
  const auto table = std::make_shared<const platform::object::KeyTable>(std::vector<std::string>{
      "MLModelVersionStringKey", "QuorbRolloutDeploymentID", "QuorbExperimentDeploymentID"});

  constexpr int kCalls = 16;
  for (int round = 0; round < 10; ++round) {
    // A new dictionary every round, because the first read of its objects is what the calls
    // compete for, and each dictionary has only one.
    auto metadata = std::make_shared<platform::object::Dictionary>(table);
    metadata->set("MLModelVersionStringKey", platform::object::String::make("v2"));
    metadata->setNumber("QuorbRolloutDeploymentID", platform::object::NumberValue(int64_t{77}));
    metadata->setNumber("QuorbExperimentDeploymentID", platform::object::NumberValue(int64_t{-1}));
    auto manager = std::make_shared<atlo::FixedAutocompleteManager>(std::make_shared<testing::ScriptedModel>(),
                                                                    std::move(metadata));
    std::vector<Bytes> answers(kCalls);
    // Releases the callers when the sixteenth arrives. Each thread makes its task beforehand, so
    // only running it is left after the latch.
    std::latch start(kCalls);
    std::vector<std::thread> callers;
    for (int t = 0; t < kCalls; ++t) {
      // The thread number is captured by value, since the loop goes on changing its variable while
      // the threads start.
      callers.emplace_back([&, t] {
        auto task = module->rank({requestBytes()}, manager, nullptr);
        start.arrive_and_wait();
        // Each thread writes its own element of a vector sized in advance, so the writes need no
        // lock.
        answers[t] = async::syncWait(std::move(task)).serializedResponse();
      });
    }
    for (auto& c : callers) c.join();

    kvz::autocomplete::KVZAutocompletePersonalizationResponse response;
    ASSERT_TRUE(response.ParsePartialFromArray(answers[0].data(), static_cast<int>(answers[0].size())));
    EXPECT_EQ(response.status(), kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_SUCCESS);
    EXPECT_EQ(response.model_metadata().model_version(), "v2");
    // The rollout number 77 comes back as text, while the experiment number below stays numeric.
    EXPECT_EQ(response.model_metadata().rollout_deployment_id(), "77");
    // The stored -1 comes back as an unsigned 32-bit value: 2 to the 32nd minus 1 is 4294967295.
    EXPECT_EQ(response.experiment_metadata().experiment_deployment_id(), 4294967295u);
    // The fields were checked on the first answer only; equal bytes extend that to all sixteen.
    for (const Bytes& answer : answers) EXPECT_EQ(answer, answers[0]);
  }
  platform::system_log::setSink(previous);
}

}  // namespace
}  // namespace ranker
