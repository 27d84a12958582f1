// The bundle: the folder of the binary (shared library or program) that holds
// the ranker's classes. Found from that binary's own location, never from the
// environment or the working directory.
#pragma once

#include <filesystem>

namespace ranker {

// The bundle's resource folder; empty when the location cannot be found.
std::filesystem::path bundleResourcePath();

// The name of the bundled compiled model inside the resource folder.
inline constexpr const char* kBundledModelFileName = "ClientRankingModel.drunelc";

}  // namespace ranker
