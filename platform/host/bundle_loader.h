// Plug-in bundles: shared libraries that export one C entry point creating
// their principal class.
//
// A plug-in defines the entry point with ATLO_PRINCIPAL_CLASS(MyBundle); the
// host loads it with loadBundle(). A loaded library stays loaded for the rest
// of the process, since objects and handlers it created may outlive the
// bundle object.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/host/atlo_intelligence.h"

namespace platform::atlo {

// The exported symbol: creates the principal object, or returns null when its
// initializer failed.
inline constexpr const char kPrincipalObjectEntryPoint[] = "AtloCreatePrincipalObject";
using PrincipalObjectEntryPoint = ModuleBundleProviding* (*)();

// Loads the library and creates its principal object; on failure returns null
// and sets *error to a one-line message.
std::shared_ptr<ModuleBundleProviding> loadBundle(const std::filesystem::path& library,
                                                  std::string* error);

}  // namespace platform::atlo

#define ATLO_PRINCIPAL_CLASS(Class)                                                       \
  extern "C" __attribute__((visibility("default"))) ::platform::atlo::ModuleBundleProviding* \
  AtloCreatePrincipalObject() {                                                           \
    try {                                                                                 \
      return new Class();                                                                 \
    } catch (...) {                                                                       \
      return nullptr;                                                                     \
    }                                                                                     \
  }
