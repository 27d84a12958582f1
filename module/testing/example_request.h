// A typical ranking request, built as a host builds one: the query "coffee"
// in a fresh viewport around the user, 10 server suggestions and 10
// on-device suggestions with full ranking-features records, and a place
// response with three sections (server keys, client-only, interleaved).
// The content is fixed, so its bytes are the same on every run.
#pragma once

#include "autocomplete/ranking_exchange.pb.h"

namespace ranker::example {

kvz::autocomplete::KVZAutocompletePersonalizationRequest typicalRequest();

// The typical request with other numbers of suggestions: suggestion i has the
// ranking features of the typical request's suggestion i % 10, its own text
// and key, and the keyed section lists the first three server suggestions.
// typicalRequest() is requestWithSuggestions(10, 10).
kvz::autocomplete::KVZAutocompletePersonalizationRequest requestWithSuggestions(int clientCount, int serverCount);

// The typical request as a host really sends it: every business suggestion's
// key carries its full place record (names, categories, coordinate, address,
// rating, hours), and the place response carries the same places as typed
// results and as places, and a complete query-understanding answer.
kvz::autocomplete::KVZAutocompletePersonalizationRequest realisticRequest();

// Requests whose section stage would grow with the product of two counts if
// it searched its lists anew for every key or section; each has the query
// "coffee" and minimal entries (no features records).
enum class SectionShape {
  // n server entries and one section of n keys, none of which matches.
  kUnmatchedKeys,
  // n client entries, none prominent, and n sections without keys.
  kKeylessSections,
  // n client entries and one client-only section of n admitted source
  // types, none of which is a client's.
  kAdmittedTypes,
};
kvz::autocomplete::KVZAutocompletePersonalizationRequest sectionShapeRequest(SectionShape shape, int n);

}  // namespace ranker::example
