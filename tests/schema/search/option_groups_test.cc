// Wire behaviour of the style attribute list, photo requests, tagged spans
// and index query trees.
#include "search/option_groups.pb.h"

#include <gtest/gtest.h>

#include <string>

#include "wire_fixture.h"

namespace {

using kvz::search::IndexQueryNode;
using kvz::search::PhotoRequestOptions;
using kvz::search::PhotoTypeRequest;
using kvz::search::PlaceSearchTaggedSpan;
using kvz::search::StyleAttributes;
using wire::FromHex;
using wire::ToHex;

TEST(StyleAttributesWire, EmptyElementAndExtensionRangeField) {
  StyleAttributes attributes;
  EXPECT_TRUE(attributes.IsInitialized());
  EXPECT_EQ(ToHex(wire::SerializeBytes(attributes)), "");
  // The new element has none of its fields set, yet it counts as a list entry, so it is written as
  // tag 0A with length 0.
  attributes.add_attributes();
  EXPECT_EQ(ToHex(wire::SerializeBytes(attributes)), "0A 00");

  // Field 300 (inside 200 to 699) read first comes back after fields 1 and 2.
  const StyleAttributes read =
      wire::ParseHex<StyleAttributes>("E0 12 05 0A 04 08 01 10 02 10 09");
  ASSERT_EQ(read.attributes_size(), 1);
  EXPECT_EQ(read.attributes(0).key(), 1u);
  EXPECT_EQ(read.attributes(0).value(), 2u);
  EXPECT_EQ(read.uint64_2(), 9u);
  EXPECT_TRUE(read.IsInitialized());
  // Tag E0 12 is the varint 2400, which is 300 << 3 with wire type 0. The input had it first; the
  // output order is fixed by the writer, not by arrival.
  EXPECT_EQ(ToHex(wire::SerializeBytes(read)), "0A 04 08 01 10 02 10 09 E0 12 05");
}

TEST(IndexQueryNodeWire, TreeIsWrittenDepthFirstAndNeedsEveryNodeType) {
  IndexQueryNode root;
  root.set_node_type(kvz::search::INDEX_QUERY_AND);
  IndexQueryNode* left = root.add_children();
  left->set_node_type(kvz::search::INDEX_QUERY_OR);
  IndexQueryNode* grandchild = left->add_children();
  grandchild->set_string_4("a");
  root.add_children()->set_node_type(kvz::search::INDEX_QUERY_NEGATIVE_TERM);

  EXPECT_FALSE(root.IsInitialized()) << "the grandchild has no node type";
  // Each length counts the bytes inside it: the grandchild is 22 01 61, so 03, and its parent puts
  // 08 01 32 03 in front of that, so 07.
  EXPECT_EQ(ToHex(wire::SerializeBytes(root)),
            "08 00 32 07 08 01 32 03 22 01 61 32 02 08 03");

  grandchild->set_node_type(kvz::search::INDEX_QUERY_AND);
  EXPECT_TRUE(root.IsInitialized());
  // The node type adds 08 00 to the grandchild, so both enclosing lengths grow by two, 03 to 05
  // and 07 to 09.
  EXPECT_EQ(ToHex(wire::SerializeBytes(root)),
            "08 00 32 09 08 01 32 05 08 00 22 01 61 32 02 08 03");
}

TEST(PlaceSearchTaggedSpanWire, UndeclaredKindLeavesTheRequiredFieldUnset) {
  PlaceSearchTaggedSpan span;
  // The bytes are well formed. The parse returns false because kind 7 goes to the unknown fields
  // and the required field stays unset.
  EXPECT_FALSE(span.ParseFromString(FromHex("08 07 10 01 18 02")));
  EXPECT_FALSE(span.has_span_kind());
  EXPECT_EQ(ToHex(wire::SerializeBytes(span)), "10 01 18 02 08 07");

  // ParseFromString clears the message first, so nothing of the earlier 08 07 counts here.
  EXPECT_TRUE(span.ParseFromString(FromHex("08 04 10 01 18 02")));
  EXPECT_EQ(span.span_kind(), kvz::search::ATTRIBUTE);
}

TEST(PhotoRequestOptionsWire, DefaultCountAndRequestsNeedTheirNumber) {
  PhotoRequestOptions options;
  EXPECT_EQ(options.int32_4(), 1);
  EXPECT_EQ(ToHex(wire::SerializeBytes(options)), "");
  // Presence is tracked apart from the value: setting the default explicitly makes the field
  // appear on the wire.
  options.set_int32_4(1);
  EXPECT_EQ(ToHex(wire::SerializeBytes(options)), "20 01");
  options.Clear();
  EXPECT_FALSE(options.has_int32_4());
  EXPECT_EQ(options.int32_4(), 1);

  // A request with its photo type but without its required field 1.
  EXPECT_FALSE(options.ParseFromString(FromHex("0A 02 10 02")));
  // Field 1 is 0 here, which is enough, since a required field must be present but need not be
  // nonzero.
  EXPECT_TRUE(options.ParseFromString(FromHex("0A 04 08 00 10 02")));
  EXPECT_EQ(options.type_requests(0).photo_type(), PhotoTypeRequest::USER);

  const PhotoTypeRequest request = wire::ParseHex<PhotoTypeRequest>("08 01 18 00 18 0A 18 09");
  ASSERT_EQ(request.pixel_sizes_size(), 2);
  EXPECT_EQ(request.pixel_sizes(0), kvz::search::PX20);
  EXPECT_EQ(request.pixel_sizes(1), kvz::search::PX248_186);
  // Size 10 is undeclared, so its bytes 18 0A move behind the accepted 0 and 9.
  EXPECT_EQ(ToHex(wire::SerializeBytes(request)), "08 01 18 00 18 09 18 0A");
}

}  // namespace
