// The autocomplete-ranking module: turns the host's asynchronous rank call
// into one call of the ranking engine.
//
//   auto module = ranker::AutocompleteRankerModule::create();
//   auto response = platform::async::syncWait(module->rank({bytes}, manager, nullptr));
//
// The module is made through create(): its initialization registers an update
// handler that holds the module weakly and reaches namespaceName() through
// the overridable slot, so both happen once the object exists.
// rank() may run on several threads at once; the module keeps no per-request
// state and holds no lock. The task rank() returns keeps the module alive
// until it ends, whether or not the caller still holds the module.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "module/autocomplete_ranker_configuration.h"
#include "module/autocomplete_ranker_logging.h"
#include "module/performance_measurement.h"
#include "platform/async/continuation.h"
#include "platform/experiment/qrb_client.h"
#include "platform/host/atlo_intelligence.h"
#include "ranker/xgb_autocomplete_ranker.h"

namespace ranker {

// AutocompleteRankerModule: the host's autocomplete-ranking module.
class AutocompleteRankerModule : public platform::atlo::AutocompleteRanker,
                                 public std::enable_shared_from_this<AutocompleteRankerModule> {
 public:
  // init(): the system-log logger and the default performance measurement.
  static std::shared_ptr<AutocompleteRankerModule> create();
  // init(logger:performanceMeasurement:).
  static std::shared_ptr<AutocompleteRankerModule> create(
      std::unique_ptr<AutocompleteRankerLogging> logger,
      std::unique_ptr<PerformanceMeasurement> performanceMeasurement);
  // The same for a subclass M whose constructor takes (logger, measurement).
  template <class M>
  static std::shared_ptr<M> createAs(std::unique_ptr<AutocompleteRankerLogging> logger,
                                     std::unique_ptr<PerformanceMeasurement> performanceMeasurement) {
    std::shared_ptr<M> module(new M(std::move(logger), std::move(performanceMeasurement)));
    module->finishInitialization();
    return module;
  }

  // rank(requestData:manager:signals:): one request through the engine, timed and logged; `signals` is not read.
  platform::async::Task<platform::atlo::AutocompleteRankerResponse> rank(
      platform::atlo::AutocompleteRankerRequest requestData,
      std::shared_ptr<const platform::atlo::AutocompleteManager> manager,
      std::shared_ptr<const platform::atlo::AtloIntelligenceClientSignalPack> signals) override;

  // readExperimentConfiguration: the seven values of this request from the experiment client.
  virtual AutocompleteRankerConfiguration readExperimentConfiguration() const;
  // namespace(): kExperimentNamespace.
  std::string namespaceName() const override;
  // modelFactor(): "modelFile".
  std::string modelFactor() const override;
  // projectId(): 360.
  std::int32_t projectId() const override;

  // The engine's completion handler for one call: resumes the continuation
  // with the error when there is one (whatever the bytes), else with the
  // bytes (none counts as empty).
  static CompletionHandler resumingHandler(platform::async::CheckedContinuation<Bytes> continuation);

 protected:
  // Steps that need no finished object: the engine, the client, the logger
  // and the measurement.
  AutocompleteRankerModule(std::unique_ptr<AutocompleteRankerLogging> logger,
                           std::unique_ptr<PerformanceMeasurement> performanceMeasurement);
  // The initialized line, the cache call and the update handler.
  void finishInitialization();

 private:
  // The task of rank(). Its frame owns the module, the request and the
  // manager from the moment rank() returns, so a host may let go of all of
  // them (and of the bundle) before it awaits; the body runs when awaited.
  static platform::async::Task<platform::atlo::AutocompleteRankerResponse> rankRequest(
      std::shared_ptr<AutocompleteRankerModule> self, platform::atlo::AutocompleteRankerRequest requestData,
      std::shared_ptr<const platform::atlo::AutocompleteManager> manager);

  XGBAutocompleteRanker ranker_;                                              // ranker: the engine
  std::shared_ptr<platform::quorb::QRBClient> quorbClient_;                   // quorbClient: the experiment client
  std::shared_ptr<platform::quorb::QRBNotificationToken> notificationToken_;  // notificationToken: the registration
  std::unique_ptr<AutocompleteRankerLogging> logger_;                         // logger: the five events
  std::unique_ptr<PerformanceMeasurement> performanceMeasurement_;            // performanceMeasurement: times rank
};

}  // namespace ranker
