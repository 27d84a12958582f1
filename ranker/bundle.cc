#include "ranker/bundle.h"

#include <dlfcn.h>

namespace ranker {

std::filesystem::path bundleResourcePath() {
  // The address of this function lies in the binary that holds the ranker.
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&bundleResourcePath), &info) == 0 || info.dli_fname == nullptr)
    return {};
  std::error_code ec;
  std::filesystem::path binary = std::filesystem::canonical(info.dli_fname, ec);
  if (ec) return {};
  return binary.parent_path();
}

}  // namespace ranker
