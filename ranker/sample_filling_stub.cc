/*
 * Defines the three request-taking filling methods with empty bodies, so calling them leaves the
 * sample unchanged; ranker/sample_filling.cc defines the same methods, so a program can link only
 * one of the two.
 */
#include "ranker/client_server_sample.h"

namespace ranker {

void ClientServerSample::populateClientFeatures(const kvz::autocomplete::KVZAutocompleteSuggestion&,
                                                const kvz::autocomplete::KVZAutocompletePersonalizationRequest&) {}
void ClientSample::populateFeatures(const kvz::autocomplete::KVZAutocompleteClientResult&,
                                    const kvz::autocomplete::KVZAutocompletePersonalizationRequest&) {}
void ServerSample::populateFeatures(const kvz::autocomplete::KVZAutocompleteServerResult&,
                                    const kvz::autocomplete::KVZAutocompletePersonalizationRequest&, int32_t) {}

}  // namespace ranker
