// The compiled model file: exact version-1 bytes, and refusal of truncated,
// corrupted, padded and hostile files.
#include "platform/ml/compiled_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "platform/ml/testing/tiny_models.h"
#include "platform/ml/xgboost_source.h"
#include "tests/wire_fixture.h"

namespace platform::ml {
namespace {

GbtForest tinyForest() {
  testing::TinyModel tiny;
  tiny.trees = {testing::stumpOnX(), testing::twoLevels()};
  return parseXGBoostJson(testing::toJson(tiny)).value();
}

// Overwrites a little-endian u32 and refreshes the checksum, as a hostile
// writer would.
std::string patched(std::string bytes, size_t offset, uint32_t value) {
  std::memcpy(bytes.data() + offset, &value, 4);
  const uint32_t crc = crc32(std::string_view(bytes).substr(0, bytes.size() - 4));
  std::memcpy(bytes.data() + bytes.size() - 4, &crc, 4);
  return bytes;
}

TEST(CompiledFormatTest, VersionOneBytesAreStable) {
  // magic, version 1, objective 0, base 0.5f, 2 features, 2 trees, 8 nodes,
  // "x", "y", tree offsets 0 and 3, the nodes in pre-order, CRC-32.
  const std::string expected = wire::FromHex(
      "4452554e454c4300" "01000000" "00000000" "0000003f" "02000000" "02000000" "08000000"
      "01000000" "78" "01000000" "79" "00000000" "03000000"
      "0000003f" "0080" "0200"   // x < 0.5, missing left, right child 2 on
      "cdcccc be" "ffff" "0000"  // -0.4
      "9a99193f" "ffff" "0000"   // 0.6
      "00000040" "0100" "0200"   // y < 2, missing right
      "0000803e" "ffff" "0000"   // 0.25
      "000080bf" "0080" "0200"   // x < -1, missing left
      "0000003e" "ffff" "0000"   // 0.125
      "000000bf" "ffff" "0000"   // -0.5
  );
  const std::string written = writeCompiledModel(tinyForest());
  ASSERT_EQ(written.size(), expected.size() + 4);
  EXPECT_EQ(wire::ToHex(written.substr(0, expected.size())), wire::ToHex(expected));
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);  // the standard check value

  auto read = readCompiledModel(written);
  ASSERT_TRUE(read.ok()) << read.error().localizedDescription();
  EXPECT_EQ(read.value().feature_names, tinyForest().feature_names);
  EXPECT_EQ(read.value().tree_offsets, tinyForest().tree_offsets);
  EXPECT_EQ(writeCompiledModel(read.value()), written);
}

TEST(CompiledFormatTest, EveryTruncationAndEveryByteFlipIsRefused) {
  const std::string bytes = writeCompiledModel(tinyForest());
  for (size_t n = 0; n < bytes.size(); ++n) {
    auto result = readCompiledModel(bytes.substr(0, n));
    ASSERT_FALSE(result.ok()) << "truncated to " << n;
    EXPECT_EQ(result.error().code(), ErrorCode::kInvalidModel);
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string flipped = bytes;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x10);
    EXPECT_FALSE(readCompiledModel(flipped).ok()) << "byte " << i;
  }
  auto trailing = readCompiledModel(bytes + '\0');
  ASSERT_FALSE(trailing.ok());
  EXPECT_NE(trailing.error().localizedDescription().find("trailing"), std::string::npos);
}

TEST(CompiledFormatTest, HostileFilesWithValidChecksumsAreRefused) {
  const std::string bytes = writeCompiledModel(tinyForest());
  const size_t nodes = 32 + 5 + 5 + 8;  // header, two names, two tree offsets
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
    const char* says;
  } cases[] = {
      {"a later version", 8, 2, "version 2"},
      {"unknown objective", 12, 7, "objective"},
      {"base score 1", 16, std::bit_cast<uint32_t>(1.0f), "base score"},
      {"no features", 20, 0, "feature count"},
      {"huge tree count", 24, 0xFFFFFFFFu, "tree count"},
      {"huge node count", 28, 0x7FFFFFFFu, "node count"},
      {"second tree starts at 0", 32 + 10 + 4, 0, "node range"},
      {"second tree starts past the end", 32 + 10 + 4, 9, "node range"},
      {"split feature out of range", nodes + 4, 0x0002, "feature out of range"},
      {"right child past its tree", nodes + 4, 0x00058000, "outside its tree"},
      {"right child onto the left child", nodes + 4, 0x00018000, "outside its tree"},
      // Tree 1's root (node 3) sends its right child to node 6: node 5 is
      // never reached.
      {"unreachable node", nodes + 3 * 8 + 4, 0x00030001, "does not reach"},
  };
  for (const Case& c : cases) {
    auto result = readCompiledModel(patched(bytes, c.offset, c.value));
    ASSERT_FALSE(result.ok()) << c.what;
    EXPECT_NE(result.error().localizedDescription().find(c.says), std::string::npos)
        << c.what << ": " << result.error().localizedDescription();
  }
}

TEST(CompiledFormatTest, NodesSharedByTwoParentsAreRefused) {
  // Node 2 is both the root's right child and node 1's left child.
  GbtForest dag;
  dag.feature_names = {"x"};
  dag.tree_offsets = {0};
  dag.nodes = {{0.5f, 0, 2}, {0.25f, 0, 2}, {1.0f, GbtNode::kLeaf, 0}, {2.0f, GbtNode::kLeaf, 0}};
  auto result = readCompiledModel(writeCompiledModel(dag));
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().localizedDescription().find("reached twice"), std::string::npos)
      << result.error().localizedDescription();
}


// The source of a tiny model that declares `names` as its features (the trees
// read the first two).
std::string sourceWithNames(const std::vector<std::string>& names) {
  testing::TinyModel tiny;
  tiny.trees = {testing::stumpOnX(), testing::twoLevels()};
  tiny.feature_names = "[";
  for (size_t i = 0; i < names.size(); ++i) tiny.feature_names += (i ? ",\"" : "\"") + names[i] + "\"";
  tiny.feature_names += "]";
  std::string source = testing::toJson(tiny);
  const std::string declared = R"("num_feature":"2","num_target")";
  source.replace(source.find(declared), declared.size(),
                 R"("num_feature":")" + std::to_string(names.size()) + R"(","num_target")");
  return source;
}

// Inputs are bound by name, so both formats refuse a name given twice. The
// check hashes the names and compares two only when they meet in the table,
// a few times per name (comparing every pair of the 32,767 names a model may
// have would take 536 million comparisons, and seconds).
TEST(CompiledFormatTest, RepeatedFeatureNamesAreRefusedInBothFormats) {
  std::vector<std::string> many = {"x", "y"};
  while (many.size() < kMaxGbtFeatures)
    many.push_back("feature_with_a_long_shared_prefix_" + std::to_string(many.size()));
  struct Case {
    const char* what;
    std::vector<std::string> names;
    const char* repeated;  // nullptr: accepted
  };
  std::vector<std::string> lastRepeatsFirst = many;
  lastRepeatsFirst.back() = "x";
  std::vector<std::string> twoRepeats = many;
  twoRepeats[10] = twoRepeats[5];
  twoRepeats[7] = "y";  // the first repeat in order is named
  const Case cases[] = {
      {"x twice", {"x", "y", "x"}, "x"},
      {"y twice", {"x", "y", "y"}, "y"},
      {"32767 distinct names", many, nullptr},
      {"the last of 32767 repeats the first", lastRepeatsFirst, "x"},
      {"two repeats", twoRepeats, "y"},
  };
  for (const Case& c : cases) {
    GbtForest forest = tinyForest();
    forest.feature_names = c.names;
    const std::string compiled = writeCompiledModel(forest);
    const std::string source = sourceWithNames(c.names);
    size_t comparisons = 0;
    firstRepeatedName(c.names, &comparisons);
    EXPECT_LE(comparisons, 4 * c.names.size()) << c.what;
    const Result<GbtForest> results[] = {readCompiledModel(compiled), parseXGBoostJson(source)};
    for (const Result<GbtForest>& result : results) {
      if (c.repeated == nullptr) {
        ASSERT_TRUE(result.ok()) << c.what << ": " << result.error().localizedDescription();
        EXPECT_EQ(result.value().feature_names, c.names) << c.what;
        continue;
      }
      ASSERT_FALSE(result.ok()) << c.what;
      EXPECT_EQ(result.error().code(), ErrorCode::kInvalidModel) << c.what;
      EXPECT_NE(result.error().localizedDescription().find(std::string("feature name \"") + c.repeated +
                                                           "\" appears twice"),
                std::string::npos)
          << c.what << ": " << result.error().localizedDescription();
    }
  }
}

}  // namespace
}  // namespace platform::ml
