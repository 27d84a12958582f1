/*
 * Builds ranking requests out of constants and loop indexes, so equal arguments give equal
 * content. requestWithSuggestions() makes the base in a fixed order: context, server entries,
 * client entries, then the sections, whose keys are copies of server keys and so need those
 * entries first. realisticRequest() takes the typical request and adds place records and a query
 * understanding to it. sectionShapeRequest() starts from an empty request instead and fills in
 * just what one shape needs. The mutable_ calls create a submessage on first use and return a
 * reference into the request, so the helpers write straight into it.
 */
#include "module/testing/example_request.h"
#include "module/testing/example_request_bytes.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "place_data/component_value_hub.pb.h"
#include "place_request/qu_parameters.pb.h"

namespace ranker::example {
namespace {

using kvz::autocomplete::AutocompleteRankingFeatures;
using kvz::autocomplete::AutocompleteSourceType;
using kvz::autocomplete::PoiOpenState;

// Every field the samples read, with values that differ per suggestion.
void fillFeatures(AutocompleteRankingFeatures& f, int i, AutocompleteSourceType type,
                  bool client) {
  // Callers reduce i to 0 to 9 first, and the linear formulas count on that: i = 9 gives a
  // fraction of match of 0.84, but i = 12 would give 1.02. The flags repeat with different
  // periods, so neighbouring suggestions get different combinations.
  f.set_source_type(type);
  f.set_shown_to_user(i % 2 == 0);
  f.set_fraction_of_match(0.3 + 0.06 * i);
  // Client distances spread much wider than server ones: at i = 9 this is 81800 for a client
  // suggestion and 7500 for a server one.
  f.set_distance_to_suggestion(client ? 800 + 9000 * i : 1200 + 700 * i);
  f.set_contact_relevance_score(0.05 * i);
  f.set_matched_using_name(i % 3 == 0);
  f.set_matched_using_organization(i % 4 == 1);
  f.set_matched_using_address(i % 5 == 2);
  f.set_matched_using_label(i % 2 == 1);
  f.set_matched_using_event_name(i == 7);
  f.set_kinvoy_rank(i);
  // Grows with the square of i for client suggestions: 18000 at i = 0, 36000 at i = 1 and 1476000
  // at i = 9. Server suggestions get 0.
  f.set_age(client ? 3600 * (i * i + 1) * 5 : 0);
  // Derived from the source type, so the flag and the type cannot disagree.
  f.set_is_favorite(type == kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_FAVORITE);
  // The cast yields the numbers 0 to 4 in turn (i = 7 gives 2), so a change to the enum's
  // numbering changes the samples.
  f.set_poi_open_state(static_cast<PoiOpenState>(i % 5));
  f.set_atlo_suggest_contact_relevance_score(0.1 * (i % 4));
  // Falls from 1.0 at i = 0 to 0.28 at i = 9 while the match fraction and contact score rise, so
  // no index has the highest value in every feature.
  f.set_atlo_suggest_poi_relevance_score(1.0 - 0.08 * i);
  f.set_atlo_suggest_is_tourist_score(0.02 * i);
  // Within each ten client suggestions just the one with i = 3 is prominent; server suggestions
  // are not.
  f.set_is_prominent(client && i == 3);
  f.set_distance_to_suggestion_from_viewport_center(client ? 650.0 + 12000.0 * i : 900.0 + 350.0 * i);
  f.set_prefix_last_token_match_cover(0.5f + 0.05f * static_cast<float>(i));
  f.set_prefix_match_cover(0.4f + 0.05f * static_cast<float>(i));
  f.set_prefix_match_position(i % 3);
  f.set_prefix_match_word_boundary(i % 2);
  // Cycles through 6, 5, 4 and 3 as i rises, so it stays positive.
  f.set_prefix_token_match_length_first_query_token(6 - i % 4);
  f.set_prefix_token_match_position_first_query_token(i % 2);
  f.set_prefix_token_is_number_first_query_token(false);
  f.set_prefix_token_match_location_first_query_token(i % 3);
  f.set_prefix_token_match_length_second_query_token(i % 3);
  f.set_prefix_token_match_position_second_query_token(1 + i % 2);
  f.set_prefix_token_is_number_second_query_token(i == 9);
  f.set_prefix_token_match_location_second_query_token(i % 4);
}

// The place record of business `i`, as the server describes a place:
// identifier, coordinate, names and categories, address, rating and hours.
void fillPlace(kvz::place_data::PlaceData& place, int i) {
  using kvz::place_data::PlaceComponent;
  // Must stay the same formula as the business id set in requestWithSuggestions(), so that a place
  // and its suggestion's key carry one id. The name follows the suggestion text in the same way: i
  // = 0 is id 7000 and "Coffee place 1".
  const uint64_t id = 7000 + static_cast<uint64_t>(i);
  const std::string name = "Coffee place " + std::to_string(i + 1);
  const double latitude = 37.30 + 0.004 * i;
  const double longitude = -122.03 + 0.003 * i;
  place.set_value_1(id);
  place.set_status(kvz::search::STATUS_SUCCESS);
  auto& identifier = *place.mutable_place_identifier();
  identifier.set_result_type(kvz::geo_types::TypedPlaceIdentifier::BUSINESS);
  identifier.mutable_identifier()->set_id(id);
  auto& at = *identifier.mutable_identifier()->mutable_coordinate();
  at.set_latitude(latitude);
  at.set_longitude(longitude);
  place.add_texts_12("cafe");
  place.add_texts_12("coffee_shop");

  // Appends a component of the given type with a single empty value and returns that value for the
  // caller to fill. Each call adds a new component, so it is called once per type and its result
  // kept in a reference.
  auto component = [&](kvz::place_components::ComponentType type) -> kvz::place_data::PlaceComponentValue& {
    PlaceComponent& c = *place.add_components();
    c.set_component_type(type);
    c.set_status(kvz::search::STATUS_SUCCESS);
    c.set_value_4(1);
    return *c.add_values();
  };
  auto& entity = *component(kvz::place_components::COMPONENT_TYPE_ENTITY).mutable_entity();
  entity.set_place_type(kvz::place_components::BUSINESS);
  entity.set_text_2(name);
  entity.add_texts_3(name + " Roasters");
  entity.set_text_4("en");
  // Only the language code differs between the three entries; the text is the same name each time.
  for (const char* language : {"en", "es", "zh"}) {
    auto& localized = *entity.add_localized_strings_10();
    localized.set_string_a(language);
    localized.set_text(name);
  }
  auto& category = *entity.add_categories_12();
  // A different number per place under one shared category name: place 0 has 1300, place 9 has
  // 1309.
  category.set_number_1(1300 + i);
  category.set_text_4("Coffee Shop");
  auto& categoryName = *category.add_localized_strings();
  categoryName.set_string_a("en");
  categoryName.set_text("Coffee Shop");

  auto& info = *component(kvz::place_components::COMPONENT_TYPE_PLACE_INFO).mutable_place_info();
  // The same coordinate as in the identifier above; both come from the two local constants, so
  // change it there.
  info.mutable_coordinate()->set_latitude(latitude);
  info.mutable_coordinate()->set_longitude(longitude);
  info.mutable_text_value()->set_text("Open until 6 PM");

  auto& address = *component(kvz::place_components::COMPONENT_TYPE_ADDRESS).mutable_address();
  auto& formatted = *address.add_formatted_addresses();
  formatted.set_text_1("en");
  auto& lines = *formatted.mutable_formatted_address();
  // The house number keeps addresses distinct: i = 2 gives 10220.
  lines.add_lines(std::to_string(10200 + 10 * i) + " Stevens Creek Blvd");
  lines.add_lines("Cupertino, CA 95014");
  lines.add_lines("United States");

  auto& rating = *component(kvz::place_components::COMPONENT_TYPE_RATING).mutable_rating();
  // The remainder keeps the rating between 3.5 and 4.9 however many places there are; i = 15
  // starts again at 3.5.
  rating.set_value_2(3.5 + 0.1 * (i % 15));
  rating.set_number_4(40 + 17 * i);

  auto& hours = *component(kvz::place_components::COMPONENT_TYPE_HOURS).mutable_hours();
  hours.add_weekdays(kvz::place_components::EVERYDAY);
  auto& range = *hours.add_time_ranges();
  // Minutes after midnight: 420 is 7 AM and 1080 is the 6 PM named in the place info text, so the
  // two have to change together.
  range.set_number_1(7 * 60);
  range.set_number_2(18 * 60);
}

}  // namespace

kvz::autocomplete::KVZAutocompletePersonalizationRequest realisticRequest() {
  kvz::autocomplete::KVZAutocompletePersonalizationRequest request = typicalRequest();
  // This place response already holds the three sections. Everything below adds to it, and
  // clearing it would lose them. The keys in the first section were copied before this point, so
  // they do not receive the place records.
  auto& placeResponse = *request.mutable_place_response();
  for (int i = 0; i < request.server_entries_size(); ++i) {
    auto& key = *request.mutable_server_entries(i)->mutable_server_result()->mutable_autocomplete_entry();
    // Query entries get no place. Of the ten typical entries, 3 and 7 are skipped, which leaves
    // eight places, so an index into places is not an index into server entries: entry 4 becomes
    // place 3.
    if (key.entry_type() != kvz::autocomplete::BUSINESS) continue;
    auto& business = *key.mutable_business();
    // The record has to be complete before the lines below, since CopyFrom makes independent
    // copies that would miss later changes.
    fillPlace(*business.mutable_place_data(), i);
    // Taken from the finished record rather than computed again, so the key's coordinate equals
    // the place's.
    business.mutable_coordinate()->CopyFrom(business.place_data().place_identifier().identifier().coordinate());
    auto& typed = *placeResponse.add_typed_results();
    typed.set_result_type(kvz::search_shared::ATLO_RESULT_TYPE_PLACE);
    typed.mutable_place()->CopyFrom(business.place_data());
    placeResponse.add_places()->CopyFrom(business.place_data());
  }

  // Goes into the same results message as the autocomplete sections, beside them.
  auto& understanding = *placeResponse.mutable_results()->mutable_query_understanding()->add_query_understandings();
  auto& intent = *understanding.add_intents_1();
  intent.set_intent_type(kvz::query_understanding::INTENT_TYPE_BUSINESS);
  intent.mutable_business_intent()->set_text_1("coffee");
  auto& analysis = *understanding.mutable_analysis();
  analysis.set_text_1("coffee");
  analysis.set_value_4(0.93);
  auto& pair = *understanding.add_int32_float_pairs();
  // 1300 is also the category number of the place for server entry 0, and "Coffee Shop" below
  // repeats the category name.
  pair.set_value_1(1300);
  pair.set_value_2(0.87f);
  auto& names = *understanding.add_string_pairs();
  names.set_text_1("category");
  names.set_text_2("Coffee Shop");
  return request;
}

kvz::autocomplete::KVZAutocompletePersonalizationRequest typicalRequest() { return requestWithSuggestions(10, 10); }

std::string typicalRequestBytes() {
  std::string bytes;
  typicalRequest().SerializePartialToString(&bytes);
  return bytes;
}

// Either count may be 0: its loop then adds nothing, but the three sections are still created.
kvz::autocomplete::KVZAutocompletePersonalizationRequest requestWithSuggestions(int clientCount, int serverCount) {
  kvz::autocomplete::KVZAutocompletePersonalizationRequest request;

  auto& context = *request.mutable_request_context();
  context.set_locale("US");
  context.set_day_of_week(2);
  // The user's position lies inside the viewport region set below, and so do the places that
  // realisticRequest() adds, which run from 37.30, -122.03 to 37.332, -122.006.
  auto& user = *context.mutable_device_location()->mutable_coordinate();
  user.set_latitude(37.3349);
  user.set_longitude(-122.0090);
  auto& browse = *context.mutable_autocomplete_parameters()->mutable_all_entries_with_browse();
  browse.set_query("coffee");
  auto& viewport = *browse.mutable_viewport_info();
  viewport.set_age_seconds(120);
  auto& region = *viewport.mutable_region();
  region.set_south_latitude(37.20);
  region.set_north_latitude(37.50);
  region.set_west_longitude(-122.20);
  region.set_east_longitude(-121.90);

  // Reserves room once for the known count; the loop still adds each entry itself.
  request.mutable_server_entries()->Reserve(serverCount);
  for (int i = 0; i < serverCount; ++i) {
    auto& entry = *request.add_server_entries();
    entry.set_entry_type(kvz::autocomplete::KVZ_AUTOCOMPLETE_PERSONALIZED_RESULT_ENTRY_TYPE_SERVER);
    auto& result = *entry.mutable_server_result();
    result.mutable_suggestion()->set_text("Coffee place " + std::to_string(i + 1));
    // Offset feature values: the first server suggestion is not the strongest,
    // so its score (the client-only threshold) lets a favourite through.
    fillFeatures(*result.mutable_suggestion()->mutable_ranking_features(), (i + 3) % 10,
                 kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_SERVER, /*client=*/false);
    auto& key = *result.mutable_autocomplete_entry();
    // Every fourth entry is a query, starting with i = 3, so the first three, which the keyed
    // section copies, are businesses.
    key.set_entry_type(i % 4 == 3 ? kvz::autocomplete::QUERY : kvz::autocomplete::BUSINESS);
    key.mutable_text()->set_text("Coffee place " + std::to_string(i + 1));
    key.mutable_secondary_text()->set_text("Cupertino");
    // Set for query entries too, so the entry type and not the presence of a business tells the
    // two kinds apart.
    key.mutable_business()->set_id(7000 + static_cast<uint64_t>(i));
  }

  // Indexed with the same i % 10 as the features, so type and feature values stay paired:
  // favourites are at 0 and 7, and the prominent suggestion, 3, is a recent place. Reordering the
  // table changes these pairs.
  const AutocompleteSourceType clientTypes[10] = {
      kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_FAVORITE,
      kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_CONTACTS,
      kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_ATLORECENT_QUERY,
      kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_ATLORECENT_PLACE,
      kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_ATLORECENT_DIRECTIONS,
      kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_PARKED_CAR,
      kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_MARKED_LOCATION,
      kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_FAVORITE,
      kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_PATHOMY,
      kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_ELQUON,
  };
  request.mutable_client_entries()->Reserve(clientCount);
  for (int i = 0; i < clientCount; ++i) {
    auto& entry = *request.add_client_entries();
    entry.set_entry_type(kvz::autocomplete::KVZ_AUTOCOMPLETE_PERSONALIZED_RESULT_ENTRY_TYPE_CLIENT);
    auto& suggestion = *entry.mutable_client_result()->mutable_suggestion();
    suggestion.set_text("Saved coffee " + std::to_string(i + 1));
    // From the eleventh suggestion on, types and features repeat while the text goes on counting:
    // i = 12 reads "Saved coffee 13" with the features of i = 2.
    fillFeatures(*suggestion.mutable_ranking_features(), i % 10, clientTypes[i % 10], /*client=*/true);
  }

  // Section 0 shows the first three server suggestions by key, section 1
  // takes favourites and contacts, section 2 takes the merged rest.
  auto& result = *request.mutable_place_response()->mutable_results()->mutable_autocomplete();
  auto& keyed = *result.add_sections();
  keyed.set_text("Top results");
  // The minimum keeps the index within the server entries when there are fewer than three. Copying
  // the whole key makes it equal to the one in its server entry.
  for (int i = 0; i < std::min(3, serverCount); ++i) keyed.add_keys()->CopyFrom(request.server_entries(i).server_result().autocomplete_entry());
  auto& clientOnly = *result.add_sections();
  clientOnly.set_text("From your device");
  clientOnly.set_client_only(true);
  // With ten client suggestions these two types cover three of them: 0, 1 and 7.
  clientOnly.add_admitted_source_types(kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_FAVORITE);
  clientOnly.add_admitted_source_types(kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_CONTACTS);
  auto& interleaved = *result.add_sections();
  interleaved.set_text("More");
  interleaved.set_interleave(true);
  return request;
}

// Expects n to be zero or more, as the unsigned count would turn a negative n into a huge one.
kvz::autocomplete::KVZAutocompletePersonalizationRequest sectionShapeRequest(SectionShape shape, int n) {
  kvz::autocomplete::KVZAutocompletePersonalizationRequest request;
  request.mutable_request_context()->mutable_autocomplete_parameters()->mutable_all_entries_with_browse()->set_query(
      "coffee");
  auto& sections = *request.mutable_place_response()->mutable_results()->mutable_autocomplete()->mutable_sections();
  const auto count = static_cast<uint64_t>(n);
  switch (shape) {
    case SectionShape::kUnmatchedKeys: {
      auto& keyed = *sections.Add();
      // Entries take ids 0 to n - 1 and keys take n to 2n - 1, so the ranges never meet: n = 3
      // gives entries 0, 1, 2 and keys 3, 4, 5. Both sides are businesses, which leaves the id as
      // the difference.
      for (uint64_t i = 0; i < count; ++i) {
        auto& entry = *request.add_server_entries()->mutable_server_result()->mutable_autocomplete_entry();
        entry.set_entry_type(kvz::autocomplete::BUSINESS);
        entry.mutable_business()->set_id(i);
        auto& key = *keyed.add_keys();
        key.set_entry_type(kvz::autocomplete::BUSINESS);
        key.mutable_business()->set_id(count + i);
      }
      break;
    }
    case SectionShape::kKeylessSections:
      // Each round adds one client entry and one section, so both counts equal n. The section
      // stays empty, with neither the client-only nor the interleave flag set.
      for (int i = 0; i < n; ++i) {
        request.add_client_entries()->mutable_client_result()->mutable_suggestion()->set_text("c");
        sections.Add();
      }
      break;
    case SectionShape::kAdmittedTypes: {
      auto& clientOnly = *sections.Add();
      clientOnly.set_client_only(true);
      for (int i = 0; i < n; ++i) {
        request.add_client_entries()->mutable_client_result()->mutable_suggestion()->mutable_ranking_features()->set_source_type(
            kvz::autocomplete::AUTOCOMPLETE_SOURCE_TYPE_CLIENT_ELQUON);
        // Cycles through the numbers 0 to 13, so beyond n = 14 the list grows by repeats. The
        // shape depends on the clients' source type having a number outside that range.
        clientOnly.add_admitted_source_types(static_cast<AutocompleteSourceType>(i % 14));
      }
      break;
    }
  }
  return request;
}

}  // namespace ranker::example
