/*
 * Checks how resolve_paths turns environment variables into the data, cache and download folders,
 * and how ready_downloads makes the download folder on disk. The environment reaches resolve_paths
 * as a lookup function, so each test hands it a fixed map and the variables of the test process
 * stay as they are. The folder tests work below the system's temp folder and remove what they
 * made.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace palox::platform {
namespace {

// The lambda holds its own copy of the map, so the lookup stays usable after vars is gone. A name
// not in the map gives nullopt, which is how a test leaves a variable unset.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const std::string& k) -> std::optional<std::string> {
    auto it = vars.find(k);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Paths, XdgFoldersNamedByTheIdentifier) {
  auto p = resolve_paths("uk.co.example.pro",
                         env_of({{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/c"},
                                 {"XDG_DOWNLOAD_DIR", "/dl"}}));
  EXPECT_EQ(p.app_data, "/d/uk.co.example.pro");
  EXPECT_EQ(p.cache, "/c/uk.co.example.pro");
  EXPECT_EQ(p.downloads, "/dl");
}

TEST(Paths, FallsBackToHomeAndTheUserDirsFile) {
  auto p = resolve_paths("id", env_of({{"HOME", "/h"}}));
  EXPECT_EQ(p.app_data, "/h/.local/share/id");
  EXPECT_EQ(p.cache, "/h/.cache/id");
  EXPECT_EQ(p.downloads, "/h/Downloads");

  auto dir = std::filesystem::temp_directory_path() / "palox-paths-test";
  std::filesystem::create_directories(dir);
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // resolve_paths looks for it. With HOME=/h the value $HOME/Fetched becomes /h/Fetched.
  std::ofstream(dir / "user-dirs.dirs") << "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
  auto q = resolve_paths("id", env_of({{"HOME", "/h"}, {"XDG_CONFIG_HOME", dir.string()}}));
  EXPECT_EQ(q.downloads, "/h/Fetched");
  std::filesystem::remove_all(dir);
}

TEST(Paths, TheDownloadFolderIsMadeWhenMissing) {
  const auto root = std::filesystem::temp_directory_path() / ("palox-downloads-test-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  const auto folder = ready_downloads(root / "home" / "Downloads");
  ASSERT_TRUE(folder.has_value()) << folder.error();
  EXPECT_EQ(*folder, root / "home" / "Downloads");
  EXPECT_TRUE(std::filesystem::is_directory(*folder));
  EXPECT_TRUE(ready_downloads(*folder).has_value()) << "a folder already there is fine";

  // A plain file in the parent's place cannot hold a folder, so creation has to fail.
  std::ofstream(root / "file") << "x";
  const auto blocked = ready_downloads(root / "file" / "Downloads");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error(), "Not a directory");
  EXPECT_EQ(ready_downloads("").error(), "unknown path");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace palox::platform
