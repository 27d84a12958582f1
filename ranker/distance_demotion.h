// The distance demotion (distance_demotion.cc): the scores of far client
// entries divided by the logarithm of their distance times a factor.
#pragma once

#include "autocomplete/ranking_exchange.pb.h"
#include "ranker/entry_list.h"

namespace ranker {

// applyDistanceDemotion: divides the scores of far client entries by ln(distance) × factor.
void applyDistanceDemotion(EntryList& clientEntries,
                           const kvz::autocomplete::KVZAutocompletePersonalizationRequest& request,
                           double viewportFreshnessThreshold, double scoreDemotionFactor,
                           double distanceThresholdForSuppression, double ageThresholdForDistanceSuppression);
// isPointInViewport: (0, 0) is never inside; borders are outside, except across the antimeridian.
bool isPointInViewport(double latitude, double longitude, double south, double north, double west, double east);

}  // namespace ranker
