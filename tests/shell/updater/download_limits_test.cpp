// The feed and the package stop at their limits against a loopback server whose answer never
// ends, or that announces more than the limit, instead of growing the process.
#include <gtest/gtest.h>

#include "support/cut_short_server.h"
#include "support/endless_server.h"
#include "shell/updater/download.h"

namespace palox::updater {
namespace {

TEST(UpdateDownloads, EndlessAnswersStopAtTheirLimit) {
  for (bool announce : {false, true}) {
    testing::EndlessServer endless(announce);
    auto feed = fetch_feed(endless.url() + "/pro/latest.json", std::chrono::seconds(20));
    ASSERT_FALSE(feed);
    EXPECT_EQ(feed.error(), "answer larger than 1048576 bytes");
    std::size_t reported = 0;
    DownloadEvents events{{}, [&](std::size_t n) { reported += n; }};
    auto package = download_package(endless.url() + "/p.deb", events, 8 * 1024 * 1024);
    ASSERT_FALSE(package);
    EXPECT_EQ(package.error(), "answer larger than 8388608 bytes");
    EXPECT_LE(reported, 8u * 1024 * 1024);
  }
  EXPECT_LT(testing::peak_rss_bytes(), 128u * 1024 * 1024);
}

TEST(UpdateDownloads, APackageThatBreaksOffIsAnError) {
  testing::CutShortServer cut(200, "partial package");
  auto package = download_package(cut.url() + "/p.deb", {});
  ASSERT_FALSE(package);
  auto feed = fetch_feed(cut.url() + "/pro/latest.json", std::chrono::seconds(5));
  ASSERT_FALSE(feed);
}

}  // namespace
}  // namespace palox::updater
