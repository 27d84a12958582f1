// What a host of its own writes to rank with the plug-in: the function that
// docs/writing-a-host.md quotes. It links only libar_platform.so
// (CMake target ar_platform) and loads the plug-in with dlopen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace example_host {

// Ranks one serialized request with the plug-in library `plugin` and the
// compiled model `model` (a .drunelc file) tagged `modelVersion`; returns
// the serialized response. Throws std::runtime_error when the plug-in or the
// model cannot be loaded, and passes on what rank throws.
std::vector<std::uint8_t> rankOnce(const std::filesystem::path& plugin, const std::filesystem::path& model,
                                   const std::string& modelVersion, std::vector<std::uint8_t> request);

}  // namespace example_host
