// Round trips of the root messages of the wire protocol: bytes that parse
// must write back to bytes that parse again and write back to exactly the
// same bytes, and a copy of the message must write the same bytes as the
// message. A failed check aborts (FUZZ_CHECK).
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

enum class RoundTripRoot {
  kRankingRequest,     // kvz.autocomplete.KVZAutocompletePersonalizationRequest
  kRankingResponse,    // kvz.autocomplete.KVZAutocompletePersonalizationResponse
  kPlaceResponse,      // kvz.place_request.PlaceResponse
  kPlaceRequest,       // kvz.place_request.PlaceRequest
  kAutocompleteEntry,  // kvz.autocomplete.AutocompleteEntry
};

// Checks the round trip of the bytes as the given root; bytes that do not
// parse are skipped. Returns 0, as a fuzz target does.
int roundTrip(RoundTripRoot root, const uint8_t* data, size_t size);

}  // namespace fuzz
