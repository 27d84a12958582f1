// The seven tuning values of the ranking. The module reads them from the
// experiment service for every request (module/autocomplete_ranker_configuration.h)
// and passes them to the engine, which ranks the request with them.
#pragma once

namespace ranker {

// Field order is the order of reading and of the configuration line.
struct AutocompleteRankerConfiguration {
  // Whether the engine ranks at all; false answers status 5.
  bool enableAutocompleteRankerModule = false;
  // The viewport age, in seconds, above which the viewport is stale.
  double viewportFreshnessThreshold = 600.0;
  // The factor of ln(distance) in the divisor of a far client entry's score.
  double scoreDemotionFactor = 10.0;
  // The distance above which a client entry's score is divided.
  double distanceThresholdForSuppression = 50000.0;
  // A client entry used at most this long ago (and not never) keeps its score.
  double ageThresholdForDistanceSuppression = 86400.0;
  // Added to every server score when strictly between 0 and 1.
  double serverScoreAdjustment = 0.0;
  // A query of at most this many bytes answers status 5.
  double lengthThreshold = 0.0;

  friend bool operator==(const AutocompleteRankerConfiguration&,
                         const AutocompleteRankerConfiguration&) = default;
};

}  // namespace ranker
