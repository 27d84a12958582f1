// The runtime's small value types: the in-place vector under outputs and
// row scratch, class-probability dictionaries, output feature sets, and the
// dictionary provider, which reads a dictionary's numbers in place.
#include "platform/ml/feature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::ml {
namespace {

// Long enough that every element owns heap memory, so a lost, doubled or
// stale element shows under the sanitizers.
std::string word(size_t i) { return "element number " + std::to_string(i) + " of the small vector"; }

// Copies the elements out so that a failed comparison can print them as a plain vector.
std::vector<std::string> contents(const SmallVector<std::string, 2>& v) { return {v.begin(), v.end()}; }

using Entries = std::vector<std::pair<int64_t, double>>;

TEST(SmallVectorTest, CopiesAndMovesInPlaceAndOnTheHeap) {
  // The vector has room for two elements in place: 0, 1 and 2 stay within it, 3 is the first size
  // to pass it, and 9 is well beyond.
  for (size_t count : {0, 1, 2, 3, 9}) {
    std::vector<std::string> expected;
    SmallVector<std::string, 2> v;
    for (size_t i = 0; i < count; ++i) {
      v.push_back(word(i));
      expected.push_back(word(i));
    }
    ASSERT_EQ(contents(v), expected) << count;

    SmallVector<std::string, 2> copy(v);
    EXPECT_EQ(contents(copy), expected) << count;
    // The source is checked afterwards as well: it must be left empty, with no elements still
    // counted as its own.
    SmallVector<std::string, 2> moved(std::move(copy));
    EXPECT_EQ(contents(moved), expected) << count;
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from vector is empty

    // Assignments over a vector of the other storage kind.
    SmallVector<std::string, 2> target;
    // Counts 0, 1 and 2 give the target 5, 4 and 3 elements, too many to fit in place; counts 3
    // and 9 give it 2 and 0, which fit. The min keeps the unsigned subtraction from wrapping at 9.
    for (size_t i = 0; i < 5 - std::min<size_t>(count, 5); ++i) target.push_back(word(100 + i));
    target = v;
    EXPECT_EQ(contents(target), expected) << count;
    SmallVector<std::string, 2> other;
    // The element already there must be dropped by the move assignment, not kept beside the new
    // ones.
    other.push_back(word(200));
    other = std::move(target);
    EXPECT_EQ(contents(other), expected) << count;

    // The added elements must be empty strings, as resize() makes them, and the old ones must
    // survive. Counts 1 and 2 grow to 3 and 4, which takes them past the in-place room.
    v.grow(count + 2);
    expected.resize(count + 2);
    EXPECT_EQ(contents(v), expected) << count;
  }
}

// Each case lists the entries as inserted and then as they must be read back. In the last case 5
// is appended, -2 goes in front of it, 9 is appended, 0 lands between -2 and 5, and the second 5
// is refused, so the value 5 stays and 6 is dropped.
TEST(Int64DoubleDictionaryTest, ReadsLikeAnOrderedMap) {
  const struct {
    const char* what;
    Int64DoubleDictionary dictionary;
    Entries entries;  // in key order
  } cases[] = {
      {"empty", {}, {}},
      {"class probabilities", {{0, 0.3}, {1, 0.7}}, {{0, 0.3}, {1, 0.7}}},
      {"given out of order", {{1, 0.7}, {0, 0.3}}, {{0, 0.3}, {1, 0.7}}},
      {"a repeated key keeps its first value", {{1, 0.7}, {1, 0.1}}, {{1, 0.7}}},
      {"more than fit in place", {{5, 5}, {-2, -2}, {9, 9}, {0, 0}, {5, 6}}, {{-2, -2}, {0, 0}, {5, 5}, {9, 9}}},
  };
  for (const auto& c : cases) {
    const Int64DoubleDictionary& d = c.dictionary;
    EXPECT_EQ(Entries(d.begin(), d.end()), c.entries) << c.what;
    EXPECT_EQ(d.size(), c.entries.size()) << c.what;
    EXPECT_EQ(d.empty(), c.entries.empty()) << c.what;
    for (const auto& [key, value] : c.entries) {
      ASSERT_NE(d.find(key), d.end()) << c.what;
      EXPECT_EQ(d.find(key)->second, value) << c.what;
      EXPECT_EQ(d.at(key), value) << c.what;
      EXPECT_TRUE(d.contains(key)) << c.what;
    }
    // No case has the key 7 or -1. In the last case both fall between present keys, so the search
    // stops at a real entry (9 for 7, 0 for -1) and the key comparison has to reject it. In the
    // other cases 7 is past the end.
    EXPECT_EQ(d.find(7), d.end()) << c.what;
    EXPECT_FALSE(d.contains(-1)) << c.what;
    EXPECT_THROW((void)d.at(7), std::out_of_range) << c.what;
    const Int64DoubleDictionary copy = d;
    EXPECT_EQ(copy, d) << c.what;
  }
  // Equality does not depend on the order of insertion, because both lists end up sorted.
  EXPECT_EQ(Int64DoubleDictionary({{0, 0.3}, {1, 0.7}}), Int64DoubleDictionary({{1, 0.7}, {0, 0.3}}));
  EXPECT_FALSE(Int64DoubleDictionary({{0, 0.3}, {1, 0.7}}) == Int64DoubleDictionary({{0, 0.3}, {1, 0.8}}));
  // One dictionary is a prefix of the other, so the lengths must count too.
  EXPECT_FALSE(Int64DoubleDictionary({{0, 0.3}}) == Int64DoubleDictionary({{0, 0.3}, {1, 0.7}}));
  const double nan = std::nan("");
  EXPECT_FALSE(Int64DoubleDictionary({{1, nan}}) == Int64DoubleDictionary({{1, nan}}));  // as doubles compare
  Int64DoubleDictionary grown;
  // The return value tells an insertion from a refusal, and the refused 0.9 must leave 0.2 in
  // place.
  EXPECT_TRUE(grown.emplace(2, 0.2));
  EXPECT_FALSE(grown.emplace(2, 0.9));
  EXPECT_EQ(grown.at(2), 0.2);
}

// The outputs "target" 1 and "classProbability" {0: 0.25, 1: 0.75}, made in
// one go as a classifier's or set one by one.
FeatureSet someOutputs(bool asClassifier) {
  // This form stays as three numbers until a set() call; the one below is a list of entries from
  // the start.
  if (asClassifier) return FeatureSet::classifierOutput(1, 0.25, 0.75);
  FeatureSet set;
  set.set("target", FeatureValue::fromInt64(1));
  set.set("classProbability", FeatureValue::fromDictionary({{0, 0.25}, {1, 0.75}}));
  return set;
}

// A classifier's outputs made in one go read, change and copy as the same
// values set one by one.
TEST(FeatureSetTest, KeepsNamesInOrderAndOwnsThem) {
  for (bool asClassifier : {false, true}) {
    SCOPED_TRACE(asClassifier ? "classifierOutput" : "set");
    FeatureSet set = someOutputs(asClassifier);
    // Read before any set(), while the outputs are still plain numbers; the set() calls further
    // down convert them to entries.
    if (asClassifier) {
      EXPECT_EQ(set.featureNames(), (std::vector<std::string>{"target", "classProbability"}));
      EXPECT_EQ(set.featureValueForName("target")->int64Value(), 1);
      EXPECT_EQ(set.featureValueForName("classProbability")->dictionaryValue(),
                Int64DoubleDictionary({{0, 0.25}, {1, 0.75}}));
      // Names are compared exactly, so a lower-case p is a different name.
      EXPECT_FALSE(set.featureValueForName("classprobability"));
    }
    {
      std::string name = "a name that only lives in this scope";
      // The string dies at the end of this scope, so the lookups below pass only if the set made
      // its own copy. In the classifier round this call also expands the outputs, and the new name
      // must come after them.
      set.set(name, FeatureValue::fromDouble(2.5));
    }
    set.set("target", FeatureValue::fromInt64(0));  // replaces in place
    EXPECT_EQ(set.featureNames(),
              (std::vector<std::string>{"target", "classProbability", "a name that only lives in this scope"}));
    // Three entries are more than the two that fit in place, so this copies a list that has
    // outgrown that room. The copy must find its own names, both the static ones and the owned
    // one.
    const FeatureSet copy = set;
    // The cast gives both pointers the same type, which the braced list needs.
    for (const FeatureSet* s : {static_cast<const FeatureSet*>(&set), &copy}) {
      EXPECT_EQ(s->featureValueForName("target")->type(), FeatureType::kInt64);
      EXPECT_EQ(s->featureValueForName("target")->int64Value(), 0);
      const auto probabilities = s->featureValueForName("classProbability");
      ASSERT_TRUE(probabilities);
      EXPECT_EQ(probabilities->type(), FeatureType::kDictionary);
      EXPECT_EQ(probabilities->dictionaryValue(), Int64DoubleDictionary({{0, 0.25}, {1, 0.75}}));
      EXPECT_EQ(s->featureValueForName("a name that only lives in this scope")->doubleValue(), 2.5);
      EXPECT_FALSE(s->featureValueForName("classprobability"));
    }
  }
}

// A class's probability reads the same from a classifier's outputs (kept as
// numbers) and from values set one by one.
TEST(FeatureSetTest, DictionaryEntryReadsOneEntryOfADictionaryValue) {
  for (bool asClassifier : {false, true}) {
    SCOPED_TRACE(asClassifier ? "classifierOutput" : "set");
    FeatureSet set = someOutputs(asClassifier);
    EXPECT_EQ(set.dictionaryEntry("classProbability", 1), 0.75);
    EXPECT_EQ(set.dictionaryEntry("classProbability", 0), 0.25);
    // Keys on both sides of the two classes are absent, and absence is an empty result rather than
    // a zero.
    EXPECT_FALSE(set.dictionaryEntry("classProbability", 2));
    EXPECT_FALSE(set.dictionaryEntry("classProbability", -1));
    EXPECT_FALSE(set.dictionaryEntry("target", 1));  // not a dictionary
    EXPECT_FALSE(set.dictionaryEntry("classprobability", 1));
    // Replaced by a dictionary without class 1, or by a number.
    set.set("classProbability", FeatureValue::fromDictionary({{0, 1.0}}));
    EXPECT_FALSE(set.dictionaryEntry("classProbability", 1));
    EXPECT_EQ(set.dictionaryEntry("classProbability", 0), 1.0);
    set.set("classProbability", FeatureValue::fromDouble(0.75));
    // The value exists but is a number now, so asking for an entry gives nothing.
    EXPECT_FALSE(set.dictionaryEntry("classProbability", 1));
  }
  // A default-made set has neither a classifier nor any entries.
  EXPECT_FALSE(FeatureSet().dictionaryEntry("classProbability", 1));
}

TEST(DictionaryFeatureProviderTest, ReadsEveryNumberKindInPlace) {
  // "absent" has a slot in the table but gets no number at first, which keeps the provider from
  // offering its slots.
  auto table = std::make_shared<const object::KeyTable>(std::vector<std::string>{"f", "d", "i", "b", "absent"});
  object::Dictionary dictionary(table);
  dictionary.setNumber("f", object::NumberValue(0.1f));
  // The one number given as a boxed object; it must be accepted and read like the others.
  dictionary.set("d", object::Number::make(0.1));
  // A power of two, so its conversion to double is exact and the table below can compare with ==.
  dictionary.setNumber("i", object::NumberValue(int64_t{1} << 60));
  dictionary.setNumber("b", object::NumberValue(true));
  dictionary.setNumber("extra", object::NumberValue(int64_t{-3}));  // not a table key
  auto made = DictionaryFeatureProvider::make(dictionary);
  ASSERT_TRUE(made.ok());
  // Moving the provider out of the result is harmless to its reads: it holds a pointer to
  // `dictionary`, which outlives it here.
  const DictionaryFeatureProvider provider = std::move(made).value();

  // The provider gives the dictionary's own floats, only where every slot
  // holds a number ("absent" holds none).
  EXPECT_EQ(provider.slots().floats, nullptr);
  // Table keys come first in table order, then the key outside the table. "absent" is left out.
  EXPECT_EQ(provider.featureNames(), (std::vector<std::string>{"f", "d", "i", "b", "extra"}));
  const struct {
    const char* name;
    FeatureType type;
    double number;
  } expected[] = {
      {"f", FeatureType::kDouble, static_cast<double>(0.1f)},
      {"d", FeatureType::kDouble, 0.1},
      {"i", FeatureType::kInt64, static_cast<double>(int64_t{1} << 60)},
      {"b", FeatureType::kDouble, 1.0},
      {"extra", FeatureType::kInt64, -3.0},
  };
  // "f" must equal 0.1f widened to double, which is not the same number as 0.1. The bool reads as
  // the double 1.0, while the integers keep their type.
  for (const auto& e : expected) {
    const auto value = provider.featureValueForName(e.name);
    ASSERT_TRUE(value) << e.name;
    EXPECT_EQ(value->type(), e.type) << e.name;
    EXPECT_EQ(value->doubleValue(), e.number) << e.name;
  }
  EXPECT_EQ(provider.featureValueForName("i")->int64Value(), int64_t{1} << 60);
  // A table key without a number and a name unknown to the dictionary give the same empty result.
  EXPECT_FALSE(provider.featureValueForName("absent"));
  EXPECT_FALSE(provider.featureValueForName("unknown"));

  // Fills the last empty slot. The dictionary has changed, so a new provider is made, which checks
  // the values again; "extra" lies outside the table and does not stop the slots from being
  // offered.
  dictionary.setNumber("absent", object::NumberValue(int64_t{7}));
  const DictionaryFeatureProvider full = DictionaryFeatureProvider::make(dictionary).value();
  // These compare addresses: the provider must hand out the dictionary's own table pointer and
  // floats, not copies.
  EXPECT_EQ(full.slots().table, &dictionary.keyTable());
  EXPECT_EQ(full.slots().floats, dictionary.slotFloats().data());
}

TEST(DictionaryFeatureProviderTest, RefusesAValueThatIsNotANumber) {
  auto table = std::make_shared<const object::KeyTable>(std::vector<std::string>{"a", "b"});
  // One round puts the string in a table slot, the other under a key outside the table, because
  // make() checks the two places separately.
  for (bool inTable : {true, false}) {
    object::Dictionary dictionary(table);
    dictionary.setNumber("a", object::NumberValue(1.0f));
    dictionary.set(inTable ? "b" : "outside", object::String::make("x"));
    auto refused = DictionaryFeatureProvider::make(dictionary);
    ASSERT_FALSE(refused.ok());
    // The error must name the key that holds the string, not "a", which holds a number and comes
    // first.
    EXPECT_EQ(refused.error().code(), ErrorCode::kFeatureType);
    EXPECT_EQ(refused.error().localizedDescription(),
              std::string("The value of feature \"") + (inTable ? "b" : "outside") + "\" is not a number.");
    // Back to a number: accepted again.
    dictionary.setNumber(inTable ? "b" : "outside", object::NumberValue(2.0f));
    // The refusal leaves nothing behind in the dictionary. In the second round slot "b" is still
    // empty, which make() accepts.
    EXPECT_TRUE(DictionaryFeatureProvider::make(dictionary).ok()) << inTable;
  }
}

TEST(DictionaryFeatureProviderTest, LargeTablesWithEmptySlots) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < 101; ++i) {
    keys.push_back(std::string("k").append(std::to_string(i)));
  }
  object::Dictionary dictionary(std::make_shared<const object::KeyTable>(keys));
  // Fills the even slots, 0 to 100, and leaves the odd ones empty, so full and empty slots
  // alternate over the whole table.
  for (size_t i = 0; i < keys.size(); i += 2) dictionary.setNumber(keys[i], object::NumberValue(float(i)));
  auto made = DictionaryFeatureProvider::make(dictionary);
  ASSERT_TRUE(made.ok());
  const DictionaryFeatureProvider provider = std::move(made).value();
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto value = provider.featureValueForName(keys[i]);
    // An odd key must read as empty rather than as zero or a neighbour's number.
    ASSERT_EQ(value.has_value(), i % 2 == 0) << keys[i];
    if (value) {
      EXPECT_EQ(value->doubleValue(), double(i)) << keys[i];
    }
  }
  // Of 101 keys, (101 + 1) / 2 = 51 have a number, and only those are listed.
  EXPECT_EQ(provider.featureNames().size(), (keys.size() + 1) / 2);
}

}  // namespace
}  // namespace platform::ml
