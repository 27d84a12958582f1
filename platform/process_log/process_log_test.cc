/*
 * Sends lines through a replaced sink and checks what arrives. One test logs from a single thread,
 * then from four at once, and checks that leaving the scope ends the capture. The others share a
 * fixture that formats each input twice, with std::snprintf and with processLogf, so the C library
 * supplies the expected text. Their inputs steer processLogf down both its paths, the hand-written
 * formatter and the library fallback.
 */
#include "platform/process_log/process_log.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

TEST(ProcessLogTest, OneLinePerWriteToTheReplaceableSink) {
  std::mutex mutex;
  std::vector<std::string> lines;
  {
    // processLog calls the sink with its non-recursive mutex held, so a sink that logged in turn
    // would deadlock.
    ScopedProcessLogSink sink([&](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    });
    processLog("[XGBAutocompleteRanker] 🚀 Starting");
    processLogf("Score: %.4f of %d", 0.25, 3);
    const std::string wide(2000, 'w');
    processLogf("%s!", wide.c_str());  // longer than the stack buffer
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
      writers.emplace_back([t] {
        for (int i = 0; i < 100; ++i) processLogf("writer %d line %d", t, i);
      });
    // Joined inside the scope, so the writers' lines reach this sink and not the restored one.
    for (auto& w : writers) w.join();
  }
  processLog("after the scope: standard error again");
  // 1 processLog line, 2 processLogf lines and 4 * 100 from the writers; the line logged after the
  // scope must not be counted.
  ASSERT_EQ(lines.size(), 403u);
  EXPECT_EQ(lines[0], "[XGBAutocompleteRanker] 🚀 Starting");
  EXPECT_EQ(lines[1], "Score: 0.2500 of 3");
  EXPECT_EQ(lines[2], std::string(2000, 'w') + "!");
  // The writers interleave in no fixed order, so only the start of each line is checked.
  for (size_t i = 3; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("writer ", 0), 0u) << lines[i];
}

// processLogf gives the line std::snprintf gives, whichever way it formats:
// %s, %d, %zu, %f, %.<digit>f and %% by hand, everything else (and lines that
// do not fit the stack buffer) with the C library.
class ProcessLogfLikeSnprintf : public ::testing::Test {
 protected:
  template <class... Args>
  void expectLikeSnprintf(const char* format, Args... args) {
    // Must be larger than any tested line: snprintf returns the untruncated length, and that many
    // characters are read back from here.
    std::vector<char> expected(4096);
    // The tests give literal formats; here they are a variable, which
    // -Wformat-security reports when no argument follows.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
    const int n = std::snprintf(expected.data(), expected.size(), format, args...);
    ASSERT_GE(n, 0);
    lines_.clear();
    processLogf(format, args...);
#pragma GCC diagnostic pop
    ASSERT_EQ(lines_.size(), 1u) << format;
    EXPECT_EQ(lines_[0], std::string(expected.data(), n)) << format;
  }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
  // Declared after lines_ so that it is destroyed first: the old sink is back before the vector
  // the lambda fills goes away.
  ScopedProcessLogSink sink_{[this](std::string_view line) { lines_.emplace_back(line); }};
};

TEST_F(ProcessLogfLikeSnprintf, PlainConversions) {
  expectLikeSnprintf("no conversion at all");
  expectLikeSnprintf("Total: %d, ClientOnly: %d, Interleave: %d", 3, -1, INT_MIN);
  expectLikeSnprintf("%d%d", INT_MAX, 0);
  expectLikeSnprintf("for %zu client and %zu server entries", std::size_t{0}, SIZE_MAX);
  expectLikeSnprintf("[XGBAutocompleteRanker] 🤖 ML Model availability: %s", "Available");
  expectLikeSnprintf("empty: [%s]", "");
  expectLikeSnprintf("100%% sure, %d%%", 5);
  expectLikeSnprintf("%s", "🏁 é");
  expectLikeSnprintf("%.1f and %.2f and %.4f and %f", 600.0, 0.005, 0.2, 0.007817);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 0.125 and 0.375 are exact ties at %.2f, which round to even as 0.12 and 0.38. -1e300 has 301
  // integer digits, so its second conversion overruns the 512-byte buffer and the line falls back
  // to the library.
  for (double v : {0.0, -0.0, 0.125, 0.375, 2.5, -2.5, 1e-320, 0.05 + 0.25, 86400.0, 1e22, -1e300, inf, -inf, nan,
                   -nan, std::numeric_limits<double>::max(), std::numeric_limits<double>::min()}) {
    expectLikeSnprintf("%.0f|%.1f|%.2f|%.4f|%.9f", v, v, v, v, v);
    expectLikeSnprintf("Updated Client Score: %f", v);
  }
}

TEST_F(ProcessLogfLikeSnprintf, FixedNotationOfManyDoubles) {
  // A fixed seed repeats the same engine output on every run, so a failure can be reproduced.
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> score(-1.5, 1.5);
  std::uniform_real_distribution<double> distance(0, 1e7);
  for (int i = 0; i < 3000; ++i) {
    const double bits = std::bit_cast<double>(random());  // any double, NaN and infinities included
    for (double v : {bits, score(random), distance(random)}) {
      expectLikeSnprintf("%f %.1f %.2f %.4f", v, v, v, v);
    }
  }
}

// Values that sit on or next to a rounding boundary of each precision:
// dyadic fractions (exact halfway cases), decimal boundaries and their
// neighbours, and magnitudes where the scaled value leaves 64 bits.
TEST_F(ProcessLogfLikeSnprintf, FixedNotationAtRoundingBoundaries) {
  std::mt19937_64 random(7);
  std::vector<double> values;
  for (int bits = 1; bits <= 40; ++bits)
    for (int i = 0; i < 40; ++i) values.push_back(std::ldexp(static_cast<double>(random() % (1u << 12)), -bits));
  // Half a power of ten is a rounding boundary: exponent -2 gives 0.005, midway between 0.00 and
  // 0.01 at %.2f. nextafter adds the closest double on each side.
  for (int exponent = -12; exponent <= 20; ++exponent) {
    const double power = std::pow(10.0, exponent);
    for (double v : {power, 0.5 * power, 1.5 * power, 2.5 * power}) {
      values.push_back(v);
      values.push_back(std::nextafter(v, 0.0));
      values.push_back(std::nextafter(v, 1e300));
    }
  }
  // 1.8446744073709552e10 scaled by 1e9 for %.9f, or 1.8446744073709552e13 by 1e6 for %f, lands at
  // about 2^64.
  for (double v : {0x1p52, 0x1p52 - 0.5, 0x1p53, 0x1p64, 1.8446744073709551e19, 1.8446744073709552e10,
                   1.8446744073709552e13, 0x1p-74, 0x1p-75, 0x1p-76, 0x1.fffffffffffffp-1, 9.9999999995,
                   0.0000000005, 0.00000000049999999999})
    values.push_back(v);
  for (double v : values) {
    // The sign must survive rounding to zero: -1e-12 at %.2f prints as -0.00.
    for (double signed_value : {v, -v}) {
      expectLikeSnprintf("%.0f %.1f %.2f %.3f %.4f", signed_value, signed_value, signed_value, signed_value,
                         signed_value);
      expectLikeSnprintf("%.5f %f %.7f %.8f %.9f", signed_value, signed_value, signed_value, signed_value,
                         signed_value);
    }
  }
}

// One unsupported conversion sends the whole line to the library. With "%d then %s then %.1f then
// %g" that happens at %g, after three arguments were read; processLogf hands the plain formatter a
// va_copy, so its own list still starts at the first.
TEST_F(ProcessLogfLikeSnprintf, OtherConversionsGoToTheLibrary) {
  expectLikeSnprintf("%5d|%-4s|%x|%u|%ld|%zd|%c", 42, "ab", 255, 7u, 7L, std::ptrdiff_t{-3}, 'q');
  expectLikeSnprintf("%.10f|%5.1f|%e|%g|%.2e", 0.1, 2.25, 3.5, 0.0001, 12345.678);
  // The plain formatter has read an argument before it meets %.1f: the
  // library starts again from the first.
  expectLikeSnprintf("%d then %s then %.1f then %g", 1, "two", 2.5, 0.5);
  const char* none = nullptr;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-overflow"  // the null argument is the case under test
#endif
  processLogf("text: %s", none);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  // The direct call skipped the helper's clear(), so earlier output is still in the vector and the
  // new line is the last.
  EXPECT_EQ(lines().back(), "text: (null)");
}

TEST_F(ProcessLogfLikeSnprintf, DoublesFollowTheLocalesDecimalPoint) {
  // Copied into a string because later setlocale calls may overwrite the returned storage.
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  bool found = false;
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8", "de_DE", "fr_FR"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      found = true;
      break;
    }
  }
  if (!found) GTEST_SKIP() << "no locale with a decimal comma is installed";
  expectLikeSnprintf("%.1f %f %d", 600.5, 0.25, 3);
  std::setlocale(LC_NUMERIC, previous.c_str());
  // Without this check the comparison would also pass if both sides had written a decimal point.
  EXPECT_NE(lines().back().find(','), std::string::npos) << lines().back();
}

TEST_F(ProcessLogfLikeSnprintf, LinesAroundTheStackBufferAndLonger) {
  // The plain formatter adds no terminator, so 512 characters still fit: 510 plus "-7" does, 511
  // plus "-7" goes to the library and then the heap.
  for (std::size_t length : {510u, 511u, 512u, 513u, 2000u}) {
    const std::string text(length, 'x');
    expectLikeSnprintf("%s", text.c_str());
    expectLikeSnprintf("%s%d", text.c_str(), -7);
    expectLikeSnprintf("%s%.1f", text.c_str(), 1.5);
  }
}

}  // namespace
}  // namespace platform
