// What a run without a page reads of the page's files: the ping targets it saved beside the store.
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/unattended_polling.h"
#include "network_tools/route/ping_target_file.h"

namespace palox::app {
namespace {

namespace fs = std::filesystem;

TEST(UnattendedPolling, PingTargetsAreThePagesSavedListAndTheUsersOwn) {
  const fs::path app_data = fs::temp_directory_path() / ("palox-unattended-" + std::to_string(::getpid()));
  fs::remove_all(app_data);
  const nlohmann::json settings = {{"customPingTargets", {{{"address", "9.9.9.9"}, {"label", "Quad9"}},
                                                          {{"address", "1.1.1.1"}, {"label", "again"}}}}};
  // Nothing saved yet: the user's own only.
  ASSERT_EQ(stored_ping_targets(app_data, settings).size(), 2u);
  ASSERT_TRUE(route::PingTargetFile(app_data).save(R"({"targets":[{"key":"cf","address":"1.1.1.1","location":"Oslo"}]})"));
  const std::vector<collector::PingTarget> want = {{"cf", "1.1.1.1", "Oslo", std::nullopt},
                                                   {"9.9.9.9", "9.9.9.9", std::nullopt, "Quad9"}};
  EXPECT_EQ(stored_ping_targets(app_data, settings), want);
  fs::remove_all(app_data);
}

}  // namespace
}  // namespace palox::app
