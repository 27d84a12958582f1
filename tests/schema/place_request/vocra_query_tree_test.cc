// The index query tree of the voice-assistant search: the only structure of
// these request types whose depth the protocol leaves open.
#include "place_request/transit_vocra_search.pb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "wire_fixture.h"

namespace {

namespace pr = kvz::place_request;
using wire::FromHex;
using wire::SerializeBytes;
using wire::ToHex;

std::string Varint(uint64_t v) {
  std::string out;
  for (; v >= 0x80; v >>= 7) out.push_back(static_cast<char>((v & 0x7F) | 0x80));
  out.push_back(static_cast<char>(v));
  return out;
}

// The body of a node with `children` descendants below it, one per level; the
// node `missing_at` levels down (counting the node itself as 0) has no
// operator, every other node has one.
std::string NodeChain(int children, int missing_at = -1) {
  std::string body;
  for (int level = children; level >= 0; --level) {
    std::string node = level == missing_at ? "" : FromHex("08 02");
    if (level < children) node += FromHex("22") + Varint(body.size()) + body;
    body = node;
  }
  return body;
}

TEST(VocraQueryTree, HundredNestedNodesParseAndOneMoreFails) {
  struct Depth {
    int nested;
    bool parses;
  };
  for (const Depth& d : {Depth{1, true}, Depth{100, true}, Depth{101, false}}) {
    SCOPED_TRACE(d.nested);
    const std::string node = NodeChain(d.nested);
    pr::VocraSearchIndexQueryNode root;
    EXPECT_EQ(root.ParsePartialFromString(node), d.parses);
    EXPECT_EQ(root.ParseFromString(node), d.parses);
    if (d.parses) {
      EXPECT_EQ(SerializeBytes(root), node);
    }

    // Under the parameters the root is itself one nested level.
    const std::string params = FromHex("5A") + Varint(node.size()) + node;
    pr::VocraSearchParameters holder;
    EXPECT_EQ(holder.ParsePartialFromString(params), d.nested < 100);
  }
}

TEST(VocraQueryTree, OneNodeWithoutOperatorFailsTheWholeTree) {
  for (int missing_at : {0, 1, 50, 99}) {
    SCOPED_TRACE(missing_at);
    const std::string node = NodeChain(99, missing_at);
    pr::VocraSearchIndexQueryNode root;
    ASSERT_TRUE(root.ParsePartialFromString(node));
    EXPECT_FALSE(root.IsInitialized());
    EXPECT_EQ(SerializeBytes(root), node);

    pr::VocraSearchParameters holder;
    const std::string params = FromHex("5A") + Varint(node.size()) + node;
    EXPECT_FALSE(holder.ParseFromString(params));
    EXPECT_EQ(SerializeBytes(holder), params);
  }
  pr::VocraSearchIndexQueryNode whole;
  ASSERT_TRUE(whole.ParseFromString(NodeChain(99)));
}

TEST(VocraQueryTree, MergeAppendsTheSourceChildren) {
  // Target: AND with children TERM "a"; source: OR with children TERM "b" and
  // NEGATIVE_TERM "c" holding a TERM "d".
  auto target = wire::ParseHex<pr::VocraSearchIndexQueryNode>("08 00 22 05 08 02 12 01 61");
  const auto source = wire::ParseHex<pr::VocraSearchIndexQueryNode>(
      "08 01 22 05 08 02 12 01 62 22 0C 08 03 12 01 63 22 05 08 02 12 01 64");
  target.MergeFrom(source);
  EXPECT_EQ(ToHex(SerializeBytes(target)),
            ToHex(FromHex("08 01 22 05 08 02 12 01 61 22 05 08 02 12 01 62 22 0C 08 03 12 01 63 22 05 08 02 12 01 64")));
}

}  // namespace
