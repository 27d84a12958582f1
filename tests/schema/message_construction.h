// The ways a message comes into being, as one typed test over a list of root
// messages: New on the heap and on an arena, copies, and merges into empty
// messages, each on the heap and on an arena. A schema folder's tests
// instantiate it with the folder's roots:
//
//   using DirectionsRoots = ::testing::Types<dir::DirectionsResponse, dir::RouteBanner>;
//   INSTANTIATE_TYPED_TEST_SUITE_P(Directions, MessageConstruction, DirectionsRoots);
//
// The checks that depend on a message's fields (default values, sub-messages
// on the destination's arena) stay beside the folder's other tests.
#pragma once

#include <google/protobuf/arena.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "wire_fixture.h"

namespace construction {

using google::protobuf::Arena;
using google::protobuf::MessageLite;

// The checks, once for all message types: a new message is empty and lives
// where it was made.
inline void ExpectNewIsEmpty(const MessageLite& prototype) {
  std::unique_ptr<MessageLite> on_heap(prototype.New());
  EXPECT_EQ(on_heap->GetArena(), nullptr);
  EXPECT_EQ(on_heap->GetTypeName(), prototype.GetTypeName());
  EXPECT_EQ(on_heap->ByteSizeLong(), 0u);
  EXPECT_EQ(wire::SerializeBytes(*on_heap), "");

  Arena arena;
  MessageLite* on_arena = prototype.New(&arena);
  EXPECT_EQ(on_arena->GetArena(), &arena);
  EXPECT_EQ(on_arena->GetTypeName(), prototype.GetTypeName());
  EXPECT_EQ(on_arena->ByteSizeLong(), 0u);
  EXPECT_EQ(wire::SerializeBytes(*on_arena), "");
}

// Copies of a message whose sources were cleared since: each still writes
// `bytes`, and those made on `arena` live there.
struct Copies {
  const MessageLite& heap_copy;
  const MessageLite& arena_copy;
  const MessageLite& heap_merge;
  const MessageLite& arena_merge;
};

inline void ExpectCopiesWrite(const Copies& copies, const Arena* arena, const std::string& bytes) {
  EXPECT_EQ(copies.heap_copy.GetArena(), nullptr);
  EXPECT_EQ(copies.arena_copy.GetArena(), arena);
  EXPECT_EQ(copies.arena_merge.GetArena(), arena);
  for (const MessageLite* copy : {&copies.heap_copy, &copies.arena_copy, &copies.heap_merge, &copies.arena_merge}) {
    EXPECT_EQ(wire::ToHex(wire::SerializeBytes(*copy)), wire::ToHex(bytes));
  }
}

}  // namespace construction

// Copies the message parsed from `bytes` four ways (copy construction on the
// heap, CopyFrom onto an arena, merges into empty messages on the heap and on
// an arena), from a source on the heap and one on an arena, clears both
// sources, and checks that every copy still writes `bytes`.
template <typename Message>
void ExpectCopiesKeep(const std::string& bytes) {
  using google::protobuf::Arena;
  auto source = std::make_unique<Message>();
  ASSERT_TRUE(source->ParsePartialFromString(bytes));
  Arena source_arena;
  Message* source_on_arena = Arena::CreateMessage<Message>(&source_arena);
  source_on_arena->CopyFrom(*source);

  const Message heap_copy(*source);
  Arena arena;
  Message* arena_copy = Arena::CreateMessage<Message>(&arena);
  arena_copy->CopyFrom(*source_on_arena);
  Message heap_merge;
  heap_merge.MergeFrom(*source_on_arena);
  Message* arena_merge = Arena::CreateMessage<Message>(&arena);
  arena_merge->MergeFrom(*source);

  source->Clear();
  source_on_arena->Clear();
  construction::ExpectCopiesWrite({heap_copy, *arena_copy, heap_merge, *arena_merge}, &arena, bytes);
}

template <typename Message>
class MessageConstruction : public ::testing::Test {
 protected:
  // A field number no message of the schema declares: every root keeps it as
  // an unknown field, so a copy or a merge must carry these bytes over.
  static std::string UnknownField() { return wire::FromHex("F8 FF FF FF 0F 07"); }
};

TYPED_TEST_SUITE_P(MessageConstruction);

// New makes an empty message on the heap or the given arena; copies and
// merges, on the heap and on arenas, share nothing with their source.
TYPED_TEST_P(MessageConstruction, NewCopiesAndMergesOnTheHeapAndOnArenas) {
  construction::ExpectNewIsEmpty(TypeParam::default_instance());
  ExpectCopiesKeep<TypeParam>(TestFixture::UnknownField());
}

REGISTER_TYPED_TEST_SUITE_P(MessageConstruction, NewCopiesAndMergesOnTheHeapAndOnArenas);
