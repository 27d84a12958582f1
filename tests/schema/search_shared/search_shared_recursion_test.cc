// The recursive messages of the search types have no depth limit of their
// own: only the parser's nesting limit of 100 sub-message levels bounds them.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "search_shared/browse_categories.pb.h"
#include "search_shared/place_summary_units.pb.h"
#include "search_shared/search_structure.pb.h"
#include "wire_fixture.h"

namespace {

using kvz::search_shared::BrowseCategory;
using kvz::search_shared::InferredInfoNode;
using kvz::search_shared::PlaceSummaryLayoutUnit;
using wire::Varint;

constexpr int kParserNestingLimit = 100;

// Each message with the tag of the field through which it holds itself and
// the bytes of a small leaf.
template <typename M>
struct Recursion;
template <>
struct Recursion<PlaceSummaryLayoutUnit> {
  static constexpr char kTag[] = "\xB2\x06";  // nested_unit, field 102
  static constexpr char kLeaf[] = "\x08\x02";  // unit_type 2
  static const PlaceSummaryLayoutUnit* Child(const PlaceSummaryLayoutUnit& m) {
    return m.has_nested_unit() ? &m.nested_unit() : nullptr;
  }
  static PlaceSummaryLayoutUnit* AddChild(PlaceSummaryLayoutUnit& m) { return m.mutable_nested_unit(); }
};
template <>
struct Recursion<InferredInfoNode> {
  static constexpr char kTag[] = "\x22";       // children, field 4
  static constexpr char kLeaf[] = "\x18\x01";  // logical_operator AND
  static const InferredInfoNode* Child(const InferredInfoNode& m) {
    return m.children_size() == 1 ? &m.children(0) : nullptr;
  }
  static InferredInfoNode* AddChild(InferredInfoNode& m) { return m.add_children(); }
};
template <>
struct Recursion<BrowseCategory> {
  static constexpr char kTag[] = "\x22";       // subcategories, field 4
  static constexpr char kLeaf[] = "\x60\x01";  // bool_12 true
  static const BrowseCategory* Child(const BrowseCategory& m) {
    return m.subcategories_size() == 1 ? &m.subcategories(0) : nullptr;
  }
  static BrowseCategory* AddChild(BrowseCategory& m) { return m.add_subcategories(); }
};

// A message holding `levels` levels of itself below it, the innermost with
// the leaf bytes.
template <typename M>
std::string Nested(int levels) {
  std::string bytes = Recursion<M>::kLeaf;
  for (int i = 0; i < levels; ++i) {
    std::string outer = Recursion<M>::kTag;
    outer += Varint(bytes.size());
    outer += bytes;
    bytes = std::move(outer);
  }
  return bytes;
}

template <typename M>
class RecursionLimit : public ::testing::Test {};
using RecursiveMessages = ::testing::Types<PlaceSummaryLayoutUnit, InferredInfoNode, BrowseCategory>;
TYPED_TEST_SUITE(RecursionLimit, RecursiveMessages);

TYPED_TEST(RecursionLimit, ParsesUpToTheNestingLimitAndFailsOnePast) {
  const std::string at_limit = Nested<TypeParam>(kParserNestingLimit);
  TypeParam deep;
  ASSERT_TRUE(deep.ParsePartialFromString(at_limit));
  int depth = 0;
  for (const TypeParam* m = &deep; (m = Recursion<TypeParam>::Child(*m)) != nullptr;) ++depth;
  EXPECT_EQ(depth, kParserNestingLimit);
  EXPECT_EQ(wire::SerializeBytes(deep), at_limit);

  TypeParam too_deep;
  EXPECT_FALSE(too_deep.ParsePartialFromString(Nested<TypeParam>(kParserNestingLimit + 1)));
}

TYPED_TEST(RecursionLimit, TreesBuiltDeeperThanTheLimitCopyAndSerialize) {
  // Building, copying, sizing and serializing have no depth limit; parsing
  // the result is refused cleanly.
  constexpr int kLevels = 3 * kParserNestingLimit;
  TypeParam built;
  TypeParam* innermost = &built;
  for (int i = 0; i < kLevels; ++i) innermost = Recursion<TypeParam>::AddChild(*innermost);
  ASSERT_TRUE(innermost->MergeFromString(Recursion<TypeParam>::kLeaf));

  const TypeParam copy(built);
  const std::string expected = Nested<TypeParam>(kLevels);
  EXPECT_EQ(copy.ByteSizeLong(), expected.size());
  EXPECT_EQ(wire::SerializeBytes(copy), expected);

  TypeParam reparsed;
  EXPECT_FALSE(reparsed.ParsePartialFromString(expected));
}

}  // namespace
