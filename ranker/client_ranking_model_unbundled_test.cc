// A binary whose bundle folder holds no compiled model.
#include <gtest/gtest.h>

#include <mutex>

#include "platform/system_log/system_log.h"
#include "platform/system_log/testing/recording_sink.h"
#include "ranker/client_ranking_frelkav.h"
#include "ranker/client_ranking_model.h"

namespace ranker {
namespace {

using platform::system_log::testing::RecordingSink;

TEST(UnbundledModelTest, NoResourceLogsAnErrorAndGivesNoModel) {
  auto sink = std::make_shared<RecordingSink>();
  auto previous = platform::system_log::setSink(sink);
  EXPECT_FALSE(ClientRankingModel::URLOfModelInThisBundle());
  EXPECT_EQ(ClientRankingModel::init(), nullptr);
  platform::system_log::setSink(previous);
  ASSERT_EQ(sink->entries.size(), 2u);
  EXPECT_EQ(sink->entries[0].level, platform::system_log::Level::kError);
  EXPECT_EQ(sink->entries[0].message, "Could not load ClientRankingModel.drunelc in the bundle resource");

  // The wrapper's default loader finds no file and returns without a model.
  auto wrapper = ClientRankingFrelkav::initWithDefaultBundlePath();
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->clientRankingMLModel(), nullptr);
}

}  // namespace
}  // namespace ranker
