/*
 * Maps a RoundTripRoot to its protobuf message type and runs one shared template on the bytes. The
 * template takes the first serialization of the parsed input as the reference, then compares with
 * it what a copy, a reparsed message and a cleared and reused message write.
 */
#include "fuzz/message_round_trip.h"

#include <string>

#include "autocomplete/autocomplete_entry.pb.h"
#include "autocomplete/ranking_exchange.pb.h"
#include "fuzz/fuzz_check.h"
#include "place_request/place_request.pb.h"

namespace fuzz {
namespace {

template <typename Message>
int roundTripOf(const uint8_t* data, size_t size) {
  Message first;
  // Partial parsing and writing let messages with missing required fields through, which the plain
  // calls would refuse.
  if (!first.ParsePartialFromArray(data, static_cast<int>(size))) return 0;

  std::string once;
  FUZZ_CHECK(first.SerializePartialToString(&once));
  FUZZ_CHECK(once.size() == first.ByteSizeLong());

  const Message copy(first);
  std::string copied;
  FUZZ_CHECK(copy.SerializePartialToString(&copied));
  FUZZ_CHECK(copied == once);

  Message second;
  FUZZ_CHECK(second.ParsePartialFromString(once));
  std::string twice;
  FUZZ_CHECK(second.SerializePartialToString(&twice));
  // Compared with the first serialization and not with the input, which may parse yet order its
  // fields differently or hold overlong varints.
  FUZZ_CHECK(twice == once);

  // A cleared message reads the bytes as a fresh one does.
  first.Clear();
  FUZZ_CHECK(first.ParsePartialFromString(once));
  std::string again;
  FUZZ_CHECK(first.SerializePartialToString(&again));
  FUZZ_CHECK(again == once);
  return 0;
}

}  // namespace

int roundTrip(RoundTripRoot root, const uint8_t* data, size_t size) {
  switch (root) {
    case RoundTripRoot::kRankingRequest:
      return roundTripOf<kvz::autocomplete::KVZAutocompletePersonalizationRequest>(data, size);
    case RoundTripRoot::kRankingResponse:
      return roundTripOf<kvz::autocomplete::KVZAutocompletePersonalizationResponse>(data, size);
    case RoundTripRoot::kPlaceResponse:
      return roundTripOf<kvz::place_request::PlaceResponse>(data, size);
    case RoundTripRoot::kPlaceRequest:
      return roundTripOf<kvz::place_request::PlaceRequest>(data, size);
    case RoundTripRoot::kAutocompleteEntry:
      return roundTripOf<kvz::autocomplete::AutocompleteEntry>(data, size);
  }
  // Reached only by a value outside the enumerators, as each case returns.
  FUZZ_CHECK(false && "unknown round-trip root");
  return 0;
}

}  // namespace fuzz
