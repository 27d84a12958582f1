// Filling a sample from a suggestion's ranking features and the request.
#include "autocomplete/ranking_exchange.pb.h"
#include "autocomplete/ranking_features.pb.h"
#include "place_request/autocomplete_parameters.pb.h"
#include "ranker/client_server_sample.h"

namespace ranker {

using kvz::autocomplete::AutocompleteRankingFeatures;
using kvz::autocomplete::KVZAutocompletePersonalizationRequest;

const std::string& queryOf(const KVZAutocompletePersonalizationRequest& request) {
  return request.request_context().autocomplete_parameters().all_entries_with_browse().query();
}

namespace {

// Whether populateFeatures fills a sample from the result: it has a
// suggestion with a features record.
template <class Result>
bool hasRecord(const Result& result) {
  return result.has_suggestion() && result.suggestion().has_ranking_features();
}

}  // namespace

// The groups populateClientFeatures writes: type, open state, result
// position, query length, locale, week day, then the record's values. The
// groups name distinct features, so their order does not change the sample.
void ClientServerSample::populateClientFeatures(const kvz::autocomplete::KVZAutocompleteSuggestion& suggestion,
                                                const KVZAutocompletePersonalizationRequest& request) {
  const AutocompleteRankingFeatures& f = suggestion.ranking_features();
  populateTypeFeatures(f.source_type());
  populateOpenStateFeatures(f.poi_open_state());
  populateResultFeatures();
  populateRequestContextFeatures(request);
  populateRecordValues(f);
}

void ClientServerSample::populateRequestContextFeatures(const KVZAutocompletePersonalizationRequest& request) {
  const auto& context = request.request_context();
  populateQueryLengthFeatures(queryOf(request).size());
  populateLocaleFeatures(context.locale());
  populateWeekDayFeatures(context.day_of_week());
}

void ClientServerSample::populateRecordFeatures(const AutocompleteRankingFeatures& f) {
  populateRecordFlags(f.source_type(), f.poi_open_state());
  populateRecordValues(f);
}

namespace {

// The record's numbers and flags, and the distance: write(feature, value)
// for each feature the record gives (a flag as 1 or 0). The user distance is
// a client sample's only.
template <class Write>
[[gnu::always_inline]] inline void writeRecordValues(const AutocompleteRankingFeatures& f, bool isForServer,
                                                     Write write) {
  auto number = [&write](bool present, double value, Feature feature) {
    if (present) write(feature, platform::object::toFloat(value));
  };
  auto flag = [&write](bool present, bool value, Feature feature) {
    if (present) write(feature, value ? 1.0f : 0.0f);
  };
  number(f.has_atlo_suggest_is_tourist_score(), f.atlo_suggest_is_tourist_score(), Feature::istourist);
  flag(f.has_shown_to_user(), f.shown_to_user(), Feature::shownToUser);
  number(f.has_fraction_of_match(), f.fraction_of_match(), Feature::fractionOfMatch);
  if (!isForServer)
    number(f.has_distance_to_suggestion(), f.distance_to_suggestion(), Feature::distanceToSuggestion);
  number(f.has_distance_to_suggestion_from_viewport_center(), f.distance_to_suggestion_from_viewport_center(),
         Feature::distanceToSuggestionFromViewportCenter);
  number(f.has_contact_relevance_score(), f.contact_relevance_score(), Feature::contactRelevanceScore);
  flag(f.has_matched_using_name(), f.matched_using_name(), Feature::matchedUsingName);
  flag(f.has_matched_using_organization(), f.matched_using_organization(), Feature::matchedUsingOrganization);
  flag(f.has_matched_using_address(), f.matched_using_address(), Feature::matchedUsingAddress);
  flag(f.has_matched_using_label(), f.matched_using_label(), Feature::matchedUsingLabel);
  flag(f.has_matched_using_event_name(), f.matched_using_event_name(), Feature::matchedUsingEventName);
  number(f.has_kinvoy_rank(), f.kinvoy_rank(), Feature::kinvoyRank);
  flag(f.has_is_favorite(), f.is_favorite(), Feature::isFavorite);
  number(f.has_atlo_suggest_contact_relevance_score(), f.atlo_suggest_contact_relevance_score(),
         Feature::atloSuggestionsContactRelevanceScore);
  number(f.has_atlo_suggest_poi_relevance_score(), f.atlo_suggest_poi_relevance_score(),
         Feature::atloSuggestionsPoiRelevanceScore);
  number(f.has_prefix_last_token_match_cover(), f.prefix_last_token_match_cover(),
         Feature::prefixLastTokenMatchCover);
  number(f.has_prefix_match_cover(), f.prefix_match_cover(), Feature::prefixMatchCover);
  number(f.has_prefix_match_position(), f.prefix_match_position(), Feature::prefixMatchPosition);
  number(f.has_prefix_match_word_boundary(), f.prefix_match_word_boundary(), Feature::prefixMatchWordBoundary);
  flag(f.has_prefix_token_is_number_first_query_token(), f.prefix_token_is_number_first_query_token(),
       Feature::prefixTokenIsNumberFirstQueryToken);
  number(f.has_prefix_token_match_length_first_query_token(), f.prefix_token_match_length_first_query_token(),
         Feature::prefixTokenMatchLengthFirstQueryToken);
  number(f.has_prefix_token_match_location_first_query_token(), f.prefix_token_match_location_first_query_token(),
         Feature::prefixTokenMatchLocationFirstQueryToken);
  number(f.has_prefix_token_match_position_first_query_token(), f.prefix_token_match_position_first_query_token(),
         Feature::prefixTokenMatchPositionFirstQueryToken);
  flag(f.has_prefix_token_is_number_second_query_token(), f.prefix_token_is_number_second_query_token(),
       Feature::prefixTokenIsNumberSecondQueryToken);
  number(f.has_prefix_token_match_length_second_query_token(), f.prefix_token_match_length_second_query_token(),
         Feature::prefixTokenMatchLengthSecondQueryToken);
  number(f.has_prefix_token_match_location_second_query_token(),
         f.prefix_token_match_location_second_query_token(), Feature::prefixTokenMatchLocationSecondQueryToken);
  number(f.has_prefix_token_match_position_second_query_token(),
         f.prefix_token_match_position_second_query_token(), Feature::prefixTokenMatchPositionSecondQueryToken);

  // Viewport distance first, else the user distance (client samples only).
  if (f.has_distance_to_suggestion_from_viewport_center())
    write(Feature::distance, platform::object::toFloat(f.distance_to_suggestion_from_viewport_center()));
  else if (f.has_distance_to_suggestion() && !isForServer)
    write(Feature::distance, platform::object::toFloat(f.distance_to_suggestion()));
  else
    write(Feature::distance, initialFeatureValue(Feature::distance));
}

}  // namespace

// A sample made from the request's shared features holds plain numbers only:
// its record is written through the dictionary's slot writer.
void ClientServerSample::populateRecordValues(const AutocompleteRankingFeatures& f) {
  if (const auto writer = features_.slotNumberWriter()) {
    writeRecordValues(f, isForServer(), [&w = *writer](Feature feature, float value) {
      w.set(static_cast<size_t>(feature), platform::object::NumberValue(value));
    });
  } else {
    writeRecordValues(f, isForServer(), [this](Feature feature, float value) { set(feature, value); });
  }
}

// The shared features are a sample of every group populateClientFeatures
// writes but the record's: the type and open-state groups all 0 (source type
// 0 and an open state past the group turn no flag on), the result positions
// all 0, and the request context's features.
RequestFeatures::RequestFeatures(const KVZAutocompletePersonalizationRequest& request)
    : shared_([&request] {
        ClientSample sample(platform::object::Number(static_cast<int64_t>(kSampleFeatureCount)), false);
        sample.populateTypeFeatures(0);
        sample.populateOpenStateFeatures(-1);
        sample.populateResultFeatures();
        sample.populateRequestContextFeatures(request);
        return sample.featuresDict();
      }()) {}

ClientSample::ClientSample(const kvz::autocomplete::KVZAutocompleteClientResult& result,
                           const RequestFeatures& request)
    : ClientServerSample(hasRecord(result) ? request.shared_ : allInitialFeatures(), false) {
  if (hasRecord(result)) populateRecordFeatures(result.suggestion().ranking_features());
}

ServerSample::ServerSample(const kvz::autocomplete::KVZAutocompleteServerResult& result,
                           const RequestFeatures& request, int32_t serverResultPos)
    : ClientServerSample(hasRecord(result) ? request.shared_ : allInitialFeatures(), true) {
  if (!hasRecord(result)) return;
  populateRecordFeatures(result.suggestion().ranking_features());
  populateActualServerResultPosValue(serverResultPos);
}

void ClientSample::populateFeatures(const kvz::autocomplete::KVZAutocompleteClientResult& result,
                                    const KVZAutocompletePersonalizationRequest& request) {
  if (!hasRecord(result)) return;
  populateClientFeatures(result.suggestion(), request);
}

void ServerSample::populateFeatures(const kvz::autocomplete::KVZAutocompleteServerResult& result,
                                    const KVZAutocompletePersonalizationRequest& request, int32_t serverResultPos) {
  if (!hasRecord(result)) return;
  populateClientFeatures(result.suggestion(), request);
  populateActualServerResultPosValue(serverResultPos);
}

}  // namespace ranker
