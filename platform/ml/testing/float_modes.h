// Floating-point modes of a thread, for tests. Hosts that process audio,
// games or graphics often run their threads with denormals read as zero (DAZ,
// MXCSR bit 6) and results flushed to zero (FTZ, bit 15). x86 only: elsewhere
// AR_TEST_FLOAT_MODES is 0 and the tests that need them skip.
#pragma once

#include <string>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define AR_TEST_FLOAT_MODES 1
#else
#define AR_TEST_FLOAT_MODES 0
#endif

namespace platform::ml::testing {

#if AR_TEST_FLOAT_MODES
inline constexpr unsigned kDaz = 0x0040, kFtz = 0x8000;
inline constexpr unsigned kFloatModes[] = {0, kDaz, kFtz, kDaz | kFtz};

// Sets `bits` of DAZ and FTZ on this thread and clears the other.
inline void setFloatMode(unsigned bits) { _mm_setcsr((_mm_getcsr() & ~(kDaz | kFtz)) | bits); }

// Runs `body` on a new thread with the mode `bits` (see setFloatMode).
template <typename Body>
void onThreadWithMode(unsigned bits, Body body) {
  std::thread([&] {
    setFloatMode(bits);
    body();
  }).join();
}

// This thread's MXCSR less its exception flags (bits 0 to 5), which any
// arithmetic may raise: the modes, the rounding and the exception masks, all
// of which a call must leave as it found them.
inline unsigned floatControl() { return _mm_getcsr() & ~0x3Fu; }

inline std::string floatModeName(unsigned bits) {
  if (bits == 0) return "no DAZ or FTZ";
  return std::string(bits & kDaz ? "DAZ" : "") + (bits == (kDaz | kFtz) ? "+" : "") + (bits & kFtz ? "FTZ" : "");
}
#endif

}  // namespace platform::ml::testing
