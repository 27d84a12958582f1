// The distance demotion: the scores of far client entries divided by the
// logarithm of their distance times a factor.
#include "ranker/distance_demotion.h"

#include <cmath>
#include <cstdint>

#include "platform/object/object.h"
#include "platform/process_log/process_log.h"

namespace ranker {

using kvz::autocomplete::AutocompleteRankingFeatures;
using kvz::autocomplete::KVZAutocompletePersonalizationRequest;
using platform::processLogf;

void applyDistanceDemotion(EntryList& clientEntries, const KVZAutocompletePersonalizationRequest& request,
                           double viewportFreshnessThreshold, double scoreDemotionFactor,
                           double distanceThresholdForSuppression, double ageThresholdForDistanceSuppression) {
  const auto& context = request.request_context();
  const auto& viewport = context.autocomplete_parameters().all_entries_with_browse().viewport_info();
  const auto& region = viewport.region();
  const auto& user = context.device_location().coordinate();

  const bool stale = static_cast<double>(viewport.age_seconds()) > viewportFreshnessThreshold;
  const bool userInside =
      isPointInViewport(user.latitude(), user.longitude(), region.south_latitude(),
                        region.north_latitude(), region.west_longitude(), region.east_longitude());
  // One choice for every entry: the user's own distance when the user looks
  // at where they are (or the viewport is stale), else the viewport centre's.
  const bool useDistanceFromUser = userInside || stale;

  for (auto& entry : clientEntries) {
    const AutocompleteRankingFeatures& features = clientFeatures(*entry);
    const int32_t fromUser = features.distance_to_suggestion();
    const double fromViewportCenter = features.distance_to_suggestion_from_viewport_center();
    if (!(fromUser > 0 && fromViewportCenter > 0)) continue;
    const int32_t age = features.age();
    if (age > 0 && static_cast<double>(age) <= ageThresholdForDistanceSuppression) continue;

    const double distance = useDistanceFromUser ? static_cast<double>(fromUser) : fromViewportCenter;
    // Unguarded: a zero factor or a distance of 1 gives a zero divisor, and
    // the division follows floating-point rules.
    const double divisor =
        distance > distanceThresholdForSuppression ? std::log(distance) * scoreDemotionFactor : 1.0;
    const double score = static_cast<double>(entry->score()) / divisor;
    processLogf("[XGBAutocompleteRanker] Updated Client Score: %f", score);
    entry->set_score(platform::object::toFloat(score));
  }
}

bool isPointInViewport(double latitude, double longitude, double south, double north, double west, double east) {
  if (latitude == 0.0 && longitude == 0.0) return false;  // (0, 0) stands for no location
  if (south > north) return false;
  const bool bothEast = west >= 0.0 && east >= 0.0;
  const bool bothWest = west < 0.0 && east < 0.0;
  if (west > east && (bothEast || bothWest)) return false;  // malformed

  const bool crossesAntimeridian = west >= 0.0 && east < 0.0;
  const bool longitudeInside = crossesAntimeridian ? (longitude <= east || longitude >= west)
                                                   : (west < longitude && longitude < east);
  const bool latitudeInside = south < latitude && latitude < north;
  return longitudeInside && latitudeInside;
}

}  // namespace ranker
