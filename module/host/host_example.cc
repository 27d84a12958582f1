// docs/writing-a-host.md quotes the lines between the two markers below
// verbatim, and the test readme_host_example checks that they agree: change
// both at once.
#include "module/host/host_example.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "platform/async/task.h"
#include "platform/experiment/qrb_client.h"
#include "platform/host/atlo_intelligence.h"
#include "platform/host/bundle_loader.h"
#include "platform/ml/model.h"
#include "platform/object/object.h"

namespace example_host {

// [host-example]
std::vector<std::uint8_t> rankOnce(const std::filesystem::path& plugin, const std::filesystem::path& model,
                                   const std::string& modelVersion, std::vector<std::uint8_t> request) {
  namespace atlo = platform::atlo;
  // The module answers status 5 alone unless its namespace enables it.
  platform::quorb::QRBClient::client()->setLevel("ATLO_SRP_AUTOCOMPLETE", "enableAutocompleteRankerModule",
                                                 platform::quorb::QRBLevel::boolean(true));

  std::string error;
  std::shared_ptr<atlo::ModuleBundleProviding> bundle = atlo::loadBundle(plugin, &error);
  if (!bundle) throw std::runtime_error(error);
  std::shared_ptr<atlo::ModuleProviding> module = bundle->module(atlo::ModuleType::autocompleteRanking);
  auto* ranker = dynamic_cast<atlo::AutocompleteRanker*>(module.get());
  if (!ranker) throw std::runtime_error("the plug-in has no autocomplete-ranking module");

  platform::ml::Result<platform::ml::ModelPtr> loaded = platform::ml::loadModel(model);
  if (!loaded.ok()) throw std::runtime_error(loaded.error().localizedDescription());
  auto metadata = std::make_shared<platform::object::Dictionary>();
  metadata->set("MLModelVersionStringKey", platform::object::String::make(modelVersion));
  auto manager = std::make_shared<atlo::FixedAutocompleteManager>(loaded.value(), std::move(metadata));

  // rank returns a lazy task; syncWait runs it and blocks until it is done.
  atlo::AutocompleteRankerResponse response =
      platform::async::syncWait(ranker->rank({std::move(request)}, manager, nullptr));
  return response.serializedResponse();
}
// [host-example]

}  // namespace example_host
