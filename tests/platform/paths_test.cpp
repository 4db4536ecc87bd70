#include "platform/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace palox::platform {
namespace {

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
  std::ofstream(dir / "user-dirs.dirs") << "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
  auto q = resolve_paths("id", env_of({{"HOME", "/h"}, {"XDG_CONFIG_HOME", dir.string()}}));
  EXPECT_EQ(q.downloads, "/h/Fetched");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace palox::platform
