// Parsing: the nesting limits of the answer and the default parse.
#include "ranker/request_parsing.h"

#include <google/protobuf/arena.h>
#include <google/protobuf/io/coded_stream.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "ranker/client_ranking_frelkav.h"
#include "ranker/entry_list.h"
#include "ranker/ranker_configuration.h"
#include "ranker/testing/engine_testing.h"
#include "ranker/testing/scripted_model.h"
#include "wire_fixture.h"

namespace ranker {
namespace {

using kvz::autocomplete::KVZAutocompletePersonalizationRequest;
using kvz::autocomplete::KVZAutocompletePersonalizationResponse;
using testing::ScriptedModel;
using testing::clientEntry;
using testing::requestWithQuery;
using testing::serverEntry;

using testing::Outcome;
using testing::bytesOf;
using testing::contains;
using testing::hexOf;
using testing::rank;

// ---------------------------------------------------------------------------
// Nesting: an entry sits one level deeper in the answer (response, section,
// entry) than in the request (request, entry), and the host parses the answer
// with the runtime's default nesting limit.

// Whether the entry's bytes parse with at most `limit` levels below the entry.
bool parsesWithin(const ResultEntry& entry, int limit) {
  // The limit under test applies to a parse, so the entry is serialized first and judged by its
  // bytes; the message in memory has no nesting limit of its own.
  const std::string bytes = wire::SerializeBytes(entry);
  google::protobuf::io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()),
                                               static_cast<int>(bytes.size()));
  input.SetRecursionLimit(limit);
  ResultEntry parsed;
  // The parser can also stop without an error at a tag 0 or a stray end-group tag, so a true
  // result alone does not prove that all the bytes were read; ConsumedEntireMessage rules that
  // out.
  return parsed.ParsePartialFromCodedStream(&input) && input.ConsumedEntireMessage();
}

// A server entry whose content nests `levels` deep with known fields only:
// server result, autocomplete entry, business, place data, component,
// component value, browse categories (7 levels), then categories nested as
// subcategories.
ResultEntry entryNestedByCategories(int levels) {
  ResultEntry entry = serverEntry(1, 0.5f, "deep");
  // The chain ends at the first category, which is level 8: one below browse categories. Eight is
  // therefore the least depth this builder yields, even for a smaller `levels`.
  auto* category = entry.mutable_server_result()
                       ->mutable_autocomplete_entry()
                       ->mutable_business()
                       ->mutable_place_data()
                       ->add_components()
                       ->add_values()
                       ->mutable_browse_categories()
                       ->add_categories();
  // Adds levels - 8 subcategories: for 98 levels, 90 of them below the category at level 8, so the
  // innermost one sits at 98.
  for (int level = 8; level < levels; ++level) category = category->add_subcategories();
  // A string is a scalar field and adds no level.
  category->set_string_1("innermost");
  return entry;
}

// A client entry holding `levels` nested groups of field 100, which the
// entry does not declare.
ResultEntry entryNestedByGroups(int levels) {
  ResultEntry entry = clientEntry({.label = "deep", .sourceType = 8});
  // The lite runtime keeps unknown fields as raw bytes and writes them out unchanged, so whatever
  // is appended here reappears in the serialized entry.
  std::string& unknown = *entry.mutable_unknown_fields();
  // The tag is (100 << 3) | 3 = 803, whose varint is A3 06; the end tag is 804, or A4 06. All
  // starts come before all ends, so the groups nest rather than follow one another: two levels
  // give start, start, end, end.
  for (int i = 0; i < levels; ++i) unknown += "\xA3\x06";  // start group 100
  for (int i = 0; i < levels; ++i) unknown += "\xA4\x06";  // end group 100
  return entry;
}

// The request limit (99) and the entry limit (98) are both derived from this constant, so a
// runtime with another default would shift the boundary that parseRequest guards without any
// compile error.
TEST(Nesting, TheLimitsFollowTheRuntimesDefault) {
  EXPECT_EQ(kParseRecursionLimit,
            google::protobuf::io::CodedInputStream::GetDefaultRecursionLimit());
}

// Whatever the bytes, the engine's parse reads what the runtime's default
// parse reads and calls invalid what it refuses.
TEST(Nesting, ParseRequestAgreesWithTheDefaultParse) {
  const int limit = kParseRecursionLimit;
  // Appended after a serialized request, these groups are fields of the root, so `levels` is their
  // full depth in the request.
  auto groups = [](int levels) {
    std::string bytes;
    for (int i = 0; i < levels; ++i) bytes += wire::FromHex("A3 06");
    for (int i = 0; i < levels; ++i) bytes += wire::FromHex("A4 06");
    return bytes;
  };
  KVZAutocompletePersonalizationRequest full = requestWithQuery();
  *full.add_client_entries() = clientEntry({.label = "c", .sourceType = 8, .score = 0.5f});
  *full.add_server_entries() = serverEntry(3, 0.25f, "s");
  full.mutable_request_context()->mutable_device_location();  // lacks its required coordinate
  const std::string valid = wire::SerializeBytes(full);
  // The entry is level 1 of the request, so its 99 groups reach level 100 and the default parse
  // still accepts them. In the answer the entry is level 2 and the groups would reach 101.
  KVZAutocompletePersonalizationRequest tooDeep = full;
  *tooDeep.add_client_entries() = entryNestedByGroups(limit - 1);

  struct Case {
    const char* name;
    std::string bytes;
    RequestParse expected;
  };
  // The three cases with groups around the limit take different paths through parseRequest: 99
  // levels pass the first parse, 100 fail it but pass the default parse and the entry check, and
  // 101 fail both parses. In the last case the bytes are invalid as a whole, which is decided
  // before any entry is measured.
  const Case cases[] = {
      {"empty", "", RequestParse::kParsed},
      {"a request lacking a required field", valid, RequestParse::kParsed},
      {"cut short", valid.substr(0, valid.size() / 2), RequestParse::kInvalid},
      {"a tag that never ends", wire::FromHex("FF FF FF FF"), RequestParse::kInvalid},
      {"tag 0 after a field", valid + wire::FromHex("00"), RequestParse::kInvalid},
      {"an end-group tag at the top", valid + wire::FromHex("A4 06"), RequestParse::kInvalid},
      {"a group left open", valid + wire::FromHex("A3 06"), RequestParse::kInvalid},
      {"a length past the end", wire::FromHex("0A 05 00"), RequestParse::kInvalid},
      {"field number 0", wire::FromHex("02 00"), RequestParse::kInvalid},
      {"a known field of another wire type", valid + wire::FromHex("18 01"), RequestParse::kParsed},
      {"groups one level below the limit", valid + groups(limit - 1), RequestParse::kParsed},
      {"groups at the limit", valid + groups(limit), RequestParse::kParsed},
      {"groups past the limit", valid + groups(limit + 1), RequestParse::kInvalid},
      {"an entry too deep for the answer", wire::SerializeBytes(tooDeep), RequestParse::kNestsTooDeeply},
      {"an entry too deep and groups past the limit", wire::SerializeBytes(tooDeep) + groups(limit + 1),
       RequestParse::kInvalid},
  };
  for (const Case& c : cases) {
    // Each case gets its own arena and message, so nothing read from one case can show up in the
    // comparison of the next.
    google::protobuf::Arena arena;
    auto& request = *google::protobuf::Arena::CreateMessage<KVZAutocompletePersonalizationRequest>(&arena);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(parseRequest(bytes, request), c.expected) << c.name;
    KVZAutocompletePersonalizationRequest reference;
    // kNestsTooDeeply counts as accepted here: the bytes are a valid message, and only the answer
    // built from them would pass the limit.
    EXPECT_EQ(reference.ParsePartialFromString(c.bytes), c.expected != RequestParse::kInvalid) << c.name;
    // Compared for invalid bytes too. When the first parse fails, the second one clears the
    // message and starts again, so what remains must be what a single default parse leaves behind.
    EXPECT_EQ(wire::ToHex(wire::SerializeBytes(request)), wire::ToHex(wire::SerializeBytes(reference))) << c.name;
  }
}

TEST(Nesting, RequestWhoseAnswerWouldPassTheDefaultLimitIsRefused) {
  const int limit = google::protobuf::io::CodedInputStream::GetDefaultRecursionLimit();
  // With the default of 100 this is 98: section and entry take two levels of the answer, which
  // leaves 98 below the entry.
  const int deepestAccepted = limit - 2;  // levels below the entry: response, section, entry, content
  struct Form {
    const char* name;
    ResultEntry (*entry)(int levels);
    bool server;
  };
  const Form forms[] = {{"browse categories", entryNestedByCategories, true},
                        {"unknown groups", entryNestedByGroups, false}};
  for (const Form& form : forms) {
    // Both sides of the boundary: 98 levels must be ranked and 99 refused.
    for (const int levels : {deepestAccepted, deepestAccepted + 1}) {
      const ResultEntry deep = form.entry(levels);
      // Proves that the builder nests exactly `levels` deep; an entry that came out shallower
      // would let the boundary checks below pass or fail for the wrong reason.
      ASSERT_TRUE(parsesWithin(deep, levels) && !parsesWithin(deep, levels - 1)) << form.name << ": " << levels;
      // One ordinary entry of each kind goes with the deep one, which makes the three entries
      // expected in an accepted answer.
      KVZAutocompletePersonalizationRequest request = requestWithQuery();
      *request.add_client_entries() = clientEntry({.label = "c"});
      *request.add_server_entries() = serverEntry(2, 0.5f, "s");
      *(form.server ? request.add_server_entries() : request.add_client_entries()) = deep;
      const Bytes bytes = bytesOf(request);
      // At 99 levels the entry's content ends at level 100 of the request, so a refusal can only
      // come from the depth in the answer, not from an unreadable request.
      ASSERT_TRUE(KVZAutocompletePersonalizationRequest().ParseFromArray(bytes.data(), static_cast<int>(bytes.size())))
          << form.name << ": the request itself parses with the default limit";

      const Outcome out = rank(XGBAutocompleteRanker(), bytes, std::make_shared<ScriptedModel>());
      KVZAutocompletePersonalizationResponse answer;
      // Holds for the refused request as well: the host must be able to parse the error answer.
      EXPECT_TRUE(answer.ParseFromString(std::string(out.bytes.begin(), out.bytes.end())))
          << form.name << ": " << levels << " levels";
      if (levels == deepestAccepted) {
        EXPECT_EQ(answer.status(), kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_SUCCESS) << form.name;
        ASSERT_EQ(answer.sections_size(), 1) << form.name;
        EXPECT_EQ(answer.sections(0).entries_size(), 3) << form.name;
      } else {
        // The whole answer is field 4 as a varint, (4 << 3) | 0 = 0x20, with the value 4: a
        // processing error and no sections.
        EXPECT_EQ(hexOf(out.bytes), "20 04") << form.name;
        // The same two bytes also answer other processing errors, so the log line is what
        // identifies the cause.
        EXPECT_TRUE(contains(out.log, "[XGBAutocompleteRanker] ❌ Request nests too deeply: an entry would pass "
                                      "the parser's nesting limit in the answer"))
            << form.name;
      }
    }
  }
}

TEST(Nesting, NestingToTheLimitOutsideTheEntriesIsRanked) {
  // The request's own unknown groups, and the place response's, reach the
  // default limit; they do not pass into the answer.
  const int limit = google::protobuf::io::CodedInputStream::GetDefaultRecursionLimit();
  auto groups = [](int levels) {
    std::string bytes;
    for (int i = 0; i < levels; ++i) bytes += "\xA3\x06";
    for (int i = 0; i < levels; ++i) bytes += "\xA4\x06";
    return bytes;
  };
  // Both entries have the greatest depth an answer can hold, so they alone bring the request to
  // level 99, which the first parse still accepts.
  KVZAutocompletePersonalizationRequest request = requestWithQuery();
  *request.add_client_entries() = entryNestedByGroups(limit - 2);
  *request.add_server_entries() = entryNestedByCategories(limit - 2);
  KVZAutocompletePersonalizationRequest topLevel = request;
  // At the root, 100 groups reach level 100: the first parse fails, the second succeeds, and the
  // entries are then measured and found to fit.
  topLevel.mutable_unknown_fields()->append(groups(limit));
  KVZAutocompletePersonalizationRequest inPlaceResponse = request;
  // The place response is itself level 1, so one group fewer reaches the same level 100.
  inPlaceResponse.mutable_place_response()->mutable_unknown_fields()->append(groups(limit - 1));
  for (const auto* r : {&topLevel, &inPlaceResponse}) {
    const Outcome out = rank(*r, {});
    KVZAutocompletePersonalizationResponse answer;
    // In the answer the entries' content ends exactly at level 100, so this parse would fail if
    // they were placed one level deeper.
    EXPECT_TRUE(answer.ParseFromString(std::string(out.bytes.begin(), out.bytes.end())));
    EXPECT_EQ(answer.status(), kvz::autocomplete::KVZ_AUTOCOMPLETE_RESPONSE_STATUS_SUCCESS);
    EXPECT_EQ(answer.sections(0).entries_size(), 2);
  }
}

}  // namespace
}  // namespace ranker
