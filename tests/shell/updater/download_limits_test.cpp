// The feed and the package stop at their limits against a loopback server whose answer never
// ends, or that announces more than the limit, instead of growing the process; the package
// goes to its file as it arrives, and a failed download leaves no file behind.
#include <gtest/gtest.h>

#include <vector>

#include "signing.h"
#include "support/cut_short_server.h"
#include "support/endless_server.h"
#include "shell/updater/download.h"

namespace palox::updater {
namespace {

// Both downloads share one log vector per pass, so the counts of 1 and then 2 lines show that each
// failure is logged exactly once.
TEST(UpdateDownloads, EndlessAnswersStopAtTheirLimit) {
  const auto dir = testing::fresh_dir("limits");
  for (bool announce : {false, true}) {
    // With announce false the limit has to be noticed by counting the bytes that arrive; with true
    // it can be seen from the announced length. Both must end in the same error.
    palox::testing::EndlessServer endless(announce);
    std::vector<std::string> logged;
    const utils::LogSink log = [&](std::string_view line) { logged.emplace_back(line); };
    auto feed = fetch_feed(endless.url() + "/pro/latest.json", std::chrono::seconds(20), log);
    ASSERT_FALSE(feed);
    EXPECT_EQ(feed.error(), "[failure:too-large]");
    ASSERT_EQ(logged.size(), 1u);
    // The call passes no limit, so this one is built into fetch_feed: 1048576 = 1024 * 1024. The
    // package limit below is the argument, 8 * 1024 * 1024 = 8388608.
    EXPECT_EQ(logged[0], "[Updater] Check failed: answer larger than 1048576 bytes");
    std::size_t reported = 0;
    DownloadEvents events{{}, [&](std::size_t n) { reported += n; }};
    const auto file = dir / "p.download";
    auto package = download_package(endless.url() + "/p.deb", events, file, 8 * 1024 * 1024, log);
    ASSERT_FALSE(package);
    EXPECT_EQ(package.error(), feed.error());
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1], "[Updater] Download failed: answer larger than 8388608 bytes");
    // Bytes past the limit must not be reported as progress either, so the sum stays at or under 8
    // MiB.
    EXPECT_LE(reported, 8u * 1024 * 1024);
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  // A peak does not fall again, so one reading after the loop covers both passes.
  EXPECT_LT(palox::testing::peak_rss_bytes(), 128u * 1024 * 1024);
}

TEST(UpdateDownloads, APackageThatBreaksOffIsAnErrorThatNamesTheBreak) {
  const auto dir = testing::fresh_dir("cut");
  palox::testing::CutShortServer cut(200, "partial package");
  std::vector<std::string> logged;
  const utils::LogSink log = [&](std::string_view line) { logged.emplace_back(line); };
  auto package = download_package(cut.url() + "/p.deb", {}, dir / "p.download", kPackageLimit, log);
  ASSERT_FALSE(package);
  EXPECT_EQ(package.error(), "[failure:cut-off]");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].starts_with("[Updater] Download failed: ")) << logged[0];
  EXPECT_FALSE(std::filesystem::exists(dir / "p.download"));
  // The same broken-off answer has to fail as a feed too; the wording is left open here.
  auto feed = fetch_feed(cut.url() + "/pro/latest.json", std::chrono::seconds(5), log);
  ASSERT_FALSE(feed);
}

TEST(UpdateDownloads, AnExistingFileOrLinkIsNeverWrittenThrough) {
  const auto dir = testing::fresh_dir("existing");
  palox::testing::CutShortServer cut(200, "partial package");
  // The link dangles on purpose: opening it for writing in the usual way would create "elsewhere",
  // which the last check would then find.
  std::filesystem::create_symlink(dir / "elsewhere", dir / "p.download");
  auto package = download_package(cut.url() + "/p.deb", {}, dir / "p.download", kPackageLimit, {});
  ASSERT_FALSE(package);
  // Just the start is compared, and the whole error is printed on a mismatch.
  EXPECT_TRUE(package.error().starts_with("The update could not be saved in ")) << package.error();
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}

}  // namespace
}  // namespace palox::updater
