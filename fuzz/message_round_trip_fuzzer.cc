// The round trip of one root message (AR_FUZZ_ROOT, an enumerator of
// fuzz::RoundTripRoot), as a fuzz target.
#include <cstddef>
#include <cstdint>

#include "fuzz/message_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::roundTrip(fuzz::RoundTripRoot::AR_FUZZ_ROOT, data, size);
}
