// Parsing a ranking call's request: a partial parse within the limits that
// let the host parse every answer, and the entries taken out of the request.
#include "ranker/request_parsing.h"

#include <climits>
#include <cstdint>
#include <span>
#include <string>

#include <google/protobuf/io/coded_stream.h>

namespace ranker {

using kvz::autocomplete::KVZAutocompletePersonalizationRequest;

// The first block fits a typical request and its response, so that parsing
// one takes a single allocation.
google::protobuf::ArenaOptions callArenaOptions() {
  google::protobuf::ArenaOptions options;
  options.start_block_size = 32 * 1024;
  options.max_block_size = 256 * 1024;
  return options;
}

namespace {

// Parses `message` from at most INT_MAX bytes within `recursionLimit` levels,
// partially; true when the bytes are one whole valid message.
bool parsePartialWithin(std::span<const std::uint8_t> bytes, int recursionLimit,
                        google::protobuf::MessageLite& message) {
  google::protobuf::io::CodedInputStream input(bytes.data(), static_cast<int>(bytes.size()));
  input.SetRecursionLimit(recursionLimit);
  return message.ParsePartialFromCodedStream(&input) && input.ConsumedEntireMessage();
}

// Whether the answer that holds the entry can nest it: its serialized form,
// which the answer repeats, parses within kEntryRecursionLimit.
bool entryFitsAnswer(const ResultEntry& entry) {
  std::string bytes;
  // Past 2 GiB the entry cannot be serialized, nor the answer holding it.
  if (!entry.SerializePartialToString(&bytes)) return true;
  google::protobuf::Arena arena;
  return parsePartialWithin({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, kEntryRecursionLimit,
                            *google::protobuf::Arena::CreateMessage<ResultEntry>(&arena));
}

}  // namespace

RequestParse parseRequest(std::span<const std::uint8_t> requestData, KVZAutocompletePersonalizationRequest& request) {
  if (requestData.size() > static_cast<std::size_t>(INT_MAX)) return RequestParse::kInvalid;
  if (parsePartialWithin(requestData, kRequestRecursionLimit, request)) return RequestParse::kParsed;
  // Not whole within one level less than the default limit: parse as the
  // host's parser would. What fails now is no valid message.
  if (!request.ParsePartialFromArray(requestData.data(), static_cast<int>(requestData.size()))) {
    return RequestParse::kInvalid;
  }
  // Valid, and nested exactly to the limit somewhere. Of the request only the
  // entries pass into the answer, each one level deeper than here.
  for (const auto* entries : {&request.server_entries(), &request.client_entries()}) {
    for (const ResultEntry& entry : *entries) {
      if (!entryFitsAnswer(entry)) return RequestParse::kNestsTooDeeply;
    }
  }
  return RequestParse::kParsed;
}

EntryList takeEntries(google::protobuf::RepeatedPtrField<ResultEntry>& entries) {
  EntryList taken;
  taken.reserve(static_cast<std::size_t>(entries.size()));
  for (ResultEntry& entry : entries) taken.emplace_back(&entry);
  entries.UnsafeArenaExtractSubrange(0, entries.size(), nullptr);
  return taken;
}

}  // namespace ranker
