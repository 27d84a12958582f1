/*
 * Connects the host's ranking call to the ranker and to the experiment client. On creation the
 * module caches its factor levels and registers for updates, which refresh and cache them again. A
 * call goes from rank to the coroutine rankRequest, which reads the configuration, takes model and
 * metadata from the manager, and awaits the ranker's completion handler through a continuation.
 * Shared ownership carries it all: a running call keeps the module alive, while the update handler
 * holds it only weakly.
 */
#include "module/autocomplete_ranker_module.h"

namespace ranker {

namespace atlo = platform::atlo;
namespace async = platform::async;

std::shared_ptr<AutocompleteRankerModule> AutocompleteRankerModule::create() {
  return create(std::make_unique<AutocompleteRankerLogger>(),
                std::make_unique<DefaultPerformanceMeasurement>());
}

std::shared_ptr<AutocompleteRankerModule> AutocompleteRankerModule::create(
    std::unique_ptr<AutocompleteRankerLogging> logger,
    std::unique_ptr<PerformanceMeasurement> performanceMeasurement) {
  return createAs<AutocompleteRankerModule>(std::move(logger), std::move(performanceMeasurement));
}

AutocompleteRankerModule::AutocompleteRankerModule(
    std::unique_ptr<AutocompleteRankerLogging> logger,
    std::unique_ptr<PerformanceMeasurement> performanceMeasurement)
    : quorbClient_(platform::quorb::QRBClient::client()),
      logger_(std::move(logger)),
      performanceMeasurement_(std::move(performanceMeasurement)) {}

// Kept apart from the constructor because weak_from_this is empty until a shared_ptr owns the
// object; registered from there, the handler would never find its module.
void AutocompleteRankerModule::finishInitialization() {
  logger_->logInitialized();
  quorbClient_->cacheFactorLevelsWithNamespaceName(namespaceName());
  // Each step takes its own strong reference and is skipped once the module
  // is gone: the registration ends with the module's token, but a
  // notification under way on another thread may still call the handler.
  std::weak_ptr<AutocompleteRankerModule> weakSelf = weak_from_this();
  notificationToken_ = quorbClient_->addUpdateHandlerForNamespaceName(
      kExperimentNamespace, [weakSelf](const platform::quorb::QRBNotification&) {
        if (auto self = weakSelf.lock()) self->logger_->logConfigurationUpdated();
        // The refresh comes before the levels are cached again, so that the cache is filled from
        // the refreshed client.
        if (auto self = weakSelf.lock()) self->quorbClient_->refresh();
        if (auto self = weakSelf.lock()) {
          self->quorbClient_->cacheFactorLevelsWithNamespaceName(kExperimentNamespace);
        }
      });
}

AutocompleteRankerConfiguration AutocompleteRankerModule::readExperimentConfiguration() const {
  // The qualifier is needed: inside the class the plain name finds this member, which hides the
  // free function.
  return ranker::readExperimentConfiguration(*quorbClient_);
}

std::string AutocompleteRankerModule::namespaceName() const {
  return std::string(kExperimentNamespace);
}

std::string AutocompleteRankerModule::modelFactor() const { return "modelFile"; }

std::int32_t AutocompleteRankerModule::projectId() const { return 360; }

// An error wins over any bytes, and a call with neither resumes with empty Bytes, so each way of
// calling the handler ends the wait. It must be called exactly once: without a call, the awaiting
// rankRequest never finishes.
CompletionHandler AutocompleteRankerModule::resumingHandler(
    async::CheckedContinuation<Bytes> continuation) {
  return [continuation](std::optional<Bytes> bytes, std::exception_ptr error) mutable {
    if (error) {
      continuation.resumeThrowing(std::move(error));
    } else {
      continuation.resume(bytes ? std::move(*bytes) : Bytes{});
    }
  };
}

async::Task<atlo::AutocompleteRankerResponse> AutocompleteRankerModule::rank(
    atlo::AutocompleteRankerRequest requestData,
    std::shared_ptr<const atlo::AutocompleteManager> manager,
    std::shared_ptr<const atlo::AtloIntelligenceClientSignalPack> /*signals: not read*/) {
  // Not a coroutine itself: the module is taken now, while the caller holds
  // it, and not at the task's first resume.
  return rankRequest(shared_from_this(), std::move(requestData), std::move(manager));
}

// The parameters are taken by value so that the coroutine's frame owns them across its
// suspensions; references could dangle once rank has returned.
async::Task<atlo::AutocompleteRankerResponse> AutocompleteRankerModule::rankRequest(
    std::shared_ptr<AutocompleteRankerModule> self, atlo::AutocompleteRankerRequest requestData,
    std::shared_ptr<const atlo::AutocompleteManager> manager) {
  self->logger_->logRankingStarted();
  // The operation owns what it reads: the module, the manager, the request.
  auto operation = [self, manager = std::move(manager), request = std::move(requestData.serializedRequest)]()
      -> async::Task<atlo::AutocompleteRankerResponse> {
    // Read once per request, so the logged line and the ranker get the same values even if an
    // update arrives in between. Reading and logging happen inside the operation and so count
    // towards the measured time.
    const AutocompleteRankerConfiguration c = self->readExperimentConfiguration();
    self->logger_->logConfiguration(c.enableAutocompleteRankerModule, c.viewportFreshnessThreshold,
                                    c.scoreDemotionFactor, c.distanceThresholdForSuppression,
                                    c.ageThresholdForDistanceSuppression, c.serverScoreAdjustment,
                                    c.lengthThreshold);
    const platform::ml::ModelPtr model = manager ? manager->model() : nullptr;
    // Held here for the whole await, because metadata below is only a reference into this
    // dictionary.
    const std::shared_ptr<const platform::object::Dictionary> given =
        manager ? manager->modelMetaData() : nullptr;
    static const platform::object::Dictionary kNoMetadata;
    const platform::object::Dictionary& metadata = given ? *given : kNoMetadata;

    Bytes response = co_await async::withCheckedThrowingContinuation<Bytes>(
        [&](async::CheckedContinuation<Bytes> continuation) {
          // The enable flag sits between the age threshold and the server score adjustment here,
          // but comes first in logConfiguration. Since bool and double convert silently, a mix-up
          // would compile.
          self->ranker_.rankWithRequestData(request, model, metadata, c.viewportFreshnessThreshold,
                                            c.scoreDemotionFactor, c.distanceThresholdForSuppression,
                                            c.ageThresholdForDistanceSuppression,
                                            c.enableAutocompleteRankerModule, c.serverScoreAdjustment,
                                            c.lengthThreshold, resumingHandler(std::move(continuation)));
        });
    co_return atlo::AutocompleteRankerResponse(std::move(response));
  };
  Measured<atlo::AutocompleteRankerResponse> measured = co_await measureValue<atlo::AutocompleteRankerResponse>(
      *self->performanceMeasurement_, std::move(operation));
  // Reached only on success: an error passed to the handler is rethrown by the await above, so a
  // failed call logs its start but no completion.
  self->logger_->logRankingCompleted(measured.milliseconds);
  // The explicit move is needed because a member of a local is not moved implicitly, and the
  // response would be copied.
  co_return std::move(measured.value);
}

}  // namespace ranker
