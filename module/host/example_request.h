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

}  // namespace ranker::example
