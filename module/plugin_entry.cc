// The plug-in's exported entry point: creates the principal class.
#include "module/search_module_bundle.h"
#include "platform/host/bundle_loader.h"

ATLO_PRINCIPAL_CLASS(ranker::SearchModuleBundle)
