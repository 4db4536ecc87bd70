/*
 * Checks that the ping target list is saved and loaded as opaque text, and that a save which fails
 * leaves the previous list intact. Most tests use PingTargetFile directly and look at the folder
 * behind its back, and the last one goes through CommandRunner to cover the two commands and their
 * argument checks. The fixture points the home and XDG variables into a folder of its own before
 * resolving the application paths, so the tests work on files below that folder.
 */
#include "network_tools/route/ping_target_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "network_tools/route/command_runner.h"

namespace palox::route {
using namespace palox::commands;
namespace {
namespace fs = std::filesystem;

class PingTargetFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep parallel runs and neighbouring tests out of each
    // other's folders.
    root_ = fs::path(::testing::TempDir()) / ("ping-targets-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    // Must come after the variables are set, because the tests expect the resolved paths to lie
    // under root_.
    services_.paths = platform::resolve_paths("palox.test");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Goes around PingTargetFile, so a test can plant content or leftovers that did not come from
  // save().
  static void write_raw(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string read_raw(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces make the end-of-stream iterator, so the whole file is read.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path root_;
  commands::Services services_;
};

TEST_F(PingTargetFileTest, RoundTripCreatesTheMissingDataFolder) {
  const PingTargetFile file(services_.paths.app_data);
  ASSERT_FALSE(fs::exists(services_.paths.app_data));
  EXPECT_EQ(file.load().error(), "Ping targets cache not found");

  const std::string list =
      R"({"timestamp":1700000000000,"targets":[{"key":"a","address":"192.0.2.1","service":"S","location":"","isCustom":true}]})";
  // The content is not checked as JSON: "abc" and accented text come back unchanged, and an empty
  // file loads as an empty string instead of counting as not found.
  struct Case {
    std::string saved;
  } cases[] = {{list}, {"abc"}, {""}, {"\xC3\xA9t\xC3\xA9 \xE2\x86\x93"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(file.save(c.saved).has_value());
    EXPECT_EQ(file.load().value(), c.saved);
  }
  EXPECT_EQ(file.file_path(), root_ / "data" / "palox.test" / "ping-targets.json");
  EXPECT_FALSE(fs::exists(root_ / "data" / "palox.test" / "ping-targets.tmp"));
  EXPECT_FALSE(fs::exists(services_.paths.cache)) << "the list lives beside the database, not in the cache";
}

TEST_F(PingTargetFileTest, AFailedSaveLeavesTheOldFileWhole) {
  const PingTargetFile file(services_.paths.app_data);
  ASSERT_TRUE(file.save("old list").has_value());
  const auto temp = services_.paths.app_data / "ping-targets.tmp";

  fs::create_directory(temp);  // the temporary file cannot be created
  EXPECT_EQ(file.save("new list").error(), "Failed to create temp file: Is a directory");
  EXPECT_EQ(read_raw(file.file_path()), "old list");

  // A stale temporary file from an interrupted save is simply overwritten.
  fs::remove(temp);
  write_raw(temp, "half a li");
  ASSERT_TRUE(file.save("new list").has_value());
  EXPECT_EQ(file.load().value(), "new list");
  EXPECT_FALSE(fs::exists(temp));

  // A link planted at the temporary name is replaced, not written through.
  write_raw(root_ / "elsewhere", "not yours");
  fs::create_symlink(root_ / "elsewhere", temp);
  ASSERT_TRUE(file.save("third list").has_value());
  EXPECT_EQ(file.load().value(), "third list");
  EXPECT_EQ(read_raw(root_ / "elsewhere"), "not yours");
}

TEST_F(PingTargetFileTest, UnusableFolderOrFileGivesItsText) {
  // A plain file where a parent folder should be makes save() fail while creating folders, whereas
  // load() treats the same path as no list saved yet.
  write_raw(root_ / "plain-file", "x");
  const PingTargetFile under_a_file(root_ / "plain-file" / "app");
  EXPECT_EQ(under_a_file.save("abc").error(), "Failed to create app data dir: Not a directory");
  EXPECT_EQ(under_a_file.load().error(), "Ping targets cache not found");

  EXPECT_EQ(PingTargetFile("").save("abc").error(), "Failed to get app data dir: no per-user data folder");

  const PingTargetFile file(services_.paths.app_data);
  fs::create_directories(services_.paths.app_data);
  // The bytes FF and FE cannot occur in UTF-8, so the load fails as a whole instead of returning
  // altered text.
  write_raw(file.file_path(), "{\"targets\":\"\xFF\xFE\"}");
  EXPECT_EQ(file.load().error(), "Failed to read cache file: stream did not contain valid UTF-8");

  fs::remove(file.file_path());
  // Something exists at the path but cannot be read, which must be told apart from a list that was
  // never saved.
  fs::create_directory(file.file_path());
  EXPECT_EQ(file.load().error(), "Failed to read cache file: Is a directory");
}

TEST_F(PingTargetFileTest, CommandsThroughTheDispatcher) {
  CommandRunner runner(services_);
  auto run = [&](const std::string& name, const std::string& args) { return runner.run(name, args); };
  EXPECT_EQ(run("load_ping_targets", "{}").error(), "Ping targets cache not found");
  // The argument is a string that happens to hold JSON, and loading returns that same string, not
  // an array.
  EXPECT_TRUE(run("save_ping_targets", R"({"data":"[1,2]"})")->is_null());
  EXPECT_EQ(*run("load_ping_targets", "{}"), "[1,2]");

  EXPECT_EQ(run("save_ping_targets", "{}").error(),
            "invalid args `data` for command `save_ping_targets`: command save_ping_targets missing required key data");
  EXPECT_EQ(run("save_ping_targets", R"({"data":5})").error(),
            "invalid args `data` for command `save_ping_targets`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(*run("load_ping_targets", "{}"), "[1,2]") << "a rejected save changes nothing";
}

}  // namespace
}  // namespace palox::route
