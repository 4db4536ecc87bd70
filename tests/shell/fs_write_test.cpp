// write_text_file replaces a file through a temporary file that it creates itself: a link
// planted at any temporary name is never written through.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "config/access_table.h"
#include "shell/plugins/fs_plugin.h"

namespace palox::shell {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder tree for the app data and cache roots, and sends writes through
// the access check before the plugin, as a page's call needs a scope.
class FsWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    root_ = fs::temp_directory_path() / ("palox-fs-write-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier run with the same process id would add names to the listings
    // compared below.
    fs::remove_all(root_);
    roots_.app_data = root_ / "app";
    roots_.cache = root_ / "cache";
    fs::create_directories(roots_.app_data / "sessions");
  }
  void TearDown() override { fs::remove_all(root_); }

  // A refusal by the access table comes back as the same error type as a failed write, so one
  // assertion on the result covers both steps.
  PluginResult write(const std::string& path, const std::string& data) {
    auto scope = config::check_plugin_call(table_, "plugin:fs|write_text_file", "main", config::OriginKind::Local);
    if (!scope) return std::unexpected(scope.error());
    Json args{{"path", path}, {"data", data}, {"options", {{"baseDir", "AppData"}}}};
    return fs_call(roots_, PluginCall{"fs", "write_text_file", std::move(args), "main", *scope});
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  // Sorted because a directory iterator gives its entries in no fixed order, while the tests
  // compare whole lists.
  std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
  FsRoots roots_;
  config::AccessTable table_ = config::build_access_table();
};

// The settings and the sessions hold the user's places and positions: no other local user reads them.
TEST_F(FsWrite, ThePagesFilesAreTheOwnersAlone) {
  // The mask leaves only the read, write and execute bits, so set-id or sticky bits do not affect
  // the comparison.
  const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  const auto owner = fs::perms::owner_read | fs::perms::owner_write;
  ASSERT_TRUE(write("config.json", "{}"));
  EXPECT_EQ(mode(roots_.app_data / "config.json"), owner);
  auto scope = config::check_plugin_call(table_, "plugin:fs|write_text_file", "main", config::OriginKind::Local);
  ASSERT_TRUE(scope);
  // The log does not exist yet, so the append has to create it, and must give it the same
  // owner-only mode as a whole write.
  Json append{{"path", "sessions/log.txt"}, {"data", "a"}, {"options", {{"baseDir", "AppData"}, {"append", true}}}};
  ASSERT_TRUE(fs_call(roots_, PluginCall{"fs", "write_text_file", append, "main", *scope}));
  EXPECT_EQ(mode(roots_.app_data / "sessions" / "log.txt"), owner);
  // One an earlier version made readable by everyone is narrowed when it is read.
  put(roots_.app_data / "config.json", "{\"v\":1}");
  // This is mode 0644; the read below must return the text and also bring the file back to 0600.
  fs::permissions(roots_.app_data / "config.json", owner | fs::perms::group_read | fs::perms::others_read);
  auto read_scope = config::check_plugin_call(table_, "plugin:fs|read_text_file", "main", config::OriginKind::Local);
  ASSERT_TRUE(read_scope);
  Json args{{"path", "config.json"}, {"options", {{"baseDir", "AppData"}}}};
  auto text = fs_call(roots_, PluginCall{"fs", "read_text_file", args, "main", *read_scope});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "{\"v\":1}");
  EXPECT_EQ(mode(roots_.app_data / "config.json"), owner);
}

TEST_F(FsWrite, LinksAtTemporaryNamesAreNotFollowed) {
  const fs::path outside = root_ / "outside.txt";
  put(outside, "keep me");
  // Every name a temporary file of config.json has had or could plausibly take.
  for (const char* name : {"config.json.tmp-write", "config.tmp", "config.json.tmp"})
    fs::create_symlink(outside, roots_.app_data / name);
  // A hard link is the same file as outside.txt and not a symlink, so refusing to follow symlinks
  // would not protect it: only creating a new file does.
  fs::create_hard_link(outside, roots_.app_data / "sessions" / "a.tmp");

  for (const char* path : {"config.json", "sessions/a.json"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(write(path, "{\"v\":1}"));
    EXPECT_EQ(read(roots_.app_data / path), "{\"v\":1}");
    // If a planted link had been renamed into place, the read above would follow it and still see
    // the right text.
    EXPECT_FALSE(fs::is_symlink(roots_.app_data / path));
  }
  EXPECT_EQ(read(outside), "keep me");
  // The planted entries stay as they were; no temporary file of the writes is left.
  EXPECT_EQ(names_in(roots_.app_data),
            (std::vector<std::string>{"config.json", "config.json.tmp", "config.json.tmp-write", "config.tmp",
                                      "sessions"}));
  EXPECT_EQ(names_in(roots_.app_data / "sessions"), (std::vector<std::string>{"a.json", "a.tmp"}));
}

TEST_F(FsWrite, AFailedWriteLeavesTheTargetAndNoTemporaryFile) {
  put(roots_.app_data / "config.json", "old");
  // The entry inside matters: a rename cannot put a file over a folder, least of all one that is
  // not empty.
  fs::create_directories(roots_.app_data / "sessions" / "busy.json" / "inside");  // a folder cannot be replaced
  auto failed = write("sessions/busy.json", "new");
  ASSERT_FALSE(failed);
  // Only the prefix is compared, as the system's own reason follows it.
  EXPECT_TRUE(failed.error().starts_with("failed to write file at path: " +
                                         (roots_.app_data / "sessions" / "busy.json").string() +
                                         ": Failed to rename temp file: "))
      << failed.error();
  // The rename is the last step, so the temporary file already existed when it failed and had to
  // be removed.
  EXPECT_EQ(names_in(roots_.app_data / "sessions"), std::vector<std::string>{"busy.json"});
  ASSERT_TRUE(write("config.json", "new"));
  EXPECT_EQ(read(roots_.app_data / "config.json"), "new");
}

}  // namespace
}  // namespace palox::shell
