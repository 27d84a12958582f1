/*
 * Turns a shared library's path into an owning pointer to its principal object in three steps:
 * open the library, look up the entry point, call it. A failure at a step produces null and a
 * message, written only if `error` is non-null; on success *error is left untouched.
 */
#include "platform/host/bundle_loader.h"

#include <dlfcn.h>

namespace platform::atlo {

std::shared_ptr<ModuleBundleProviding> loadBundle(const std::filesystem::path& library,
                                                  std::string* error) {
  auto fail = [&](std::string message) -> std::shared_ptr<ModuleBundleProviding> {
    if (error) *error = std::move(message);
    return nullptr;
  };
  // RTLD_NODELETE: handlers and objects of the plug-in may outlive the bundle.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    // Read once and kept, because calling dlerror() clears the pending message.
    const char* why = dlerror();
    return fail("cannot load bundle " + library.string() + ": " + (why ? why : "unknown error"));
  }
  auto entry = reinterpret_cast<PrincipalObjectEntryPoint>(dlsym(handle, kPrincipalObjectEntryPoint));
  if (!entry) {
    dlclose(handle);
    return fail("bundle " + library.string() + " has no entry point " + kPrincipalObjectEntryPoint);
  }
  ModuleBundleProviding* principal = entry();
  if (!principal) return fail("bundle " + library.string() + " could not create its principal class");
  return std::shared_ptr<ModuleBundleProviding>(principal);
}

}  // namespace platform::atlo
