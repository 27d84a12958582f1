// Parsing a ranking call's request (request_parsing.cc): the nesting limits
// an answer must meet, the call's arena, and the entries taken out of the
// parsed request.
#pragma once

#include <cstdint>
#include <span>

#include <google/protobuf/arena.h>

#include "autocomplete/ranking_exchange.pb.h"
#include "ranker/entry_list.h"

namespace ranker {

// The runtime's default nesting limit of the parser, with which the host
// parses every answer: sub-message and group levels below the root.
inline constexpr int kParseRecursionLimit = 100;
// An entry sits one level deeper in the answer (response → section →
// entry) than in the request (request → entry): a request that parses
// within this limit has every answer parse within kParseRecursionLimit.
inline constexpr int kRequestRecursionLimit = kParseRecursionLimit - 1;
// The levels an entry's content may nest below the entry so that the
// answer holding it parses within kParseRecursionLimit.
inline constexpr int kEntryRecursionLimit = kParseRecursionLimit - 2;

// The options of the arena that holds one call's request, response and
// working entries.
google::protobuf::ArenaOptions callArenaOptions();

enum class RequestParse {
  kParsed,          // a valid message whose entries fit an answer
  kInvalid,         // not a valid message within kParseRecursionLimit
  kNestsTooDeeply,  // valid, but an entry would pass the limit in the answer
};
// Parses the request's bytes into `request`, partially (missing required
// fields are allowed), as the runtime's default limit allows: an invalid
// message leaves what the parser read. The usual request is parsed once,
// within kRequestRecursionLimit; only a request that nests exactly to the
// default limit somewhere is parsed again and has its entries measured.
RequestParse parseRequest(std::span<const std::uint8_t> requestData,
                          kvz::autocomplete::KVZAutocompletePersonalizationRequest& request);
// Takes the entries out of a request's field, in order, without copying
// them; they stay on the request's arena, or become the list's on the heap.
EntryList takeEntries(google::protobuf::RepeatedPtrField<ResultEntry>& entries);

}  // namespace ranker
