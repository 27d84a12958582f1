// Tiny hand-computed models for the evaluator's branches, the input binding by
// name, and the refusal of model sources the runtime does not understand.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <atomic>
#include <thread>

#include <unistd.h>

#include "platform/ml/gbt_model.h"
#include "platform/ml/json.h"
#include "platform/ml/testing/tiny_models.h"
#include "platform/ml/xgboost_source.h"

namespace platform::ml {
namespace {

using testing::TinyModel;

// Builds the model through the JSON text and parseXGBoostJson, so the tests below cover the reader
// together with the evaluator. `tiny` must be a source the parser accepts; refusals are tested on
// parseXGBoostJson directly.
ModelPtr modelFrom(const TinyModel& tiny) {
  auto forest = parseXGBoostJson(testing::toJson(tiny));
  EXPECT_TRUE(forest.ok()) << forest.error().localizedDescription();
  return std::make_shared<GbtModel>(std::move(forest).value());
}

FeatureSet features(std::initializer_list<std::pair<const char*, double>> values) {
  FeatureSet set;
  for (const auto& [name, value] : values) set.set(name, FeatureValue::fromDouble(value));
  return set;
}

// Class labels are the dictionary's keys: 1 holds p and 0 holds 1 - p, as outputFor passes them.
// Meant for a result that holds a value.
double classOne(const Result<FeatureSet>& out) {
  return out.value().featureValueForName("classProbability")->dictionaryValue().at(1);
}

// Computed in float throughout: the tests compare probabilities with EXPECT_EQ, and a double
// computation would differ in the last bits.
float logistic(float margin) { return 1.0f / (1.0f + std::exp(-margin)); }

// The first tree gives -0.4 for x < 0.5, else 0.6. The second gives 0.25 for y < 2, else 0.125 for
// x < -1 and -0.5 otherwise. A missing y goes right in the second tree while a missing x goes left
// in both, so the NaN row ends on -0.4 and 0.125.
TEST(GbtModelTest, WalksTwoTreesByHand) {
  TinyModel tiny;
  tiny.trees = {testing::stumpOnX(), testing::twoLevels()};
  ModelPtr model = modelFrom(tiny);
  const double nan = std::nan("");
  // In the last row 0.49999999999 lies about 1e-11 below 0.5, where neighbouring floats are about
  // 3e-8 apart. It becomes 0.5f, which is not below the threshold, so the first tree gives 0.6.
  // With y = 7 and x not below -1 the second gives -0.5.
  struct Case {
    const char* what;
    double x, y;
    float margin;  // base margin 0 (base score 0.5) + leaf of tree 1 + leaf of tree 2
  } cases[] = {
      {"both left", 0.49, 1, -0.4f + 0.25f},
      {"exactly at both thresholds goes right", 0.5, 2, 0.6f + -0.5f},
      {"NaN follows each split's default", nan, nan, -0.4f + 0.125f},
      {"deep right-left", -2, 5, -0.4f + 0.125f},
      {"-100000 is an ordinary number", -100000, 0, -0.4f + 0.25f},
      {"a double just below the threshold rounds to it as float", 0.49999999999, 7, 0.6f + -0.5f},
  };
  for (const Case& c : cases) {
    // The third feature is not declared by the model; gathering goes by the declared names, so it
    // must neither fail the prediction nor change it.
    auto out = model->prediction(features({{"x", c.x}, {"y", c.y}, {"ignored", 1}}));
    ASSERT_TRUE(out.ok()) << c.what;
    const float p = logistic(0.0f + c.margin);
    EXPECT_EQ(classOne(out), static_cast<double>(p)) << c.what;
    // The subtraction is done in double on the widened float, as in outputFor; 1.0f - p could
    // round to another value.
    EXPECT_EQ(out.value().featureValueForName("classProbability")->dictionaryValue().at(0), 1.0 - p) << c.what;
    // The label needs p strictly above 0.5, that is a positive margin: 0.6 - 0.5 = 0.1 gives about
    // 0.525 and class 1, -0.4 + 0.25 = -0.15 gives about 0.463 and class 0.
    EXPECT_EQ(out.value().featureValueForName("target")->int64Value(), p > 0.5f ? 1 : 0) << c.what;
  }
}

// Without trees the margin is the base margin alone. For 0.3 that is ln(0.3 / 0.7), about -0.847,
// and the sigmoid takes it back to 0.3 up to float rounding, hence the tolerance. The base score
// may be a bare number or a one-element array.
TEST(GbtModelTest, EmptyForestPredictsTheBaseScoreInEitherNotation) {
  for (const char* base : {"3E-1", "[3E-1]"}) {
    TinyModel tiny;
    tiny.base_score = base;
    auto out = modelFrom(tiny)->prediction(features({{"x", 0}, {"y", 0}}));
    ASSERT_TRUE(out.ok());
    EXPECT_NEAR(classOne(out), 0.3, 1e-7) << base;
    EXPECT_EQ(out.value().featureValueForName("target")->int64Value(), 0);
  }
}

// The only tree splits on x, yet y is still required: gathering reads each declared input before
// the forest is evaluated.
TEST(GbtModelTest, DeclaredInputMissingOrNotANumberFailsThePrediction) {
  TinyModel tiny;
  tiny.trees = {testing::stumpOnX()};
  ModelPtr model = modelFrom(tiny);
  auto missing = model->prediction(features({{"x", 1}}));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code(), ErrorCode::kMissingInput);
  // The message has to name the input that is absent, in quotes, not the one that was given.
  EXPECT_NE(missing.error().localizedDescription().find("\"y\""), std::string::npos);

  // Here y is present but holds a dictionary, so the lookup succeeds and the type check is what
  // fails: kFeatureType, not kMissingInput.
  FeatureSet wrongType = features({{"x", 1}});
  wrongType.set("y", FeatureValue::fromDictionary({{1, 0.5}}));
  auto bad = model->prediction(wrongType);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code(), ErrorCode::kFeatureType);
}

TEST(GbtModelTest, DictionaryProviderBindsByNameAndRefusesNonNumbers) {
  TinyModel tiny;
  tiny.trees = {testing::stumpOnX()};
  ModelPtr model = modelFrom(tiny);
  // Key-table dictionaries are read by slot, others by name: both agree.
  auto table = std::make_shared<const object::KeyTable>(std::vector<std::string>{"unused", "y", "x"});
  // `slotted` has the key table, whose order differs from the model's x, y; `plain` has none. The
  // same values go into both and must give the same probability.
  object::Dictionary slotted(table), plain;
  for (object::Dictionary* d : {&slotted, &plain}) {
    d->set("x", object::Number::make(0.7));
    // An integer among doubles: a number of either kind is accepted as an input.
    d->set("y", object::Number::make(int64_t{3}));
    // Neither a key of the table nor an input of the model, so it must be accepted and left out of
    // the result.
    d->set("extra", object::Number::make(1.0));
    auto provider = DictionaryFeatureProvider::make(*d);
    ASSERT_TRUE(provider.ok());
    auto out = model->prediction(provider.value());
    ASSERT_TRUE(out.ok());
    // x = 0.7 is not below 0.5, so the stump's right leaf 0.6 is the whole margin.
    EXPECT_EQ(classOne(out), static_cast<double>(logistic(0.6f)));
  }
  // A string is refused when the provider is made, before a model is involved.
  slotted.set("y", object::String::make("3"));
  auto refused = DictionaryFeatureProvider::make(slotted);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code(), ErrorCode::kFeatureType);
  // A table input without a value: the first declared input that lacks one is named.
  for (const char* removed : {"y", "x"}) {
    // Removals add up. The first pass takes away the string y, so the provider can be made again
    // and y is the one lacking. The second leaves neither input, and x is named because it is
    // declared first.
    slotted.remove(removed);
    auto lacking = model->prediction(DictionaryFeatureProvider::make(slotted).value());
    ASSERT_FALSE(lacking.ok()) << removed;
    EXPECT_EQ(lacking.error().code(), ErrorCode::kMissingInput);
    EXPECT_EQ(lacking.error().localizedDescription(),
              std::string("The model input \"") + removed + "\" is missing from the features.");
  }
  // The same absence without a key table must end in the same error code.
  plain.remove("x");
  auto out = model->prediction(DictionaryFeatureProvider::make(plain).value());
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().code(), ErrorCode::kMissingInput);
}

// Where a key table holds every input and every slot a number, the inputs are
// read from the dictionary's floats: each kind must read as its own float,
// whether it was set unboxed or as a boxed Number.
TEST(GbtModelTest, FullKeyTableReadsEveryNumberKindAsItsFloat) {
  TinyModel tiny;
  tiny.trees = {testing::stumpOnX()};  // x < 0.5: -0.4, else 0.6
  ModelPtr model = modelFrom(tiny);
  auto table = std::make_shared<const object::KeyTable>(std::vector<std::string>{"unused", "y", "x"});
  struct Case {
    object::NumberValue x;
    float leaf;
  };
  // The threshold 0.5 shows how each kind converts. 0.49999997f is the largest float below 0.5 and
  // must stay on the left, true reads as 1 and goes right, and 1e300 overflows to +inf, which also
  // goes right.
  const Case cases[] = {
      {object::NumberValue(0.49999999999), 0.6f},  // rounds up to 0.5f: not below
      {object::NumberValue(0.49999997f), -0.4f},
      {object::NumberValue(int64_t{0}), -0.4f},
      {object::NumberValue(true), 0.6f},
      {object::NumberValue(-1e300), -0.4f},  // -inf as a float
      {object::NumberValue(1e300), 0.6f},
  };
  for (const Case& c : cases)
    for (bool boxed : {false, true}) {
      object::Dictionary d(table);
      // A slot that held a string must count as a number again once it is overwritten; the
      // assertion on slotsAllNumbers() below depends on it.
      d.set("unused", object::String::make("replaced below"));
      d.setNumber("unused", object::NumberValue(1.0));
      d.setNumber("y", object::NumberValue(int64_t{3}));
      if (boxed)
        d.set("x", object::Number::make(c.x));
      else
        d.setNumber("x", c.x);
      // Guards the premise of the test: with a slot that is not a number the values could be read
      // by name, and the results would say nothing about the dictionary's floats.
      ASSERT_TRUE(d.slotsAllNumbers());
      auto out = model->prediction(DictionaryFeatureProvider::make(d).value());
      ASSERT_TRUE(out.ok());
      EXPECT_EQ(classOne(out), static_cast<double>(logistic(c.leaf))) << c.x.description() << (boxed ? " boxed" : "");
    }
}

TEST(GbtModelTest, BatchPredictionsEqualSinglePredictions) {
  TinyModel tiny;
  tiny.trees = {testing::stumpOnX(), testing::twoLevels(), testing::stumpOnX()};
  ModelPtr model = modelFrom(tiny);
  // The margins are -0.4 - 0.5 - 0.4 = -1.3, then 0.6 + 0.25 + 0.6 = 1.45, then -0.4 + 0.125 - 0.4
  // = -0.675, all different, so results stored in the wrong order would show.
  std::vector<FeatureSet> inputs = {features({{"x", 0.1}, {"y", 9}}), features({{"x", 3}, {"y", -4}}),
                                    features({{"x", std::nan("")}, {"y", 2}})};
  std::vector<const FeatureProvider*> pointers;
  for (const auto& i : inputs) pointers.push_back(&i);
  auto batch = model->predictions(pointers);
  ASSERT_TRUE(batch.ok());
  for (size_t i = 0; i < inputs.size(); ++i)
    EXPECT_EQ(batch.value()[i].featureValueForName("classProbability")->dictionaryValue().at(1),
              classOne(model->prediction(inputs[i])));

  // One result per input: a failing input fails alone and the rest keep their
  // own results, in input order; the whole batch fails with it.
  inputs.insert(inputs.begin() + 1, features({{"x", 2}}));
  // The insertion moved elements and may have reallocated the vector, so the old pointers no
  // longer match the inputs and must be taken again.
  pointers.clear();
  for (const auto& i : inputs) pointers.push_back(&i);
  // The inserted input has no y. predictEachInto evaluates such a row as zeros to keep the batch
  // in step and drops its margin, so a probability must not appear in place of the error.
  const std::vector<Result<FeatureSet>> each = model->predictEach(pointers);
  ASSERT_EQ(each.size(), 4u);
  for (size_t i = 0; i < each.size(); ++i) {
    const Result<FeatureSet>& out = each[i];
    const auto single = model->prediction(inputs[i]);
    // Both must agree on success before either the value or the error is read.
    ASSERT_EQ(out.ok(), single.ok()) << "input " << i;
    if (out.ok())
      EXPECT_EQ(classOne(out), classOne(single)) << "input " << i;
    else
      EXPECT_EQ(out.error().localizedDescription(), single.error().localizedDescription());
  }
  // The loop only compares with single predictions; this pins that the input without y did fail.
  EXPECT_FALSE(each[1].ok());
  auto failed = model->predictions(pointers);
  ASSERT_FALSE(failed.ok());
  // The batch as a whole reports the failing input's own error.
  EXPECT_EQ(failed.error().localizedDescription(), each[1].error().localizedDescription());
}

TEST(GbtModelTest, RowsBeyondTheStackScratchAgree) {
  TinyModel narrow;
  narrow.trees = {testing::stumpOnX(), testing::twoLevels()};
  ModelPtr model = modelFrom(narrow);

  // 300 inputs: more than one row keeps on the stack. The trees read x and y only.
  TinyModel wide = narrow;
  // The list is left open here; the loop appends pad2 to pad299, which makes 300 names with x and
  // y, and the bracket is closed after it. 300 is above the 256 floats RowScratch holds on the
  // stack.
  wide.feature_names = R"(["x", "y")";
  for (int i = 2; i < 300; ++i) wide.feature_names += ", \"pad" + std::to_string(i) + "\"";
  wide.feature_names += "]";
  std::string source = testing::toJson(wide);
  const std::string twoInputs = R"("num_feature":"2","num_target")";
  // The declared feature count must agree with the 300 names. The text searched for has to occur
  // in the source exactly as written: on npos, replace throws std::out_of_range.
  source.replace(source.find(twoInputs), twoInputs.size(), R"("num_feature":"300","num_target")");
  auto wideForest = parseXGBoostJson(source);
  ASSERT_TRUE(wideForest.ok()) << wideForest.error().localizedDescription();
  const GbtModel wideModel(std::move(wideForest).value());
  FeatureSet wideInput = features({{"x", 0.7}, {"y", 1}});
  // No tree reads the pads, but they are declared inputs, and leaving one out would fail the
  // prediction.
  for (int i = 2; i < 300; ++i) wideInput.set("pad" + std::to_string(i), FeatureValue::fromDouble(i));
  EXPECT_EQ(classOne(wideModel.prediction(wideInput)), classOne(model->prediction(features({{"x", 0.7}, {"y", 1}}))));

  // 2100 rows of 2 inputs and their margins: more floats than a batch keeps on the stack.
  std::vector<FeatureSet> inputs;
  // 2100 rows of 2 floats plus 2100 margins make 6300 floats, above kBatchStackFloats = 4096. x
  // climbs from -1 past the 0.5 threshold near row 1500 and y cycles through 0 to 3, so
  // neighbouring rows reach different leaves and a shifted row would show.
  for (int r = 0; r < 2100; ++r) inputs.push_back(features({{"x", r * 0.001 - 1}, {"y", r % 4}}));
  std::vector<const FeatureProvider*> pointers;
  for (const auto& i : inputs) pointers.push_back(&i);
  auto batch = model->predictions(pointers);
  ASSERT_TRUE(batch.ok());
  const std::vector<Result<FeatureSet>> each = model->predictEach(pointers);
  ASSERT_EQ(each.size(), inputs.size());
  // Three routes must give identical probabilities: the single prediction, predictEach and
  // predictions.
  for (size_t i = 0; i < inputs.size(); ++i) {
    const double single = classOne(model->prediction(inputs[i]));
    EXPECT_EQ(classOne(each[i]), single) << i;
    EXPECT_EQ(batch.value()[i].featureValueForName("classProbability")->dictionaryValue().at(1), single) << i;
  }
}

TEST(GbtModelTest, ConcurrentPredictionsWithManyKeyTablesAgree) {
  TinyModel tiny;
  tiny.trees = {testing::stumpOnX(), testing::twoLevels()};
  ModelPtr model = modelFrom(tiny);
  // Taken before the threads start, as their common reference: 0.6 - 0.5 = 0.1, a probability of
  // about 0.525.
  const double expected = classOne(model->prediction(features({{"x", 0.7}, {"y", 5}})));
  // More distinct tables than the model caches bindings for: later ones are
  // read by name, and every thread still gets the same answer.
  std::vector<std::thread> threads;
  // Mismatches are counted across threads, so the counter is atomic; it is read after the joins.
  std::atomic<int> wrong{0};
  // A model holds at most kMaxBindings = 8 bindings and matches tables by pointer, so twelve
  // threads with a table each bring four more than it can keep. `t` is captured by value because
  // the loop goes on changing it.
  for (int t = 0; t < 12; ++t)
    threads.emplace_back([&, t] {
      std::vector<std::string> keys = {"pad" + std::to_string(t), "y", "x"};
      object::Dictionary d(std::make_shared<const object::KeyTable>(keys));
      d.set("x", object::Number::make(0.7));
      d.set("y", object::Number::make(5.0));
      auto provider = DictionaryFeatureProvider::make(d).value();
      // Repeating the call mixes first lookups of some tables with later lookups of others, while
      // the threads share one model.
      for (int i = 0; i < 500; ++i)
        if (classOne(model->prediction(provider)) != expected) ++wrong;
    });
  // The threads hold references to this function's locals, so they must end before it returns.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// One edit that turns an accepted source into a refused one, with the expected code and a piece of
// the message.
struct RefusedSource {
  const char* what;
  std::function<void(TinyModel&)> change;
  ErrorCode code;
  const char* says;
};

TEST(GbtSourceTest, RefusesWhatItDoesNotUnderstand) {
  // kUnsupportedModel is for sources that ask for something the runtime does not evaluate,
  // kInvalidModel for contents that contradict themselves or leave their range. Indices sit just
  // past the limit: with features 0 and 1 the split names 2, and in a tree of nodes 0 to 2 the
  // child is 3.
  const RefusedSource cases[] = {
      {"multi-class objective", [](TinyModel& m) { m.objective = "multi:softprob"; }, ErrorCode::kUnsupportedModel,
       "objective \"multi:softprob\""},
      {"ranking objective", [](TinyModel& m) { m.objective = "rank:pairwise"; }, ErrorCode::kUnsupportedModel,
       "rank:pairwise"},
      {"dart booster", [](TinyModel& m) { m.booster = "dart"; }, ErrorCode::kUnsupportedModel, "booster \"dart\""},
      {"linear booster", [](TinyModel& m) { m.booster = "gblinear"; }, ErrorCode::kUnsupportedModel, "gblinear"},
      {"several classes", [](TinyModel& m) { m.num_class = "3"; }, ErrorCode::kUnsupportedModel, "class"},
      {"categorical split", [](TinyModel& m) { m.trees[0].split_type = "[1,0,0]"; }, ErrorCode::kUnsupportedModel,
       "categorical"},
      {"no feature names", [](TinyModel& m) { m.feature_names = "[]"; }, ErrorCode::kInvalidModel, "feature_names"},
      {"duplicate feature names", [](TinyModel& m) { m.feature_names = R"(["x","x"])"; }, ErrorCode::kInvalidModel,
       "twice"},
      {"base score outside (0, 1)", [](TinyModel& m) { m.base_score = "1E0"; }, ErrorCode::kInvalidModel,
       "base_score"},
      {"split feature out of range", [](TinyModel& m) { m.trees[0].indices = "[2,0,0]"; }, ErrorCode::kInvalidModel,
       "splits on feature 2"},
      {"child out of range", [](TinyModel& m) { m.trees[0].left = "[3,-1,-1]"; }, ErrorCode::kInvalidModel,
       "out of range"},
      {"cycle back to the root",
       [](TinyModel& m) {
         // Without the refusal, a row with y >= 2 and x < -1 would go from node 2 back to the root
         // and never reach a leaf.
         m.trees[1].left = "[1,-1,0,-1,-1]";  // node 2's left child is the root
       },
       ErrorCode::kInvalidModel, "reached twice"},
      {"shared child",
       [](TinyModel& m) {
         // Both children of the root are now node 1. Node 2 is left unreached as well, but the
         // repeated node is what gets reported.
         m.trees[0].right = "[1,-1,-1]";
       },
       ErrorCode::kInvalidModel, "reached twice"},
      {"array shorter than num_nodes", [](TinyModel& m) { m.trees[0].conditions = "[0.5,-0.4]"; },
       ErrorCode::kInvalidModel, "expected 3 entries, found 2"},
      {"leaf with one child", [](TinyModel& m) { m.trees[0].right = "[2,-1,0]"; }, ErrorCode::kInvalidModel,
       "out of range"},
  };
  // Each case starts from a fresh model of two trees, so edits do not add up and both trees[0] and
  // trees[1] exist for them.
  for (const RefusedSource& c : cases) {
    TinyModel tiny;
    tiny.trees = {testing::stumpOnX(), testing::twoLevels()};
    c.change(tiny);
    auto result = parseXGBoostJson(testing::toJson(tiny));
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_EQ(result.error().code(), c.code) << c.what;
    EXPECT_NE(result.error().localizedDescription().find(c.says), std::string::npos)
        << c.what << ": " << result.error().localizedDescription();
  }
}

TEST(GbtSourceTest, TruncatedOrMalformedJsonIsRefused) {
  TinyModel tiny;
  tiny.trees = {testing::twoLevels()};
  const std::string text = testing::toJson(tiny);
  // Cuts at each length from 0 to size - 1. This relies on the text ending in its closing brace:
  // with trailing white space the longest prefixes would be complete documents.
  for (size_t cut = 0; cut < text.size(); ++cut) {
    auto result = parseXGBoostJson(text.substr(0, cut));
    ASSERT_FALSE(result.ok()) << cut;
    EXPECT_EQ(result.error().code(), ErrorCode::kInvalidModel);
  }
  // Shows that the refusals above come from the cut and not from the text itself.
  EXPECT_TRUE(parseXGBoostJson(text).ok());
  // Valid JSON of the wrong shape is refused as well as broken JSON: an array at the top, a
  // learner that is a number, text after the document, a cut literal and a number with a leading
  // zero.
  for (const char* junk : {"", "[]", "{\"learner\": 1}", "{\"learner\": {}} x", "nul", "{\"a\":01}"})
    EXPECT_FALSE(parseXGBoostJson(junk).ok()) << junk;
}

TEST(JsonTest, NestingLimitAndEscapes) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The limit is inclusive: kMaxJsonDepth nested arrays parse and one more is refused.
  EXPECT_TRUE(json::parse(nested(json::kMaxJsonDepth)).value);
  auto tooDeep = json::parse(nested(json::kMaxJsonDepth + 1));
  EXPECT_FALSE(tooDeep.value);
  EXPECT_NE(tooDeep.error.find("too deep"), std::string::npos);

  auto text = json::parse(R"(["a\"b\\\/\n", "\u00e9\ud83d\ude00", -0.5e+3])");
  ASSERT_TRUE(text.value);
  EXPECT_EQ(text.value->items()[0].text(), "a\"b\\/\n");
  EXPECT_EQ(text.value->items()[1].text(), "\xC3\xA9\xF0\x9F\x98\x80");
  // A number keeps its spelling, so text() returns it as written rather than reformatted.
  EXPECT_EQ(text.value->items()[2].text(), "-0.5e+3");
  // In order: a high surrogate without its partner, an unknown escape, a trailing comma, a minus
  // without digits, a point without digits after it, and a raw control byte.
  for (const char* bad : {R"(["\ud83d"])", R"(["\x"])", "[1,]", "[-]", "[1.]", "\"\x01\""})
    EXPECT_FALSE(json::parse(bad).value) << bad;
}

// Strings hold well-formed UTF-8 only; the first byte of an ill-formed
// sequence is the offset refused, whether the string holds an escape before it
// or not, in a member name as in a value.
TEST(JsonTest, StringsMustBeWellFormedUtf8) {
  struct Case {
    const char* what;
    std::string bytes;
    bool wellFormed;
  };
  // Sequences on both sides of each boundary. E0 9F BF would decode to U+07FF, which fits in two
  // bytes, and F0 8F BF BF to U+FFFF, which fits in three, so both are overlong. Literals such as
  // "\xC3""A" are split because a hex escape would otherwise take the A as another digit.
  const Case cases[] = {
      {"two bytes, lowest", "\xC2\x80", true},
      {"two bytes, highest", "\xDF\xBF", true},
      {"three bytes, lowest", "\xE0\xA0\x80", true},
      {"last before the surrogates", "\xED\x9F\xBF", true},
      {"first after the surrogates", "\xEE\x80\x80", true},
      {"U+FFFF", "\xEF\xBF\xBF", true},
      {"four bytes, lowest", "\xF0\x90\x80\x80", true},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
      {"byte 0xFF", "\xFF", false},
      {"byte 0xFE", "\xFE", false},
      {"continuation byte alone", "\x80", false},
      {"overlong NUL C0 80", "\xC0\x80", false},
      {"overlong C1 BF", "\xC1\xBF", false},
      {"overlong three bytes", "\xE0\x9F\xBF", false},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
      {"surrogate U+D800", "\xED\xA0\x80", false},
      {"surrogate U+DFFF", "\xED\xBF\xBF", false},
      {"U+110000", "\xF4\x90\x80\x80", false},
      {"lead byte F5", "\xF5\x80\x80\x80", false},
      {"two bytes cut", "\xC3", false},
      {"three bytes cut after two", "\xE2\x82", false},
      {"four bytes cut after three", "\xF0\x9F\x98", false},
      {"lead followed by ASCII", "\xC3""A", false},
      {"second continuation missing", "\xE2\x82""A", false},
  };
  for (const Case& c : cases) {
    for (const std::string prefix : {"ab", "a\\n"}) {  // without and with an escape before
      const std::string value = "[\"" + prefix + c.bytes + "\"]";
      const std::string name = "{\"" + prefix + c.bytes + "\": 1}";
      const std::string inArray = "[0, " + value + "]";  // only checked, never decoded
      for (const std::string& text : {value, name, inArray}) {
        // The offset counts bytes of the source text, with an escape as the two bytes it is
        // written in. For FF after "ab" it is 4 in the plain array, 5 after the escaped prefix,
        // and 4 more in the nested array.
        const size_t offset = text.find(c.bytes);
        auto parsed = json::parse(text);
        EXPECT_EQ(bool(parsed.value), c.wellFormed) << c.what << " in " << text;
        if (c.wellFormed) continue;
        EXPECT_EQ(parsed.error, "invalid UTF-8 in string at byte " + std::to_string(offset)) << c.what;
        // Skipping a value without building it must apply the same check and report the same
        // message as parsing.
        json::Reader skipped(text);
        EXPECT_FALSE(skipped.skip()) << c.what;
        EXPECT_EQ(skipped.error(), parsed.error) << c.what;
      }
    }
    if (c.wellFormed) {
      // One string with an escape and one without: in both the sequence must come back byte for
      // byte.
      auto decoded = json::parse("[\"a\\n" + c.bytes + "\", \"" + c.bytes + "\"]");
      ASSERT_TRUE(decoded.value) << c.what;
      EXPECT_EQ(decoded.value->items()[0].text(), "a\n" + c.bytes) << c.what;
      EXPECT_EQ(decoded.value->items()[1].text(), c.bytes) << c.what;
    }
  }
  // A sequence cut by the end of the text.
  EXPECT_EQ(json::parse("\"\xE2\x82").error, "invalid UTF-8 in string at byte 1");

  // A model whose feature name is the byte 0xFF is no source.
  TinyModel tiny;
  // The C++ escape puts the raw byte into the source; it is not a JSON escape.
  tiny.feature_names = "[\"x\", \"\xFF\"]";
  const std::string source = testing::toJson(tiny);
  auto refused = parseXGBoostJson(source);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code(), ErrorCode::kInvalidModel);
  // The reader passes on the JSON error, and the offset counts from the start of the whole source,
  // not of the name.
  EXPECT_NE(refused.error().localizedDescription().find("invalid UTF-8 in string at byte " +
                                                         std::to_string(source.find('\xFF'))),
            std::string::npos)
      << refused.error().localizedDescription();
}

// The offset of a control character in a string is the character's own,
// before and after an escape.
TEST(JsonTest, ControlCharactersAreReportedAtTheirOwnByte) {
  for (const std::string text : {"[\"ab\x01\"]", "[\"a\\nb\x1F\"]", "{\"a\\tb\n\": 1}"}) {
    // Finds the raw control byte; the written escapes \n and \t are a backslash and a letter and
    // do not match. The offsets are 4, 6 and 6: an offset counted in decoded characters would be
    // one short in the last two.
    const size_t offset = text.find_first_of(std::string("\x01\x1F\n", 3));
    EXPECT_EQ(json::parse(text).error, "control character in string at byte " + std::to_string(offset)) << text;
    json::Reader skipped(text);
    EXPECT_FALSE(skipped.skip());
    EXPECT_EQ(skipped.error(), "control character in string at byte " + std::to_string(offset)) << text;
  }
}

TEST(ModelLoadingTest, CompileWritesAPrivateFileAndAsyncCompletionsRunOnTheWorker) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("gbt-load-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  TinyModel tiny;
  tiny.trees = {testing::twoLevels()};
  const auto source = dir / "Tiny.drunel";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before compileModel reads it.
  std::ofstream(source) << testing::toJson(tiny);

  auto compiled = compileModel(source);
  ASSERT_TRUE(compiled.ok()) << compiled.error().localizedDescription();
  EXPECT_EQ(compiled.value().filename(), "Tiny.drunelc");
  const auto perms = std::filesystem::status(compiled.value().parent_path()).permissions();
  // The mask leaves out the set-id and sticky bits; what remains must be exactly read, write and
  // search for the owner, with nothing for group or others.
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);

  std::promise<std::pair<bool, std::thread::id>> loaded;
  // The callback refers to the local promise, and get() below keeps the test waiting until the
  // value is set. The thread id travels with the outcome so that it can be compared with the
  // caller's.
  ModelRuntime::shared()->loadCompiledModel(compiled.value(), {}, [&](ModelPtr model, std::optional<Error> error) {
    loaded.set_value({model != nullptr && !error, std::this_thread::get_id()});
  });
  auto [ok, thread] = loaded.get_future().get();
  EXPECT_TRUE(ok);
  EXPECT_NE(thread, std::this_thread::get_id());

  std::promise<std::optional<Error>> failed;
  ModelRuntime::shared()->compileModelSource(dir / "absent.drunel",
                                             [&](std::optional<std::filesystem::path> path, std::optional<Error> e) {
                                               // Checked before set_value, which lets the test
                                               // thread go on and possibly finish.
                                               EXPECT_FALSE(path);
                                               failed.set_value(e);
                                             });
  auto error = failed.get_future().get();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ErrorCode::kIo);

  auto missing = loadModel(dir / "absent.drunelc");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code(), ErrorCode::kIo);
  // The compiled file lies in a directory other than `dir`, so it needs its own removal, and only
  // after the load above has completed.
  std::filesystem::remove_all(compiled.value().parent_path());
  std::filesystem::remove_all(dir);
}

// A file that cannot be read is an I/O error that carries the system's
// reason, through every loader; a FIFO is refused without waiting for a
// writer.
TEST(GbtModelTest, FilesThatCannotBeReadCarryTheSystemsReason) {
  const auto dir = std::filesystem::temp_directory_path() / ("unreadable-models-" + std::to_string(::getpid()));
  // Creates `dir` as well, and in it a directory that carries a model's file name.
  std::filesystem::create_directories(dir / "folder.drunel");
  // Nothing ever opens the FIFO for writing, so a loader that opened it for reading in the usual
  // blocking way would hang the test here rather than fail it.
  ASSERT_EQ(::mkfifo((dir / "fifo.drunel").c_str(), 0600), 0);
  const struct {
    std::string name;
    int systemError;
    std::string reason;
  } cases[] = {
      {"absent.drunel", ENOENT, "No such file or directory"},
      {"folder.drunel", EISDIR, "Is a directory"},
      {"fifo.drunel", ENOTSUP, "Operation not supported"},
  };
  for (const auto& c : cases) {
    const auto path = dir / c.name;
    // A loader that succeeds leaves nullopt, which the ASSERT_TRUE in the loop below turns into a
    // failure.
    const std::optional<Error> errors[] = {
        loadModel(path).ok() ? std::nullopt : std::optional(loadModel(path).error()),
        loadModelFromSource(path).ok() ? std::nullopt : std::optional(loadModelFromSource(path).error()),
        compileModelToBytes(path).ok() ? std::nullopt : std::optional(compileModelToBytes(path).error()),
    };
    for (const auto& error : errors) {
      ASSERT_TRUE(error) << c.name;
      EXPECT_EQ(error->code(), ErrorCode::kIo) << c.name;
      // The errno value is checked as well as the text, since callers can tell the causes apart by
      // it while the code is kIo for all three.
      EXPECT_EQ(error->systemError(), c.systemError) << c.name;
      EXPECT_NE(error->localizedDescription().find("Cannot read model file " + path.string() + ": " + c.reason + "."),
                std::string::npos)
          << error->localizedDescription();
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform::ml
