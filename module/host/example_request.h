// A typical ranking request, built as a host builds one: the query "coffee"
// in a fresh viewport around the user, 10 server suggestions and 10
// on-device suggestions with full ranking-features records, and a place
// response with three sections (server keys, client-only, interleaved).
// The content is fixed, so its bytes are the same on every run.
#pragma once

#include "autocomplete/ranking_exchange.pb.h"

namespace ranker::example {

kvz::autocomplete::KVZAutocompletePersonalizationRequest typicalRequest();

}  // namespace ranker::example
