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
  EXPECT_EQ(heap_copy.GetArena(), nullptr);
  EXPECT_EQ(arena_copy->GetArena(), &arena);
  EXPECT_EQ(arena_merge->GetArena(), &arena);

  source->Clear();
  source_on_arena->Clear();
  const Message* const copies[] = {&heap_copy, arena_copy, &heap_merge, arena_merge};
  for (const Message* copy : copies) {
    EXPECT_EQ(wire::ToHex(wire::SerializeBytes(*copy)), wire::ToHex(bytes));
  }
}

template <typename Message>
class MessageConstruction : public ::testing::Test {
 protected:
  // A field number no message of the schema declares: every root keeps it as
  // an unknown field, so a copy or a merge must carry these bytes over.
  static std::string UnknownField() { return wire::FromHex("F8 FF FF FF 0F 07"); }
};

TYPED_TEST_SUITE_P(MessageConstruction);

TYPED_TEST_P(MessageConstruction, NewMakesAnEmptyMessageOnTheHeapOrTheGivenArena) {
  using google::protobuf::MessageLite;
  const TypeParam& prototype = TypeParam::default_instance();
  std::unique_ptr<MessageLite> on_heap(prototype.New());
  EXPECT_EQ(on_heap->GetArena(), nullptr);
  EXPECT_EQ(on_heap->GetTypeName(), prototype.GetTypeName());
  EXPECT_EQ(on_heap->ByteSizeLong(), 0u);
  EXPECT_EQ(wire::SerializeBytes(*on_heap), "");

  google::protobuf::Arena arena;
  MessageLite* on_arena = prototype.New(&arena);
  EXPECT_EQ(on_arena->GetArena(), &arena);
  EXPECT_EQ(on_arena->GetTypeName(), prototype.GetTypeName());
  EXPECT_EQ(on_arena->ByteSizeLong(), 0u);
  EXPECT_EQ(wire::SerializeBytes(*on_arena), "");
}

TYPED_TEST_P(MessageConstruction, CopiesAndMergesOnTheHeapAndOnArenasShareNothingWithTheSource) {
  ExpectCopiesKeep<TypeParam>(TestFixture::UnknownField());
}

REGISTER_TYPED_TEST_SUITE_P(MessageConstruction, NewMakesAnEmptyMessageOnTheHeapOrTheGivenArena,
                            CopiesAndMergesOnTheHeapAndOnArenasShareNothingWithTheSource);
