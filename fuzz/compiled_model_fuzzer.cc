// The compiled-model reader on any bytes: it accepts a forest or refuses with
// a message, never crashes or loops. The input is read twice: as it is (which
// almost always fails the checksum) and with its own CRC-32 appended, so that
// mutations reach the checks behind the checksum. An accepted file is the one
// its forest writes back, byte for byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/forest_checks.h"

namespace {

void readOne(std::string_view bytes) {
  auto forest = platform::ml::readCompiledModel(bytes);
  if (!forest.ok()) {
    FUZZ_CHECK(!forest.error().localizedDescription().empty());
    return;
  }
  FUZZ_CHECK(platform::ml::writeCompiledModel(forest.value()) == bytes);
  fuzz::checkAcceptedForest(forest.value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  readOne(input);
  std::string sealed(input);
  const uint32_t crc = platform::ml::crc32(input);
  sealed.append(reinterpret_cast<const char*>(&crc), sizeof crc);
  readOne(sealed);
  return 0;
}
