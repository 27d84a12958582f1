#include "platform/object/object.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <latch>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/ml/testing/float_modes.h"

#if defined(__SANITIZE_ADDRESS__)
#define AR_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AR_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define AR_TEST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define AR_TEST_THREAD_SANITIZER 1
#endif
#endif
// The heap's own count of the bytes in use, where the allocator is glibc's
// and no sanitizer replaces it.
#if defined(__GLIBC__) && !defined(AR_TEST_ADDRESS_SANITIZER) && !defined(AR_TEST_THREAD_SANITIZER)
#define AR_TEST_HEAP_IN_USE 1
#include <malloc.h>
#endif

namespace platform::object {
namespace {

TEST(ObjectTest, ToFloatRoundsWithoutUndefinedBehaviour) {
  constexpr float kMax = std::numeric_limits<float>::max();
  const double midpoint = 0x1.fffffep127 + 0x1p103;  // halfway from the largest float to 2^128
  const struct {
    double in;
    float out;
  } cases[] = {
      {0.1, 0.1f},
      {16777217.0, 16777216.0f},
      {-0.0, -0.0f},
      {1e300, INFINITY},
      {-1e300, -INFINITY},
      {std::nextafter(midpoint, 0.0), kMax},
      {midpoint, INFINITY},
      {-std::nextafter(midpoint, 0.0), -kMax},
      {1e-50, 0.0f},
      {INFINITY, INFINITY},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::bit_cast<uint32_t>(toFloat(c.in)), std::bit_cast<uint32_t>(c.out)) << c.in;
  EXPECT_TRUE(std::isnan(toFloat(std::nan(""))));
}

TEST(ObjectTest, NumberConversionsAndDescriptions) {
  const struct {
    Number number;
    const char* description;
    int64_t asInt;
    bool asBool;
  } cases[] = {
      {Number(0.7), "0.7", 0, true},
      {Number(0.7f), "0.7", 0, true},
      {Number(0.1f), "0.1", 0, true},
      {Number(0.00001), "0.00001", 0, true},
      {Number(0.000001), "1e-06", 0, true},
      {Number(1e16), "10000000000000000", 10000000000000000, true},
      {Number(1e17), "1e+17", 100000000000000000, true},
      {Number(-100000.0f), "-100000", -100000, true},
      {Number(int64_t{75}), "75", 75, true},
      {Number(true), "1", 1, true},
      {Number(0.0), "0", 0, false},
      {Number(1e300), "1e+300", std::numeric_limits<int64_t>::max(), true},
      {Number(std::nan("")), "nan", 0, true},
      {Number(-INFINITY), "-inf", std::numeric_limits<int64_t>::min(), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.number.description(), c.description);
    EXPECT_EQ(c.number.int64Value(), c.asInt) << c.description;
    EXPECT_EQ(c.number.boolValue(), c.asBool) << c.description;
  }
  EXPECT_EQ(Number(1e300).floatValue(), INFINITY);
  // Boxing the common feature values shares one instance.
  EXPECT_EQ(Number::makeFloat(1.0f), Number::makeFloat(1.0f));
  EXPECT_NE(Number::makeFloat(-0.0f), Number::makeFloat(0.0f));
}

// The 32-bit value is the low 32 bits, in two's complement, of the 64-bit
// value; floating point is first truncated to 64 bits as int64Value does.
TEST(ObjectTest, IntValueKeepsTheLow32BitsOfTheInt64Value) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const struct {
    NumberValue value;
    int32_t expected;
  } cases[] = {
      {NumberValue(int64_t{42}), 42},
      {NumberValue(int64_t{-1}), -1},
      {NumberValue(int64_t{2147483647}), 2147483647},
      {NumberValue(int64_t{2147483648}), -2147483647 - 1},
      {NumberValue(int64_t{3000000000}), -1294967296},  // 3000000000 as unsigned
      {NumberValue(int64_t{4294967295}), -1},
      {NumberValue(int64_t{4294967296}), 0},
      {NumberValue(int64_t{4294967301}), 5},  // 2^32 + 5
      {NumberValue(int64_t{-2147483649}), 2147483647},
      {NumberValue(int64_t{1} << 40), 0},
      {NumberValue(kMax), -1},
      {NumberValue(kMin), 0},
      {NumberValue(true), 1},
      {NumberValue(3e9), -1294967296},
      {NumberValue(-1.9), -1},
      {NumberValue(4294967301.75), 5},
      {NumberValue(1e300), -1},  // int64Value saturates at 2^63 - 1
      {NumberValue(-1e300), 0},  // and at -2^63
      {NumberValue(std::nan("")), 0},
      {NumberValue(1e10f), 1410065408},  // 10000000000 - 2 * 2^32
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.intValue(), c.expected) << c.value.description();
    EXPECT_EQ(Number(c.value).intValue(), c.expected) << c.value.description();
  }
}

// The description of a floating-point number as it was first written: the
// scientific shortest form for its decimal exponent, then, in the plain
// range, a second conversion in fixed notation. The description must keep
// giving exactly this text.
template <class T>
std::string twoConversionText(T value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[512];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, end - buffer);
  const char* exponentText = scientific.data() + scientific.find('e') + 1;
  if (*exponentText == '+') ++exponentText;
  int exponent = 0;
  std::from_chars(exponentText, scientific.data() + scientific.size(), exponent);
  if (exponent < -5 || exponent > 16) return std::string(scientific);
  auto [plainEnd, plainEc] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, plainEnd);
}

// A deterministic sweep of values of T, each also with its sign flipped.
template <class T>
std::vector<T> descriptionSweep() {
  using Bits = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
  constexpr int kMantissaBits = std::numeric_limits<T>::digits - 1;
  constexpr Bits kMantissaMask = (Bits{1} << kMantissaBits) - 1;
  constexpr int kBias = std::numeric_limits<T>::max_exponent - 1;
  std::mt19937_64 random(20240611);
  std::vector<T> values;
  auto addWithNeighbours = [&](T value, int steps) {
    values.push_back(value);
    T up = value, down = value;
    for (int i = 0; i < steps; ++i) {
      up = std::nextafter(up, std::numeric_limits<T>::infinity());
      down = std::nextafter(down, -std::numeric_limits<T>::infinity());
      values.push_back(up);
      values.push_back(down);
    }
  };
  auto powerOfTen = [](int exponent) {
    const std::string text = "1e" + std::to_string(exponent);
    T value{};
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;  // the nearest T, or 0 / max beyond the range
  };
  // Any bit pattern.
  for (int i = 0; i < 200000; ++i) values.push_back(std::bit_cast<T>(static_cast<Bits>(random())));
  // Any mantissa, with a binary exponent in or around the plain range.
  for (int i = 0; i < 300000; ++i) {
    const int exponent = static_cast<int>(random() % 80) - 22;  // 2^-22 .. 2^57
    const Bits bits = static_cast<Bits>(random()) & kMantissaMask;
    values.push_back(std::bit_cast<T>(static_cast<Bits>(Bits(exponent + kBias) << kMantissaBits | bits)));
  }
  // Every decimal exponent of the plain range and one beyond each end: the
  // power of ten, its neighbours, and random values of that decade.
  for (int exponent = -7; exponent <= 18; ++exponent) {
    const T power = powerOfTen(exponent);
    addWithNeighbours(power, 64);
    std::uniform_real_distribution<double> significand(1.0, 10.0);
    for (int i = 0; i < 5000; ++i) values.push_back(static_cast<T>(significand(random) * power));
  }
  // Powers of ten over the whole range.
  for (int exponent = std::numeric_limits<T>::min_exponent10 - 8; exponent <= std::numeric_limits<T>::max_exponent10;
       ++exponent)
    addWithNeighbours(powerOfTen(exponent), 4);
  // Whole numbers about 2^digits, where every value becomes a whole number,
  // and about 2^(digits+1).
  addWithNeighbours(std::ldexp(T(1), std::numeric_limits<T>::digits), 3000);
  addWithNeighbours(std::ldexp(T(1), std::numeric_limits<T>::digits + 1), 1000);
  // Subnormals, the smallest normal numbers, zeros and the extremes.
  for (int i = 0; i < 20000; ++i) values.push_back(std::bit_cast<T>(static_cast<Bits>(random() & kMantissaMask)));
  addWithNeighbours(std::numeric_limits<T>::denorm_min(), 16);
  addWithNeighbours(std::numeric_limits<T>::min(), 16);
  addWithNeighbours(std::numeric_limits<T>::max(), 16);
  values.push_back(T(0));
  values.push_back(std::numeric_limits<T>::infinity());
  values.push_back(std::numeric_limits<T>::quiet_NaN());
  const size_t count = values.size();
  for (size_t i = 0; i < count; ++i) values.push_back(-values[i]);
  return values;
}

template <class T>
void expectDescriptionsMatchTwoConversionText() {
  size_t mismatches = 0;
  for (const T value : descriptionSweep<T>()) {
    const std::string expected = twoConversionText(value);
    const NumberValue number(value);
    const NumberText text = number.describe();
    const bool same = text.view() == expected && std::strlen(text.c_str()) == expected.size() &&
                      number.description() == expected;
    if (!same && ++mismatches <= 10)
      ADD_FAILURE() << std::hexfloat << value << ": " << text.view() << " instead of " << expected;
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(ObjectTest, FloatDescriptionsMatchTheTwoConversionText) { expectDescriptionsMatchTwoConversionText<float>(); }
TEST(ObjectTest, DoubleDescriptionsMatchTheTwoConversionText) { expectDescriptionsMatchTwoConversionText<double>(); }

TEST(ObjectTest, IntegerDescriptionsInPlace) {
  const struct {
    NumberValue value;
    const char* text;
  } cases[] = {
      {NumberValue(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {NumberValue(std::numeric_limits<int64_t>::max()), "9223372036854775807"},
      {NumberValue(int64_t{0}), "0"},
      {NumberValue(false), "0"},
      {NumberValue(true), "1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.describe().view(), c.text);
    EXPECT_STREQ(c.value.describe().c_str(), c.text);
    EXPECT_EQ(c.value.description(), c.text);
  }
}

TEST(ObjectTest, DictionaryWithAndWithoutKeyTable) {
  auto table = std::make_shared<const KeyTable>(std::vector<std::string>{"a", "b", "c"});
  EXPECT_EQ(table->slotOf("b"), 1);
  EXPECT_EQ(table->slotOf("d"), -1);
  EXPECT_THROW(KeyTable({"a", "a"}), std::invalid_argument);

  for (bool withTable : {true, false}) {
    Dictionary d = withTable ? Dictionary(table) : Dictionary();
    EXPECT_TRUE(d.empty());
    d.set("z", String::make("last"));
    d.set("c", Number::make(int64_t{3}));
    d.set("a", Number::make(1.5));
    d.set("a", Number::make(2.5));  // replaces
    EXPECT_EQ(d.size(), 3u);
    EXPECT_EQ(as<Number>(d.get("a"))->doubleValue(), 2.5);
    EXPECT_EQ(as<String>(d.get("a")), nullptr);
    EXPECT_EQ(as<String>(d.get("z"))->value(), "last");
    EXPECT_EQ(d.get("b"), nullptr);
    // Numbers read without their boxes; other objects and absent keys read as none.
    ASSERT_NE(d.getNumber("a"), nullptr);
    EXPECT_EQ(d.getNumber("a")->doubleValue(), 2.5);
    EXPECT_EQ(d.getNumber("c")->int64Value(), 3);
    EXPECT_EQ(d.getNumber("z"), nullptr);
    EXPECT_EQ(d.getNumber("b"), nullptr);
    EXPECT_EQ(d.getNumber("never"), nullptr);
    d.remove("c");
    d.remove("never");
    EXPECT_EQ(d.size(), 2u);
    EXPECT_EQ(d.slotFloats().size(), withTable ? 3u : 0u);
    // Table keys come first, in table order; the others in insertion order.
    EXPECT_EQ(d.description(), withTable ? "{a = 2.5; z = last;}" : "{z = last; a = 2.5;}");
  }
}

TEST(ObjectTest, UnboxedSlotNumbersReadExactlyAsTheirBoxes) {
  auto table = std::make_shared<const KeyTable>(std::vector<std::string>{"n"});
  const NumberValue values[] = {
      NumberValue(true),        NumberValue(int64_t{-7}),          NumberValue(0.1f),
      NumberValue(-0.0f),       NumberValue(-100000.0f),           NumberValue(0.1),
      NumberValue(1e300),       NumberValue(std::nanf("")),        NumberValue(-INFINITY),
      NumberValue(int64_t{1} << 53 | 1),
  };
  for (const NumberValue& value : values) {
    const Number boxed(value);
    Dictionary d(table);
    d.setNumber("n", value);
    ASSERT_NE(d.slotNumber(0), nullptr);
    EXPECT_EQ(d.slotNumber(0)->kind(), boxed.kind());
    EXPECT_EQ(d.getNumber("n"), d.slotNumber(0));  // the slot's own number, not a box's
    ASSERT_EQ(d.slotFloats().size(), 1u);
    EXPECT_EQ(std::bit_cast<uint32_t>(d.slotFloats()[0]), std::bit_cast<uint32_t>(boxed.floatValue()));
    EXPECT_EQ(d.description(), "{n = " + boxed.description() + ";}");
    const ObjectPtr object = d.get("n");
    const auto* number = as<Number>(object);
    ASSERT_NE(number, nullptr) << boxed.description();
    EXPECT_EQ(number->kind(), boxed.kind());
    EXPECT_EQ(number->description(), boxed.description());
    EXPECT_EQ(std::bit_cast<uint32_t>(number->floatValue()), std::bit_cast<uint32_t>(boxed.floatValue()));
    EXPECT_EQ(std::bit_cast<uint64_t>(number->doubleValue()), std::bit_cast<uint64_t>(boxed.doubleValue()));
    EXPECT_EQ(number->int64Value(), boxed.int64Value());
    EXPECT_EQ(number->boolValue(), boxed.boolValue());
    // The box is kept: later reads give the same object, and it stays valid
    // while the dictionary holds the value.
    EXPECT_EQ(d.get("n"), object);
    EXPECT_EQ(d.slot(0), object);
  }
}

TEST(ObjectTest, SlotsSwitchBetweenUnboxedNumbersAndObjects) {
  auto table = std::make_shared<const KeyTable>(std::vector<std::string>{"a", "b"});
  Dictionary d(table);
  d.setNumber("a", NumberValue(2.5f));
  d.setNumber("outside", NumberValue(int64_t{4}));  // not a table key: boxed
  EXPECT_EQ(d.size(), 2u);
  const ObjectPtr firstBox = d.get("a");

  d.set("a", String::make("text"));
  EXPECT_EQ(d.slotNumber(0), nullptr);
  EXPECT_EQ(d.objectSlots(), 1u);
  EXPECT_EQ(as<String>(d.get("a"))->value(), "text");
  EXPECT_EQ(d.size(), 2u);

  d.setSlotNumber(0, NumberValue(7.0));
  EXPECT_EQ(d.objectSlots(), 0u);
  EXPECT_EQ(as<String>(d.get("a")), nullptr);
  EXPECT_EQ(as<Number>(d.get("a"))->doubleValue(), 7.0);
  EXPECT_EQ(as<Number>(firstBox)->floatValue(), 2.5f);  // an earlier box keeps its own value
  EXPECT_EQ(d.description(), "{a = 7; outside = 4;}");

  // A stored Number keeps its identity and is read unboxed as well.
  const auto stored = Number::make(int64_t{9});
  d.set("b", stored);
  EXPECT_EQ(d.get("b"), stored);
  ASSERT_NE(d.slotNumber(1), nullptr);
  EXPECT_EQ(d.slotNumber(1)->int64Value(), 9);
  // Every way of storing a number keeps its float beside it.
  EXPECT_EQ(d.slotFloats()[0], 7.0f);
  EXPECT_EQ(d.slotFloats()[1], 9.0f);

  // A copy owns its values: changing either leaves the other as it was.
  Dictionary copy = d;
  copy.setSlotNumber(0, NumberValue(false));
  d.remove("b");
  EXPECT_EQ(as<Number>(d.get("a"))->doubleValue(), 7.0);
  EXPECT_EQ(copy.description(), "{a = 0; b = 9; outside = 4;}");
  EXPECT_EQ(d.slotFloats()[0], 7.0f);
  EXPECT_EQ(copy.slotFloats()[0], 0.0f);
  EXPECT_EQ(copy.slotFloats()[1], 9.0f);
  copy = d;  // assigned over: the slots and their floats again as d has them
  EXPECT_EQ(copy.description(), "{a = 7; outside = 4;}");
  EXPECT_EQ(copy.slotFloats()[0], 7.0f);
  const Dictionary moved = std::move(copy);
  EXPECT_EQ(moved.description(), "{a = 7; outside = 4;}");
  EXPECT_EQ(moved.slotFloats()[0], 7.0f);
  EXPECT_EQ(d.size(), 2u);
  EXPECT_EQ(d.slotValues()[1].holds, Dictionary::Slot::Holds::kNothing);
  EXPECT_EQ(d.get("b"), nullptr);
}

// Assigning a dictionary to itself, by copy or by move, keeps every value and
// every box it handed out (a reference from slot() stays valid).
TEST(ObjectTest, SelfAssignmentKeepsValuesAndBoxes) {
  auto table = std::make_shared<const KeyTable>(std::vector<std::string>{"n", "s", "stored", "empty"});
  const auto stored = Number::make(int64_t{9});
  for (const bool byMove : {false, true}) {
    SCOPED_TRACE(byMove ? "move" : "copy");
    Dictionary d(table);
    d.setNumber("n", NumberValue(0.25f));
    d.set("s", String::make("text"));
    d.set("stored", stored);
    d.set("outside", String::make("extra"));
    const ObjectPtr& box = d.slot(0);
    const ObjectPtr boxSeen = box;
    ASSERT_NE(boxSeen, nullptr);

    Dictionary& same = d;  // through a reference, as generic code reaches it
    if (byMove)
      d = std::move(same);
    else
      d = same;

    EXPECT_EQ(d.size(), 4u);
    EXPECT_EQ(d.description(), "{n = 0.25; s = text; stored = 9; outside = extra;}");
    EXPECT_EQ(box, boxSeen);  // the reference handed out before
    EXPECT_EQ(d.slot(0), boxSeen);
    EXPECT_EQ(d.get("n"), boxSeen);
    EXPECT_EQ(d.get("stored"), stored);
    EXPECT_EQ(as<String>(d.get("s"))->value(), "text");
    EXPECT_EQ(as<String>(d.get("outside"))->value(), "extra");
    ASSERT_NE(d.slotNumber(0), nullptr);
    EXPECT_EQ(d.slotNumber(0)->floatValue(), 0.25f);
    EXPECT_EQ(d.slotFloats()[0], 0.25f);
    EXPECT_EQ(d.objectSlots(), 1u);
  }
}

// Reads through a const reference may run on many threads at once, also the
// first read of an unboxed number as an object and a copy made meanwhile:
// every reader gets the same box, and the slots read unboxed are untouched.
TEST(ObjectTest, ConstReadsFromManyThreadsAtOnceShareOneBox) {
  auto table = std::make_shared<const KeyTable>(std::vector<std::string>{"n", "f", "s", "empty"});
  constexpr int kThreads = 8;
  for (int round = 0; round < 20; ++round) {
    Dictionary d(table);
    d.setNumber("n", NumberValue(int64_t{round}));
    d.setNumber("f", NumberValue(0.25f));
    d.set("s", String::make("text"));
    const Dictionary& shared = d;

    struct Seen {
      ObjectPtr byKey, bySlot, byVisit;
      std::string copied;
    };
    std::vector<Seen> seen(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> readers;
    for (int t = 0; t < kThreads; ++t) {
      readers.emplace_back([&, t] {
        start.arrive_and_wait();
        // Half the readers take the number by key first, half by slot.
        if (t % 2 == 0) {
          seen[t].byKey = shared.get("n");
          seen[t].bySlot = shared.slot(0);
        } else {
          seen[t].bySlot = shared.slot(0);
          seen[t].byKey = shared.get("n");
        }
        shared.forEach([&](std::string_view key, const ObjectPtr& value) {
          if (key == "f") seen[t].byVisit = value;
        });
        const Dictionary copy = shared;
        seen[t].copied = copy.description() + " " + shared.description();
        EXPECT_EQ(shared.slotNumber(1)->floatValue(), 0.25f);
      });
    }
    for (auto& r : readers) r.join();

    const std::string text = "{n = " + std::to_string(round) + "; f = 0.25; s = text;}";
    ASSERT_NE(as<Number>(seen[0].byKey), nullptr);
    EXPECT_EQ(as<Number>(seen[0].byKey)->int64Value(), round);
    for (const Seen& s : seen) {
      EXPECT_EQ(s.byKey, seen[0].byKey) << "one box for every reader";
      EXPECT_EQ(s.bySlot, seen[0].byKey);
      EXPECT_EQ(s.byVisit, seen[0].byVisit);
      EXPECT_EQ(s.copied, text + " " + text);
    }
    EXPECT_EQ(d.get("n"), seen[0].byKey) << "the box is kept";
  }
}

#if AR_TEST_FLOAT_MODES
using ml::testing::floatModeName;
using ml::testing::kDaz;
using ml::testing::kFloatModes;
using ml::testing::onThreadWithMode;
using ml::testing::setFloatMode;
#endif

// A thread that reads denormals as zero (DAZ) finds a subnormal equal to 0
// in every float compare. A number slot is boxed with its own bits all the
// same, and the shared boxes are taken for their own bits only: every way of
// reading the slot gives the one number, in every float mode.
TEST(ObjectTest, BoxedNumbersKeepTheirBitsInEveryFloatMode) {
#if !AR_TEST_FLOAT_MODES
  GTEST_SKIP() << "no float modes on this processor";
#else
  auto table = std::make_shared<const KeyTable>(std::vector<std::string>{"a"});
  const struct {
    uint32_t bits;
    bool shared;  // one box for every boxing of the value
  } cases[] = {
      {0x000003e8, false},  // 1.4e-42, a subnormal
      {0x800003e8, false},  // and its negative
      {0x00000001, false},  // the smallest subnormal
      {0x00000000, true},   // 0
      {0x80000000, false},  // -0
      {0x3f800000, true},   // 1
      {0xc7c35000, true},   // -100000
      {0x7fc00000, false},  // NaN
      {0x7fc12345, false},  // NaN with a payload
      {0xffc00000, false},  // negative NaN
  };
  for (const unsigned mode : kFloatModes) {
    for (const auto& c : cases) {
      const float value = std::bit_cast<float>(c.bits);
      // As a thread with no float mode sees it.
      const std::string text = NumberValue(value).description();
      const bool truth = (c.bits & 0x7fffffff) != 0;
      const auto clearBox = Number::makeFloat(value);
      onThreadWithMode(mode, [&] {
        SCOPED_TRACE(floatModeName(mode) + ", " + text);  // traces are per thread
        auto expectExact = [&](const NumberValue& number, const char* how) {
          EXPECT_EQ(number.kind(), NumberValue::Kind::kFloat) << how;
          EXPECT_EQ(std::bit_cast<uint32_t>(number.floatValue()), c.bits) << how;
          EXPECT_EQ(number.description(), text) << how;
          EXPECT_EQ(number.boolValue(), truth) << how;
        };
        Dictionary d(table);
        d.setSlotNumber(0, NumberValue(value));
        const Dictionary& reader = d;
        ASSERT_NE(reader.slotNumber(0), nullptr);
        expectExact(*reader.slotNumber(0), "slotNumber");
        EXPECT_EQ(std::bit_cast<uint32_t>(reader.slotFloats()[0]), c.bits);
        EXPECT_EQ(reader.description(), "{a = " + text + ";}");
        ObjectPtr visited;
        reader.forEach([&](std::string_view, const ObjectPtr& object) { visited = object; });
        const std::pair<const char*, ObjectPtr> reads[] = {
            {"get", reader.get("a")}, {"slot", reader.slot(0)}, {"forEach", visited}};
        for (const auto& [how, object] : reads) {
          const auto* number = as<Number>(object);
          ASSERT_NE(number, nullptr) << how;
          expectExact(number->value(), how);
          EXPECT_EQ(object, reads[0].second) << how << ": one box, kept";
        }
        for (const auto& box : {Number::makeFloat(value), Number::make(NumberValue(value))}) {
          expectExact(box->value(), "made");
          EXPECT_EQ(box == clearBox, c.shared);
        }
      });
    }
    // Subnormal doubles, which have no shared box.
    for (const uint64_t bits : {uint64_t{0x3e8}, uint64_t{0x80000000000003e8}}) {
      const double value = std::bit_cast<double>(bits);
      const std::string text = NumberValue(value).description();
      onThreadWithMode(mode, [&] {
        SCOPED_TRACE(floatModeName(mode) + ", " + text);
        Dictionary d(table);
        d.setSlotNumber(0, NumberValue(value));
        EXPECT_EQ(d.description(), "{a = " + text + ";}");
        const auto* number = as<Number>(d.get("a"));
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(std::bit_cast<uint64_t>(number->doubleValue()), bits);
        EXPECT_EQ(number->description(), text);
        EXPECT_TRUE(number->boolValue());
      });
    }
  }
#endif
}

// Threads that read denormals as zero box one subnormal slot of a shared
// dictionary at once: their reads write nothing another reads (what
// ThreadSanitizer checks), and all get the one box, with the slot's bits.
TEST(ObjectTest, ThreadsReadingDenormalsAsZeroShareOneExactBox) {
#if !AR_TEST_FLOAT_MODES
  GTEST_SKIP() << "no float modes on this processor";
#else
  auto table = std::make_shared<const KeyTable>(std::vector<std::string>{"a", "b"});
  constexpr uint32_t kBits = 0x000003e8;
  constexpr int kThreads = 4, kReads = 200;
  Dictionary d(table);
  d.setSlotNumber(0, NumberValue(std::bit_cast<float>(kBits)));
  d.setSlotNumber(1, NumberValue(int64_t{2}));
  const Dictionary& shared = d;
  struct Seen {
    ObjectPtr first;
    int otherBoxes = 0, otherBits = 0;
  };
  std::vector<Seen> seen(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> readers;
  for (int t = 0; t < kThreads; ++t) {
    readers.emplace_back([&, t] {
      setFloatMode(kDaz);
      start.arrive_and_wait();
      for (int i = 0; i < kReads; ++i) {
        const ObjectPtr box = i % 2 == 0 ? shared.get("a") : shared.slot(0);
        if (seen[t].first == nullptr) seen[t].first = box;
        seen[t].otherBoxes += box != seen[t].first;
        seen[t].otherBits += std::bit_cast<uint32_t>(as<Number>(box)->floatValue()) != kBits;
      }
    });
  }
  for (auto& r : readers) r.join();
  for (const Seen& s : seen) {
    EXPECT_EQ(s.first, seen[0].first) << "one box for every reader";
    EXPECT_EQ(s.otherBoxes, 0);
    EXPECT_EQ(s.otherBits, 0);
  }
  EXPECT_EQ(d.get("a"), seen[0].first) << "the box is kept";
#endif
}

// Dictionaries of one table, made and freed in turn as a request's samples
// are, reuse freed slot blocks: each must start as its own constructor or
// copy says, whatever the block held before and on whichever thread it was
// freed.
TEST(ObjectTest, DictionariesOnReusedSlotBlocksStartAsMade) {
  std::vector<std::string> keys;
  for (int i = 0; i < 75; ++i) keys.push_back("k" + std::to_string(i));
  auto table = std::make_shared<const KeyTable>(keys);
  auto small = std::make_shared<const KeyTable>(std::vector<std::string>{"a", "b"});
  Dictionary source(table);
  for (size_t slot = 0; slot < keys.size(); ++slot) source.setSlotNumber(slot, NumberValue(static_cast<float>(slot)));

  auto expectFresh = [&](const Dictionary& d) {
    EXPECT_TRUE(d.empty());
    for (size_t slot = 0; slot < d.slotFloats().size(); ++slot) {
      EXPECT_EQ(d.slotNumber(slot), nullptr) << slot;
      EXPECT_EQ(d.slotFloats()[slot], 0.0f) << slot;
    }
  };
  auto expectCopy = [&](const Dictionary& d) {
    ASSERT_EQ(d.size(), keys.size());
    for (size_t slot = 0; slot < keys.size(); ++slot) {
      ASSERT_NE(d.slotNumber(slot), nullptr);
      EXPECT_EQ(d.slotNumber(slot)->floatValue(), static_cast<float>(slot));
      EXPECT_EQ(d.slotFloats()[slot], static_cast<float>(slot));
    }
  };

  // More blocks than a thread keeps, of two sizes, written over before they are freed.
  for (int round = 0; round < 3; ++round) {
    std::vector<Dictionary> live;
    for (int i = 0; i < 70; ++i) {
      live.emplace_back(i % 2 ? table : small);
      expectFresh(live.back());
      live.emplace_back(source);
      expectCopy(live.back());
      live.back().setSlotNumber(3, NumberValue(-1.0f));
    }
    expectCopy(source);  // copies are independent of their source
  }
  // Freed on another thread, then made again on both.
  std::vector<Dictionary> moved(10, source);
  std::thread([&] {
    moved.clear();
    expectFresh(Dictionary(table));
    expectCopy(Dictionary(source));
  }).join();
  expectFresh(Dictionary(table));
  expectCopy(Dictionary(source));
  // Copy and move assignment give the block back and take another.
  Dictionary assigned(small);
  assigned = source;
  expectCopy(assigned);
  assigned = Dictionary(table);
  expectFresh(assigned);
}

#ifdef AR_TEST_HEAP_IN_USE
// What a thread keeps of the slot blocks it freed is small whatever their
// size: a batch of large dictionaries goes back to the allocator, and a batch
// of small ones is kept whole for the next.
TEST(ObjectTest, AThreadKeepsLittleOfTheSlotBlocksItFreed) {
  constexpr size_t kSmall = 1 << 20;  // well above what a thread should keep
  const struct {
    size_t keys;
    int dictionaries;
    bool keptWhole;
  } cases[] = {
      {100000, 64, false},  // 2.8 MB a block
      {9000, 64, false},    // just under a quarter of a megabyte a block
      {75, 64, true},
      {2, 20000, false},  // many tiny blocks
  };
  for (const auto& c : cases) {
    std::vector<std::string> keys;
    for (size_t i = 0; i < c.keys; ++i) keys.push_back("k" + std::to_string(i));
    const auto table = std::make_shared<const KeyTable>(keys);
    // A fresh thread, which has kept nothing yet and stays alive while its
    // heap use is read.
    std::thread([&] {
      auto heapInUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
      };
      std::vector<Dictionary> batch;
      batch.reserve(c.dictionaries);
      const size_t before = heapInUse();
      for (int i = 0; i < c.dictionaries; ++i) batch.emplace_back(table);
      const size_t live = heapInUse() - before;
      batch.clear();
      const size_t kept = heapInUse() - before;
      EXPECT_LE(kept, kSmall) << c.keys << " keys: " << live << " bytes live";
      if (c.keptWhole) {
        EXPECT_GE(kept, live) << c.keys << " keys";
      }
      // Dictionaries made again on kept blocks start as made.
      for (int i = 0; i < c.dictionaries; ++i) batch.emplace_back(table);
      for (const Dictionary& d : batch) {
        ASSERT_TRUE(d.empty());
        ASSERT_EQ(d.slotFloats().size(), c.keys);
        ASSERT_EQ(d.slotFloats()[c.keys - 1], 0.0f);
      }
    }).join();
  }
}
#endif

#ifdef AR_TEST_ADDRESS_SANITIZER
// A freed dictionary's block, kept for the next one, is still out of bounds
// for whoever read the dictionary in place.
TEST(ObjectTest, ReadingAFreedDictionarysKeptBlockIsReported) {
  auto table = std::make_shared<const KeyTable>(std::vector<std::string>{"a", "b"});
  EXPECT_DEATH(
      {
        const float* floats;
        {
          Dictionary d(table);
          floats = d.slotFloats().data();
        }
        volatile float read = floats[0];
        (void)read;
      },
      "use-after-poison|use-after-free");
}
#endif

// The slot writer exists only where its writes match setSlotNumber's.
TEST(ObjectTest, SlotNumberWriterWritesAsSetSlotNumber) {
  auto table = std::make_shared<const KeyTable>(std::vector<std::string>{"a", "b", "c"});
  auto allNumbers = [&] {
    Dictionary d(table);
    for (size_t slot = 0; slot < 3; ++slot) d.setSlotNumber(slot, NumberValue(int64_t{0}));
    return d;
  };
  const NumberValue values[] = {NumberValue(0.1f), NumberValue(0.1), NumberValue(int64_t{-7}), NumberValue(true)};
  for (const NumberValue& value : values) {
    Dictionary written = allNumbers();
    Dictionary expected = allNumbers();
    const auto writer = written.slotNumberWriter();
    ASSERT_TRUE(writer.has_value());
    writer->set(1, value);
    expected.setSlotNumber(1, value);
    EXPECT_EQ(written.description(), expected.description());
    EXPECT_EQ(written.slotNumber(1)->kind(), value.kind());
    EXPECT_EQ(std::bit_cast<uint32_t>(written.slotFloats()[1]), std::bit_cast<uint32_t>(expected.slotFloats()[1]));
    EXPECT_EQ(as<Number>(written.get("b"))->description(), Number(value).description());
  }
  Dictionary empty(table);
  EXPECT_FALSE(empty.slotNumberWriter());  // a slot without a value
  EXPECT_FALSE(Dictionary().slotNumberWriter());
  Dictionary object = allNumbers();
  object.set("a", String::make("text"));
  EXPECT_FALSE(object.slotNumberWriter());
  Dictionary stored = allNumbers();
  stored.set("a", Number::make(1.0));  // a stored box is kept with its slot
  EXPECT_FALSE(stored.slotNumberWriter());
  Dictionary boxed = allNumbers();
  const ObjectPtr box = boxed.get("a");
  EXPECT_FALSE(boxed.slotNumberWriter());
  EXPECT_TRUE(Dictionary(boxed).slotNumberWriter());  // a copy starts without boxes
}

// A boxing read between taking the slot writer and writing through it: every
// read answers the written value, whichever way the box was made.
TEST(ObjectTest, SlotWriterAfterABoxingReadGivesOneAnswer) {
  auto table = std::make_shared<const KeyTable>(std::vector<std::string>{"a", "b"});
  enum class Read { kGet, kSlot, kForEach };
  const struct {
    NumberValue before, after;
  } writes[] = {
      {NumberValue(int64_t{1}), NumberValue(int64_t{7})},
      {NumberValue(0.0f), NumberValue(-0.0f)},  // one shared box each
      {NumberValue(0.5f), NumberValue(0.5)},    // same value, another kind
      {NumberValue(int64_t{1}), NumberValue(true)},
  };
  for (const Read read : {Read::kGet, Read::kSlot, Read::kForEach}) {
    for (const auto& w : writes) {
      const Number expected(w.after);
      SCOPED_TRACE(static_cast<int>(read));
      SCOPED_TRACE(Number(w.before).description() + " then " + expected.description());
      Dictionary d(table);
      d.setSlotNumber(0, w.before);
      d.setSlotNumber(1, NumberValue(int64_t{2}));
      const auto writer = d.slotNumberWriter();
      ASSERT_TRUE(writer.has_value());
      const Dictionary& reader = d;
      ObjectPtr first;
      switch (read) {
        case Read::kGet: first = reader.get("a"); break;
        case Read::kSlot: first = reader.slot(0); break;
        case Read::kForEach:
          reader.forEach([&](std::string_view key, const ObjectPtr& value) {
            if (key == "a") first = value;
          });
          break;
      }
      ASSERT_NE(as<Number>(first), nullptr);
      writer->set(0, w.after);

      ASSERT_NE(d.slotNumber(0), nullptr);
      EXPECT_EQ(d.slotNumber(0)->kind(), expected.kind());
      EXPECT_EQ(d.description(), "{a = " + expected.description() + "; b = 2;}");
      for (const ObjectPtr& object : {d.get("a"), d.slot(0)}) {
        const auto* number = as<Number>(object);
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(number->kind(), expected.kind());
        EXPECT_EQ(number->description(), expected.description());
        EXPECT_EQ(std::bit_cast<uint64_t>(number->doubleValue()), std::bit_cast<uint64_t>(expected.doubleValue()));
      }
      d.forEach([&](std::string_view key, const ObjectPtr& value) {
        if (key == "a") {
          EXPECT_EQ(as<Number>(value)->description(), expected.description());
        }
      });
      EXPECT_EQ(d.get("a"), d.slot(0)) << "the new box is kept";
      EXPECT_EQ(as<Number>(first)->description(), Number(w.before).description())
          << "an earlier box keeps its own value";
    }
  }
}

}  // namespace
}  // namespace platform::object
