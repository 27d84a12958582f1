#include "platform/object/object.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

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
  EXPECT_EQ(Number(int64_t{1} << 40).intValue(), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(Number(1e300).floatValue(), INFINITY);
  // Boxing the common feature values shares one instance.
  EXPECT_EQ(Number::makeFloat(1.0f), Number::makeFloat(1.0f));
  EXPECT_NE(Number::makeFloat(-0.0f), Number::makeFloat(0.0f));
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
    d.remove("c");
    d.remove("never");
    EXPECT_EQ(d.size(), 2u);
    // Table keys come first, in table order; the others in insertion order.
    EXPECT_EQ(d.description(), withTable ? "{a = 2.5; z = last;}" : "{z = last; a = 2.5;}");
  }
}

}  // namespace
}  // namespace platform::object
