// Filling a sample from a suggestion's ranking features and the request.
#include <string>
#include <string_view>

#include "autocomplete/ranking_exchange.pb.h"
#include "autocomplete/ranking_features.pb.h"
#include "place_request/autocomplete_parameters.pb.h"
#include "ranker/client_server_sample.h"

namespace ranker {

using kvz::autocomplete::AutocompleteRankingFeatures;
using kvz::autocomplete::KVZAutocompletePersonalizationRequest;

// Turns a suggestion's ranking-features record and a few request values into writes on a sample.
// The overloads that take the whole request reduce it to a SampleRequest, holding query length,
// locale and day index, and forward to their twins. populateFeatures first checks that the result
// has a record, then populateClientFeatures chooses how slots are written, and populateInOrder
// runs the operations with the record's fields last. A server sample gets its result position
// after that. queryOf returns a reference into the request, so the request must outlive it; an
// unset query reads as empty.
const std::string& queryOf(const KVZAutocompletePersonalizationRequest& request) {
  return request.request_context().autocomplete_parameters().all_entries_with_browse().query();
}

namespace {

// Whether populateFeatures fills a sample from the result: it has a
// suggestion with a features record.
template <class Result>
bool hasRecord(const Result& result) {
  // Protobuf getters on an unset message return a default instance, so without this test a result
  // lacking a record would look like one full of defaults and would still get the enum, locale and
  // distance writes.
  return result.has_suggestion() && result.suggestion().has_ranking_features();
}

}  // namespace

// The length is the query's size in bytes, not characters: "cafe" gives 4, while "café" in
// composed UTF-8 gives 5. An unset query gives 0.
SampleRequest::SampleRequest(const KVZAutocompletePersonalizationRequest& request)
    : query_length_(queryOf(request).size()),
      locale_(request.request_context().locale()),
      day_index_(request.request_context().day_of_week()) {}

namespace {

// The record's field features, each through populateFeatureMLModel or
// populateBoolFeatureMLModel of its feature when the record has its field,
// then the distance. The user distance is a client sample's only.
template <class Slots>
inline void populateFieldFeatures(ClientServerSample& sample, const AutocompleteRankingFeatures& f,
                                  const Slots& slots) {
  // Read once because it decides two things: the user-distance feature and the fallback for the
  // general distance at the end. With a user distance of 300 and no viewport distance, a client
  // sample ends with distance 300 and a server sample with the initial value.
  const bool isForServer = sample.isForServer();
  // Presence decides here, not the value: a field explicitly set to 0 or false is written, while
  // an absent one causes no write and leaves the feature as the sample already had it. The fields
  // below follow the same rule.
  if (f.has_atlo_suggest_is_tourist_score())
    sample.populateFeatureMLModel(f.atlo_suggest_is_tourist_score(), Feature::istourist, slots);
  if (f.has_shown_to_user()) sample.populateBoolFeatureMLModel(f.shown_to_user(), Feature::shownToUser, slots);
  if (f.has_fraction_of_match())
    sample.populateFeatureMLModel(f.fraction_of_match(), Feature::fractionOfMatch, slots);
  if (!isForServer && f.has_distance_to_suggestion())
    sample.populateFeatureMLModel(f.distance_to_suggestion(), Feature::distanceToSuggestion, slots);
  // Not limited by the kind of sample, unlike the user distance. The same field is read again for
  // the general distance: with 1200 here and a user distance of 300, both this feature and the
  // general distance become 1200.
  if (f.has_distance_to_suggestion_from_viewport_center())
    sample.populateFeatureMLModel(f.distance_to_suggestion_from_viewport_center(),
                                  Feature::distanceToSuggestionFromViewportCenter, slots);
  if (f.has_contact_relevance_score())
    sample.populateFeatureMLModel(f.contact_relevance_score(), Feature::contactRelevanceScore, slots);
  if (f.has_matched_using_name())
    sample.populateBoolFeatureMLModel(f.matched_using_name(), Feature::matchedUsingName, slots);
  if (f.has_matched_using_organization())
    sample.populateBoolFeatureMLModel(f.matched_using_organization(), Feature::matchedUsingOrganization, slots);
  if (f.has_matched_using_address())
    sample.populateBoolFeatureMLModel(f.matched_using_address(), Feature::matchedUsingAddress, slots);
  if (f.has_matched_using_label())
    sample.populateBoolFeatureMLModel(f.matched_using_label(), Feature::matchedUsingLabel, slots);
  if (f.has_matched_using_event_name())
    sample.populateBoolFeatureMLModel(f.matched_using_event_name(), Feature::matchedUsingEventName, slots);
  if (f.has_kinvoy_rank()) sample.populateFeatureMLModel(f.kinvoy_rank(), Feature::kinvoyRank, slots);
  if (f.has_is_favorite()) sample.populateBoolFeatureMLModel(f.is_favorite(), Feature::isFavorite, slots);
  // Field and feature are spelled differently here (suggest in the record, Suggestions in the
  // feature), and this score is separate from contact_relevance_score above, so the pairing has to
  // be checked by eye when lines are moved or copied.
  if (f.has_atlo_suggest_contact_relevance_score())
    sample.populateFeatureMLModel(f.atlo_suggest_contact_relevance_score(),
                                  Feature::atloSuggestionsContactRelevanceScore, slots);
  if (f.has_atlo_suggest_poi_relevance_score())
    sample.populateFeatureMLModel(f.atlo_suggest_poi_relevance_score(),
                                  Feature::atloSuggestionsPoiRelevanceScore, slots);
  if (f.has_prefix_last_token_match_cover())
    sample.populateFeatureMLModel(f.prefix_last_token_match_cover(), Feature::prefixLastTokenMatchCover, slots);
  if (f.has_prefix_match_cover())
    sample.populateFeatureMLModel(f.prefix_match_cover(), Feature::prefixMatchCover, slots);
  if (f.has_prefix_match_position())
    sample.populateFeatureMLModel(f.prefix_match_position(), Feature::prefixMatchPosition, slots);
  if (f.has_prefix_match_word_boundary())
    sample.populateFeatureMLModel(f.prefix_match_word_boundary(), Feature::prefixMatchWordBoundary, slots);
  // The first and second query tokens have the same four fields: a number flag written as a bool,
  // then length, location and position written as numbers. Each is tested by itself, so a record
  // may carry some of a token's fields without the others.
  if (f.has_prefix_token_is_number_first_query_token())
    sample.populateBoolFeatureMLModel(f.prefix_token_is_number_first_query_token(),
                                      Feature::prefixTokenIsNumberFirstQueryToken, slots);
  if (f.has_prefix_token_match_length_first_query_token())
    sample.populateFeatureMLModel(f.prefix_token_match_length_first_query_token(),
                                  Feature::prefixTokenMatchLengthFirstQueryToken, slots);
  if (f.has_prefix_token_match_location_first_query_token())
    sample.populateFeatureMLModel(f.prefix_token_match_location_first_query_token(),
                                  Feature::prefixTokenMatchLocationFirstQueryToken, slots);
  if (f.has_prefix_token_match_position_first_query_token())
    sample.populateFeatureMLModel(f.prefix_token_match_position_first_query_token(),
                                  Feature::prefixTokenMatchPositionFirstQueryToken, slots);
  if (f.has_prefix_token_is_number_second_query_token())
    sample.populateBoolFeatureMLModel(f.prefix_token_is_number_second_query_token(),
                                      Feature::prefixTokenIsNumberSecondQueryToken, slots);
  if (f.has_prefix_token_match_length_second_query_token())
    sample.populateFeatureMLModel(f.prefix_token_match_length_second_query_token(),
                                  Feature::prefixTokenMatchLengthSecondQueryToken, slots);
  if (f.has_prefix_token_match_location_second_query_token())
    sample.populateFeatureMLModel(f.prefix_token_match_location_second_query_token(),
                                  Feature::prefixTokenMatchLocationSecondQueryToken, slots);
  if (f.has_prefix_token_match_position_second_query_token())
    sample.populateFeatureMLModel(f.prefix_token_match_position_second_query_token(),
                                  Feature::prefixTokenMatchPositionSecondQueryToken, slots);

  // Viewport distance first, else the user distance (client samples only).
  if (f.has_distance_to_suggestion_from_viewport_center())
    sample.populateFeatureMLModel(f.distance_to_suggestion_from_viewport_center(), Feature::distance, slots);
  else if (f.has_distance_to_suggestion() && !isForServer)
    sample.populateFeatureMLModel(f.distance_to_suggestion(), Feature::distance, slots);
  else
    sample.populateFeatureMLModel(initialFeatureValue(Feature::distance), Feature::distance, slots);
}

// The body of populateClientFeatures: the named operations in their order,
// then the record's fields, all writing through `slots`.
template <class Slots>
inline void populateInOrder(ClientServerSample& sample, const AutocompleteRankingFeatures& f,
                            const SampleRequest& request, const Slots& slots) {
  // The source type is read without a presence test, so an unset one goes through as the enum's
  // default value and this operation runs for every record.
  sample.populateSuggestionTypeEnumFeatures(ClientServerSample::getSuggestionsAutoCompleteTypeStr(f.source_type()),
                                            slots);
  // This call is not given the record's open state; that arrives with the write below. Keep this
  // one first, so that nothing it writes can replace the true set there.
  sample.populatePOIOpenStateEnumFeatures(slots);
  const std::string_view openState = ClientServerSample::getPOIOpenStateStr(f.poi_open_state());
  // The state's text serves directly as the name of the feature to set. For the unknown state this
  // line sets no flag.
  if (openState != ClientServerSample::kUnknownOpenState) sample.populateBoolFeatureMLModel(true, openState, slots);
  sample.populateResultFeatures(slots);
  // These three values come from the request alone, so they are the same for each suggestion
  // ranked with the same SampleRequest.
  sample.populateQueryLengthFeatures(request.queryLength(), slots);
  sample.populateLocaleFeatures(request.locale(), slots);
  sample.populateWeekDayFeatures(request.dayIndex(), slots);
  // Runs last, so a value from the record wins if an earlier operation has written the same
  // feature.
  populateFieldFeatures(sample, f, slots);
}

// The same for a sample whose dictionary has no slot writer: each write
// finds its own way. Out of line, so that the usual filling stays small.
[[gnu::noinline]] void populateInOrderSlotBySlot(ClientServerSample& sample, const AutocompleteRankingFeatures& f,
                                                 const SampleRequest& request) {
  // OwnSlots stands in for the writer as the template argument, so both ways share one body and
  // cannot drift apart in which features they write or in what order.
  populateInOrder(sample, f, request, ClientServerSample::OwnSlots{});
}

}  // namespace

// The SampleRequest argument selects the overload below, so this does not call itself. The
// temporary lives until that call returns. A caller filling several samples from one request can
// build the SampleRequest once and use the other overload.
void ClientServerSample::populateClientFeatures(const kvz::autocomplete::KVZAutocompleteSuggestion& suggestion,
                                                const KVZAutocompletePersonalizationRequest& request) {
  populateClientFeatures(suggestion, SampleRequest(request));
}

// Through the dictionary's slot writer, taken once, when it has one: always
// in a sample of all 75 names that only these operations changed.
void ClientServerSample::populateClientFeatures(const kvz::autocomplete::KVZAutocompleteSuggestion& suggestion,
                                                const SampleRequest& request) {
  // There is no presence test here; populateFeatures makes it beforehand. Called directly with a
  // suggestion that has no record, this reads the default instance, and the sample still gets the
  // request values and the initial distance.
  const AutocompleteRankingFeatures& f = suggestion.ranking_features();
  // The writer's scope is this if statement, so it lasts through the whole filling and is not kept
  // for the next one.
  if (const auto writer = features_.slotNumberWriter()) {
    populateInOrder(*this, f, request, *writer);
  } else {
    populateInOrderSlotBySlot(*this, f, request);
  }
}

void ClientSample::populateFeatures(const kvz::autocomplete::KVZAutocompleteClientResult& result,
                                    const KVZAutocompletePersonalizationRequest& request) {
  populateFeatures(result, SampleRequest(request));
}

void ClientSample::populateFeatures(const kvz::autocomplete::KVZAutocompleteClientResult& result,
                                    const SampleRequest& request) {
  // Returning here leaves the sample exactly as it was: nothing is reset, so a reused sample keeps
  // its earlier values.
  if (!hasRecord(result)) return;
  populateClientFeatures(result.suggestion(), request);
}

void ServerSample::populateFeatures(const kvz::autocomplete::KVZAutocompleteServerResult& result,
                                    const KVZAutocompletePersonalizationRequest& request, int32_t serverResultPos) {
  populateFeatures(result, SampleRequest(request), serverResultPos);
}

void ServerSample::populateFeatures(const kvz::autocomplete::KVZAutocompleteServerResult& result,
                                    const SampleRequest& request, int32_t serverResultPos) {
  // Without a record the position is not written either, so serverResultPos has no effect in that
  // case.
  if (!hasRecord(result)) return;
  populateClientFeatures(result.suggestion(), request);
  // The position comes from the caller, not from the record, and is written after the shared
  // filling so that no operation there can replace it.
  populateActualServerResultPosValue(serverResultPos);
}

}  // namespace ranker
