// The compiled model file (".drunelc"): a GbtForest as flat little-endian
// binary, written by compileModel and read by loadModel.
//
// Version 1 layout (all integers unsigned, little-endian; floats IEEE-754
// binary32, little-endian):
//
//   offset  size  field
//   0       8     magic "DRUNELC\0"
//   8       4     version (1)
//   12      4     objective (0 binary:logistic, 1 reg:logistic)
//   16      4     base_score, probability space (float)
//   20      4     feature count F (1 .. 32767)
//   24      4     tree count T
//   28      4     node count N
//   32      ...   F distinct feature names, each: u32 byte length L (1 .. 65535), L bytes
//   ...     4*T   first node of each tree (u32); the first is 0, strictly
//                 increasing, each below N
//   ...     8*N   nodes: f32 value, u16 feature (index | 0x8000 default-left,
//                 or 0xFFFF for a leaf), u16 right-child offset
//   ...     4     CRC-32 (IEEE 802.3, as zlib's crc32) of every byte before it
//
// The file ends right after the checksum. The reader checks the magic, the
// version, every count against the bytes that remain and the checksum, and
// refuses trailing bytes; then what the bytes say goes through validate()
// (gbt_forest.h): the objective, the base score, distinct feature names and
// each tree's nodes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ml/feature.h"
#include "platform/ml/gbt_forest.h"

namespace platform::ml {

inline constexpr uint32_t kCompiledFormatVersion = 1;

std::string writeCompiledModel(const GbtForest& forest);
Result<GbtForest> readCompiledModel(std::string_view bytes);

// CRC-32 (IEEE 802.3 polynomial, reflected, initial and final xor 0xFFFFFFFF).
uint32_t crc32(std::string_view bytes);

}  // namespace platform::ml
