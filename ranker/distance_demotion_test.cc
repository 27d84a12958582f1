// Distance demotion: the viewport test, the distance chosen, and the spared entries.
#include "ranker/distance_demotion.h"

#include <google/protobuf/arena.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ranker/client_ranking_frelkav.h"
#include "ranker/entry_list.h"
#include "ranker/ranker_configuration.h"
#include "ranker/testing/engine_testing.h"
#include "ranker/testing/scripted_model.h"
#include "wire_fixture.h"

namespace ranker {
namespace {

using kvz::autocomplete::KVZAutocompletePersonalizationRequest;
using testing::ClientFields;
using testing::ProcessLogRecorder;
using testing::clientEntry;


// ---------------------------------------------------------------------------
// Distance demotion.

TEST(Viewport, PointInViewport) {
  // The fields follow the argument order of isPointInViewport: the point, then south, north, west
  // and east.
  struct Case {
    double lat, lng, s, n, w, e;
    bool inside;
  };
  // The first six rows use an ordinary box, where touching any border counts as outside. With west
  // 170 and east -170 the box spans the antimeridian: 175, -175 and both borders are inside, 0 is
  // outside. West 40 with east 30 is read the same way, so 35 falls in the gap between them. South
  // above north admits nothing. The last rows show that (0, 0) fails even in a box around it,
  // while (0, 0.5) passes, so a single zero coordinate is still a real position.
  const Case cases[] = {
      {15, 35, 10, 20, 30, 40, true},      {10, 35, 10, 20, 30, 40, false},
      {20, 35, 10, 20, 30, 40, false},     {15, 30, 10, 20, 30, 40, false},
      {15, 40, 10, 20, 30, 40, false},     {25, 35, 10, 20, 30, 40, false},
      {5, 175, -10, 10, 170, -170, true},  {5, -175, -10, 10, 170, -170, true},
      {5, 170, -10, 10, 170, -170, true},  {5, -170, -10, 10, 170, -170, true},
      {5, 0, -10, 10, 170, -170, false},   {15, 35, 10, 20, 40, 30, false},
      {15, -35, 10, 20, -30, -40, false},  {15, 35, 20, 10, 30, 40, false},
      {0, 0, -10, 10, -10, 10, false},     {0, 0.5, -10, 10, -10, 10, true},
      {0, 0, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isPointInViewport(c.lat, c.lng, c.s, c.n, c.w, c.e), c.inside)
        << "(" << c.lat << ", " << c.lng << ") in s" << c.s << " n" << c.n << " w" << c.w << " e" << c.e;
  }
}

// Each case demotes one entry under the same thresholds and checks both the score and the log,
// because a divisor of 1 leaves the score as it was.
TEST(Demotion, ChoosesTheDistanceAndSparesRecentAndNearEntries) {
  struct Case {
    const char* name;
    // Without a user the loop sets neither the device location nor the viewport, and viewportAge
    // goes unused.
    std::optional<std::pair<double, double>> user;  // latitude, longitude
    uint32_t viewportAge;
    ClientFields entry;
    std::optional<double> expected;  // the new score as a double; nothing: not demoted
  };
  // far is the entry's distance from the user and near its distance from the viewport centre. Both
  // exceed the threshold of 50000 but differ, so the resulting score tells which one was used: 0.9
  // / (ln 100000 × 10) is about 0.00782, and 0.9 / (ln 200000 × 10) about 0.00737.
  const double far = 100000, near = 200000;
  const auto demoted = [](double d) { return 0.9f / (std::log(d) * 10); };
  // The rows pin the limits: a viewport aged 600 is still fresh and 601 is stale; an entry aged
  // 86400 is spared and 86401 is not. A missing or zero distance spares the entry even when the
  // other distance is the one that would be chosen.
  const Case cases[] = {
      {"user inside a fresh viewport: distance from the user", std::pair{15.0, 35.0}, 10,
       {.score = 0.9f, .distanceFromUser = 100000, .distanceFromViewportCenter = near}, demoted(far)},
      {"user outside a fresh viewport: from the centre", std::pair{50.0, 35.0}, 10,
       {.score = 0.9f, .distanceFromUser = 100000, .distanceFromViewportCenter = near}, demoted(near)},
      {"user (0, 0) and fresh: from the centre", std::pair{0.0, 0.0}, 600,
       {.score = 0.9f, .distanceFromUser = 100000, .distanceFromViewportCenter = near}, demoted(near)},
      {"stale viewport: from the user", std::pair{0.0, 0.0}, 601,
       {.score = 0.9f, .distanceFromUser = 100000, .distanceFromViewportCenter = near}, demoted(far)},
      {"no location, no viewport: from the centre", std::nullopt, 0,
       {.score = 0.9f, .distanceFromUser = 100000, .distanceFromViewportCenter = near}, demoted(near)},
      {"distance from the user absent", std::pair{15.0, 35.0}, 10,
       {.score = 0.9f, .distanceFromViewportCenter = near}, std::nullopt},
      {"distance from the centre 0", std::pair{15.0, 35.0}, 10,
       {.score = 0.9f, .distanceFromUser = 100000, .distanceFromViewportCenter = 0}, std::nullopt},
      {"age 100 exempt", std::pair{15.0, 35.0}, 10,
       {.score = 0.9f, .distanceFromUser = 100000, .distanceFromViewportCenter = near, .age = 100}, std::nullopt},
      {"age 86400 exempt", std::pair{15.0, 35.0}, 10,
       {.score = 0.9f, .distanceFromUser = 100000, .distanceFromViewportCenter = near, .age = 86400},
       std::nullopt},
      {"age 86401 demoted", std::pair{15.0, 35.0}, 10,
       {.score = 0.9f, .distanceFromUser = 100000, .distanceFromViewportCenter = near, .age = 86401},
       demoted(far)},
      {"age -5 demoted", std::pair{15.0, 35.0}, 10,
       {.score = 0.9f, .distanceFromUser = 100000, .distanceFromViewportCenter = near, .age = -5}, demoted(far)},
      {"at the threshold: divisor 1, still logged", std::pair{15.0, 35.0}, 10,
       {.score = 0.9f, .distanceFromUser = 50000, .distanceFromViewportCenter = near}, 0.9f},
  };
  for (const Case& c : cases) {
    KVZAutocompletePersonalizationRequest request;
    auto& browse = *request.mutable_request_context()->mutable_autocomplete_parameters()->mutable_all_entries_with_browse();
    if (c.user) {
      auto& coordinate = *request.mutable_request_context()->mutable_device_location()->mutable_coordinate();
      coordinate.set_latitude(c.user->first);
      coordinate.set_longitude(c.user->second);
      // The region spans latitudes 10 to 20 and longitudes 30 to 40, so the user at (15, 35) is
      // inside and the one at (50, 35) is outside.
      auto& region = *browse.mutable_viewport_info()->mutable_region();
      region.set_south_latitude(10);
      region.set_north_latitude(20);
      region.set_west_longitude(30);
      region.set_east_longitude(40);
      browse.mutable_viewport_info()->set_age_seconds(c.viewportAge);
    }
    EntryList clients;
    clients.push_back(std::make_unique<ResultEntry>(clientEntry(c.entry)));
    ProcessLogRecorder recorder;
    // The arguments are the viewport freshness 600, the factor 10, the distance threshold 50000
    // and the age threshold 86400, which the cases' boundary values are built around.
    applyDistanceDemotion(clients, request, 600, 10, 50000, 86400);
    const auto lines = recorder.linesStartingWith("[XGBAutocompleteRanker] Updated Client Score: ");
    if (c.expected) {
      EXPECT_FLOAT_EQ(clients[0]->score(), static_cast<float>(*c.expected)) << c.name;
      EXPECT_EQ(lines.size(), 1u) << c.name;
    } else {
      // Exact equality is meant here: a spared entry must keep its score untouched, not merely
      // come close to it.
      EXPECT_EQ(clients[0]->score(), 0.9f) << c.name;
      EXPECT_TRUE(lines.empty()) << c.name;
    }
  }
}

TEST(Demotion, WorkedExampleAndUnguardedDivisor) {
  KVZAutocompletePersonalizationRequest request;  // no viewport, no location: the centre's distance
  EntryList clients;
  // A distance of 1 from the user lies far below the threshold, so a demoted score proves that the
  // centre's distance was taken.
  clients.push_back(std::make_unique<ResultEntry>(
      clientEntry({.score = 0.9f, .distanceFromUser = 1, .distanceFromViewportCenter = 100000})));
  // A score of 0 stays 0 after the first call, which sets up the 0 / 0 of the second.
  clients.push_back(std::make_unique<ResultEntry>(
      clientEntry({.score = 0.0f, .distanceFromUser = 1, .distanceFromViewportCenter = 100000})));
  ProcessLogRecorder recorder;
  applyDistanceDemotion(clients, request, 600, 10, 50000, 86400);
  EXPECT_NEAR(clients[0]->score(), 0.00782, 1e-5);
  EXPECT_EQ(recorder.lines()[0], "[XGBAutocompleteRanker] Updated Client Score: 0.007817");

  // The first call already divided this score, so it is set back before the second.
  clients[0]->set_score(0.9f);
  // A factor of 0 makes the divisor 0. Floating-point division then gives infinity for 0.9 and NaN
  // for 0, and neither is replaced by another value.
  applyDistanceDemotion(clients, request, 600, /*factor=*/0, 50000, 86400);
  EXPECT_TRUE(std::isinf(clients[0]->score()));
  EXPECT_TRUE(std::isnan(clients[1]->score()));
}

}  // namespace
}  // namespace ranker
