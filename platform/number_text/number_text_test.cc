#include "platform/number_text/number_text.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/ml/testing/float_modes.h"

namespace platform::number_text {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

enum class Form {
  kShortest,       // writeShortest(double)
  kShortestFloat,  // writeShortest(float), of the value rounded to a float
  kWithPoint,      // writeShortestWithPoint
  kFixed,          // writeFixed with `precision`, checked against snprintf too
};

struct Case {
  Form form;
  double value;
  const char* text;
  int precision = 0;
};

std::string write(const Case& c) {
  char buffer[64];
  char* end = nullptr;
  switch (c.form) {
    case Form::kShortest: end = writeShortest(buffer, c.value); break;
    case Form::kShortestFloat: end = writeShortest(buffer, static_cast<float>(c.value)); break;
    case Form::kWithPoint: end = writeShortestWithPoint(buffer, c.value); break;
    case Form::kFixed: end = writeFixed(buffer, buffer + sizeof buffer, c.value, c.precision); break;
  }
  return end == nullptr ? "(none)" : std::string(buffer, end);
}

template <class T>
T readBack(const std::string& text) {
  T value{};
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

TEST(NumberText, EveryFormOnItsCases) {
  using enum Form;
  const Case cases[] = {
      // Like %g: plain for decimal exponents -5 to 16, whole numbers without a point.
      {kShortest, 0.7, "0.7"},
      {kShortest, 0.00001, "0.00001"},
      {kShortest, 0.000001, "1e-06"},
      {kShortest, -100000, "-100000"},
      {kShortest, 1e16, "10000000000000000"},
      {kShortest, 1e17, "1e+17"},
      {kShortest, 0x1p55, "36028797018963968"},  // exact digits, not the shortest 36028797018963970
      {kShortest, 0.0, "0"},
      {kShortest, -0.0, "-0"},
      {kShortest, kNaN, "nan"},
      {kShortest, -kNaN, "nan"},
      {kShortest, -kInf, "-inf"},
      {kShortest, -1.2345678901234567e-308, "-1.2345678901234567e-308"},  // among the longest
      {kShortest, -0.000012345678901234568, "-0.000012345678901234568"},
      {kShortestFloat, 0.1, "0.1"},
      {kShortestFloat, 16777216, "16777216"},
      {kShortestFloat, 3e38, "3e+38"},
      {kShortestFloat, 0x1p-149, "1e-45"},
      // The configuration line's form: whole numbers keep one digit after the point.
      {kWithPoint, 600, "600.0"},
      {kWithPoint, 0, "0.0"},
      {kWithPoint, -0.0, "-0.0"},
      {kWithPoint, 0.25, "0.25"},
      {kWithPoint, 0.1, "0.1"},
      {kWithPoint, -3.5, "-3.5"},
      {kWithPoint, 50000, "50000.0"},
      {kWithPoint, 0.1 + 0.2, "0.30000000000000004"},
      {kWithPoint, 1e-7, "1e-07"},
      {kWithPoint, 1e300, "1e+300"},
      // Plain for 1e-4 <= |x| < 1e16, whatever the digit count.
      {kWithPoint, 100000, "100000.0"},
      {kWithPoint, 120000, "120000.0"},
      {kWithPoint, 200000, "200000.0"},
      {kWithPoint, -1000000, "-1000000.0"},
      {kWithPoint, 12000000, "12000000.0"},
      {kWithPoint, 123456789, "123456789.0"},
      {kWithPoint, 1e15, "1000000000000000.0"},
      {kWithPoint, 0x1p53, "9007199254740992.0"},
      {kWithPoint, 1e16 - 2, "9999999999999998.0"},  // the largest double below 1e16
      {kWithPoint, 0.0005, "0.0005"},
      {kWithPoint, 0.0002, "0.0002"},
      {kWithPoint, -0.00012, "-0.00012"},
      {kWithPoint, 1e-4, "0.0001"},
      {kWithPoint, 1234.5e-7, "0.00012345"},
      // Scientific outside it, also where the plain text would be shorter.
      {kWithPoint, 9.999999999999999e-05, "9.999999999999999e-05"},  // the largest double below 1e-4
      {kWithPoint, 1e-5, "1e-05"},
      {kWithPoint, 1e16, "1e+16"},
      {kWithPoint, -2e16, "-2e+16"},
      {kWithPoint, 1.2345678901234568e17, "1.2345678901234568e+17"},
      {kWithPoint, 5e-324, "5e-324"},
      {kWithPoint, -1.2345678901234567e-308, "-1.2345678901234567e-308"},
      {kWithPoint, kInf, "inf"},
      {kWithPoint, -kInf, "-inf"},
      {kWithPoint, kNaN, "nan"},
      {kWithPoint, -kNaN, "-nan"},
      // printf's %.<N>f: exact binary halfway cases round to even, values
      // just off a decimal halfway round by their true value.
      {kFixed, 0.125, "0.12", 2},
      {kFixed, 0.375, "0.38", 2},
      {kFixed, 2.5, "2", 0},
      {kFixed, 3.5, "4", 0},
      {kFixed, -0.5, "-0", 0},
      {kFixed, 2.675, "2.67", 2},  // 2.67499999…
      {kFixed, 1.005, "1.00", 2},  // 1.00499999…
      {kFixed, 0.045, "0.04", 2},  // 0.04499999…
      {kFixed, 1.45, "1.4", 1},    // 1.44999999…
      {kFixed, 0.15, "0.1", 1},    // 0.14999999…
      {kFixed, 0.35, "0.3", 1},    // 0.34999999…
      {kFixed, 0.0000000005, "0.000000001", 9},
      {kFixed, 0x1p-10, "0.000976562", 9},  // 0.0009765625, halfway, to even
      {kFixed, 0.0625, "0.062", 3},         // halfway, to even
      {kFixed, 0.1875, "0.188", 3},         // halfway, to even
      {kFixed, 12.3456, "12.35", 2},
      {kFixed, 0.007817, "0.007817", 6},
      {kFixed, 600, "600.0", 1},
      {kFixed, -0.0, "-0.00", 2},
      // Beyond the 128-bit path: the standard library's digits.
      {kFixed, 0x1p53 + 2, "9007199254740994.00", 2},
      {kFixed, 1e22, "10000000000000000000000", 0},
      {kFixed, 0x1p-76, "0.000000000", 9},
      {kFixed, 5e-324, "0.0000", 4},
      {kFixed, kInf, "inf", 2},
      {kFixed, -kInf, "-inf", 2},
      {kFixed, kNaN, "nan", 2},
      {kFixed, -kNaN, "-nan", 2},
      {kFixed, 1e300, "(none)", 2},  // 303 characters do not fit 64
  };
  for (const Case& c : cases) {
    const std::string text = write(c);
    EXPECT_EQ(text, c.text) << c.value << " precision " << c.precision;
    if (c.form != Form::kFixed) {
      EXPECT_LE(text.size(), kShortestCapacity) << c.text;
    }
    if (std::isnan(c.value)) continue;
    switch (c.form) {
      case Form::kShortest:
      case Form::kWithPoint: EXPECT_EQ(readBack<double>(text), c.value) << text; break;
      case Form::kShortestFloat: EXPECT_EQ(readBack<float>(text), static_cast<float>(c.value)) << text; break;
      case Form::kFixed:
        if (text == "(none)") break;
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.*f", c.precision, c.value);
        EXPECT_EQ(text, expected) << c.value;
        break;
    }
  }
}

// The configuration form with two conversions: the shortest scientific text
// decides the decimal exponent, and in the plain range std::to_chars' fixed
// notation gives the digits.
std::string twoConversionWithPoint(double value) {
  char buffer[400];
  char* end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  const std::string scientific(buffer, end);
  const int exponent = std::stoi(scientific.substr(scientific.find('e') + 1));
  if (exponent < -4 || exponent > 15) return scientific;
  end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
  std::string plain(buffer, end);
  if (plain.find('.') == std::string::npos) plain += ".0";
  return plain;
}

TEST(NumberText, WithPointMatchesTheTwoConversionText) {
  std::mt19937_64 random(20240611);
  std::vector<double> values;
  for (int i = 0; i < 100000; ++i) values.push_back(std::bit_cast<double>(random()));
  // Any mantissa with a binary exponent about the plain range (2^-20 to 2^60).
  for (int i = 0; i < 100000; ++i)
    values.push_back(std::ldexp(1.0 + static_cast<double>(random() >> 12) * 0x1p-52, static_cast<int>(random() % 81) - 20));
  // Each decade of the plain range and one beyond each end, with neighbours.
  for (int exponent = -6; exponent <= 17; ++exponent) {
    double value = std::stod("1e" + std::to_string(exponent));
    for (int i = 0; i < 50; ++i) {
      values.push_back(value);
      values.push_back(std::nextafter(value, 0.0));
      value = std::nextafter(value, kInf);
    }
  }
  size_t mismatches = 0;
  for (const double value : values) {
    if (!std::isfinite(value)) continue;
    for (const double signedValue : {value, -value}) {
      char buffer[kShortestCapacity];
      const std::string text(buffer, writeShortestWithPoint(buffer, signedValue));
      const std::string expected = twoConversionWithPoint(signedValue);
      if (text != expected && ++mismatches <= 10) ADD_FAILURE() << text << " instead of " << expected;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

// A thread that reads denormals as zero (DAZ) or flushes results to zero
// (FTZ) gets the same text as any other: a subnormal is not written as 0.
TEST(NumberText, SubnormalsKeepTheirTextInEveryFloatMode) {
#if AR_TEST_FLOAT_MODES
  // The values are made from their bits on the thread: a conversion there
  // would flush them under FTZ.
  struct FloatCase {
    uint32_t bits;
    const char* shortest;
  };
  const FloatCase floats[] = {{0x000003e8, "1.401e-42"}, {0x80000001, "-1e-45"}, {0x00000000, "0"}, {0x80000000, "-0"}};
  struct DoubleCase {
    uint64_t bits;
    const char* shortest;
    const char* withPoint;
  };
  const DoubleCase doubles[] = {{1000, "4.94e-321", "4.94e-321"},
                                {0x8000000000000001, "-5e-324", "-5e-324"},
                                {0, "0", "0.0"},
                                {0x8000000000000000, "-0", "-0.0"}};
  for (const unsigned mode : ml::testing::kFloatModes) {
    ml::testing::onThreadWithMode(mode, [&] {
      char text[kShortestCapacity];
      for (const FloatCase& c : floats) {
        EXPECT_EQ(std::string(text, writeShortest(text, std::bit_cast<float>(c.bits))), c.shortest)
            << ml::testing::floatModeName(mode);
      }
      for (const DoubleCase& c : doubles) {
        const double value = std::bit_cast<double>(c.bits);
        EXPECT_EQ(std::string(text, writeShortest(text, value)), c.shortest) << ml::testing::floatModeName(mode);
        EXPECT_EQ(std::string(text, writeShortestWithPoint(text, value)), c.withPoint)
            << ml::testing::floatModeName(mode);
      }
    });
  }
#else
  GTEST_SKIP() << "no float modes to set on this processor";
#endif
}

// A subnormal is written with DAZ off, and the thread gets its modes back:
// a host's thread that reads denormals as zero still does after a write.
TEST(NumberText, WritingASubnormalLeavesTheThreadsFloatModeAsItWas) {
#if AR_TEST_FLOAT_MODES
  struct Write {
    const char* name;
    void (*write)(char* out);
  };
  const Write writes[] = {
      {"float", [](char* out) { writeShortest(out, std::bit_cast<float>(uint32_t{1})); }},
      {"double", [](char* out) { writeShortest(out, std::bit_cast<double>(uint64_t{1})); }},
      {"double with a point", [](char* out) { writeShortestWithPoint(out, -std::bit_cast<double>(uint64_t{1000})); }},
  };
  for (const unsigned mode : ml::testing::kFloatModes) {
    ml::testing::onThreadWithMode(mode, [&] {
      for (const Write& w : writes) {
        ml::testing::setFloatMode(mode);  // each write from the thread's own mode
        const unsigned before = ml::testing::floatControl();
        char text[kShortestCapacity];
        w.write(text);
        EXPECT_EQ(ml::testing::floatControl(), before) << w.name << " in " << ml::testing::floatModeName(mode);
      }
    });
  }
#else
  GTEST_SKIP() << "no float modes to set on this processor";
#endif
}

// writeFixed fills [out, limit) up to its last character and refuses one
// character less, on the 128-bit path and on the library's.
TEST(NumberText, FixedTextAtTheEndOfTheBuffer) {
  char buffer[64];
  for (const auto& [value, text] : {std::pair{1.5, "1.50"}, {kInf, "inf"}, {0x1p60, "1152921504606846976.00"}}) {
    const std::size_t size = std::char_traits<char>::length(text);
    char* end = writeFixed(buffer, buffer + size, value, 2);
    ASSERT_NE(end, nullptr) << text;
    EXPECT_EQ(std::string(buffer, end), text);
    EXPECT_EQ(writeFixed(buffer, buffer + size - 1, value, 2), nullptr) << text;
  }
}

// Makes LC_NUMERIC a locale whose decimal point is ',': an installed one,
// else one compiled with localedef, from a source that defines only the
// numbers, into a temporary folder. False when neither is possible.
bool setCommaLocale() {
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"})
    if (std::setlocale(LC_NUMERIC, name) != nullptr) return true;
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("number-text-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "comma.src") << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\n"
                                      "grouping 3;3\nEND LC_NUMERIC\n";
  // localedef reports the categories the source leaves out, and writes them empty.
  const std::string command = "localedef -c -f ANSI_X3.4-1968 -i '" + (dir / "comma.src").string() + "' '" +
                              (dir / "comma").string() + "' >/dev/null 2>&1";
  [[maybe_unused]] const int status = std::system(command.c_str());
  ::setenv("LOCPATH", dir.c_str(), 1);
  const bool set = std::setlocale(LC_NUMERIC, "comma") != nullptr;
  ::unsetenv("LOCPATH");
  fs::remove_all(dir);  // a loaded locale keeps its data
  return set;
}

// Under a decimal comma the fixed form is left to printf; the shortest
// forms are the platform's own texts and keep their '.'.
TEST(NumberText, FixedFormFallsBackToPrintfUnderADecimalComma) {
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  if (!setCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma can be had";
  char buffer[64];
  const bool dot = decimalPointIsDot();
  char* fixed = writeFixed(buffer, buffer + sizeof buffer, 2.5, 2);
  char printed[64];
  std::snprintf(printed, sizeof printed, "%.2f", 2.5);
  const std::string shortest(buffer, writeShortest(buffer, 2.5));
  const std::string withPoint(buffer, writeShortestWithPoint(buffer, 2.5));
  std::setlocale(LC_NUMERIC, previous.c_str());

  EXPECT_FALSE(dot);
  EXPECT_EQ(fixed, nullptr);
  EXPECT_STREQ(printed, "2,50");
  EXPECT_EQ(shortest, "2.5");
  EXPECT_EQ(withPoint, "2.5");
  EXPECT_TRUE(decimalPointIsDot());  // the previous locale again
}

}  // namespace
}  // namespace platform::number_text
