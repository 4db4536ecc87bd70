/*
 * Exercises the router history store, first directly and then through the command dispatcher. The
 * store keeps one text file per router id in a router-history folder below the app data folder,
 * hands the text back unchanged and answers "[]" for a router without a file. Ids are checked
 * before the disk is touched, and a save goes through a temporary file so that a failure leaves
 * the former text in place. The tests share a folder tree that is built and removed around each of
 * them, and they compare its listing or its files to prove that refused calls wrote nothing.
 */
#include "reports/router_history/router_history_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "shell/commands/command_context.h"
#include "shell/commands/dispatcher.h"
#include "reports/router_history/router_history_commands.h"

namespace palox::router_history {
namespace {
namespace fs = std::filesystem;
using namespace palox::commands;

// Puts the app data folder two levels below root_, so a file written just above it would still
// show up in entries().
class RouterHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep parallel runs and different tests out of each
    // other's folders.
    root_ = fs::path(::testing::TempDir()) / ("router-history-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    app_data_ = root_ / "data" / "palox.test";
    fs::create_directories(app_data_);
  }
  void TearDown() override { fs::remove_all(root_); }

  static void write_raw(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  static std::string read_raw(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Every entry below the test's root, so a test can tell that nothing else was written.
  std::vector<fs::path> entries() const {
    std::vector<fs::path> all;
    for (const auto& e : fs::recursive_directory_iterator(root_)) all.push_back(fs::relative(e.path(), root_));
    // Directory iteration has no fixed order, so the list is sorted to make two listings
    // comparable.
    std::sort(all.begin(), all.end());
    return all;
  }

  fs::path root_;
  fs::path app_data_;
};

// Loading must not create the history folder as a side effect; a save is what makes it.
TEST_F(RouterHistoryTest, LoadOfAnUnsavedRouterAnswersAnEmptyListAndCreatesNothing) {
  const RouterHistoryStore store(app_data_);
  EXPECT_EQ(store.load("ut01000000-00000000-00abcdef").value(), "[]");
  EXPECT_FALSE(fs::exists(app_data_ / "router-history"));
}

// The store does not parse what it saves: text that is not JSON, an empty string and two-byte
// UTF-8 characters come back byte for byte. A saved empty string is returned as "" and not as the
// "[]" of an unsaved router.
TEST_F(RouterHistoryTest, SavedTextComesBackUnchangedPerRouter) {
  const RouterHistoryStore store(app_data_);
  const std::string samples = R"([{"t":1700000000000,"dish_latency":1.5,"alerts":0}])";
  struct Case {
    std::string id;
    std::string data;
  } cases[] = {{"ut01-abc_DEF", samples}, {"router-v3-20260610mr80990", "not json at all"}, {"x y", ""},
               {"a.b", "\xC3\xA9t\xC3\xA9"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(store.save(c.id, c.data).has_value()) << c.id;
    EXPECT_EQ(store.load(c.id).value(), c.data) << c.id;
    EXPECT_EQ(read_raw(app_data_ / "router-history" / (c.id + ".json")), c.data);
  }
  // Asked again after the other saves, to show that none of them overwrote the first router's
  // file.
  EXPECT_EQ(store.load("ut01-abc_DEF").value(), samples) << "each router keeps its own file";
  EXPECT_FALSE(fs::exists(app_data_ / "router-history" / "ut01-abc_DEF.tmp"));
}

// Two dots are refused even inside a name such as "ok..not", and so is a lone dot, while the
// single dot in "a.b" is accepted by the test above. Save and load apply the same rule.
TEST_F(RouterHistoryTest, IdsThatWouldLeaveTheFolderAreRefusedAndNothingIsWritten) {
  const RouterHistoryStore store(app_data_);
  const auto before = entries();
  // The id with the zero byte is built with its length, 3 + 1 + 4 = 8, because a string made from
  // the bare literal would end at "nul".
  for (const std::string& id : std::vector<std::string>{"", "../evil", "..", "a/b", "a\\b", "C:x", "ok..not", "../../data/palox.test/x",
                               std::string("nul\0byte", 8), "."}) {
    EXPECT_EQ(store.save(id, "[1]").error(), "Invalid router_id") << id;
    EXPECT_EQ(store.load(id).error(), "Invalid router_id") << id;
  }
  EXPECT_EQ(entries(), before);
}

TEST_F(RouterHistoryTest, FailuresNameTheirStep) {
  write_raw(root_ / "plain-file", "x");
  // The app data path is a plain file here, so no folder can be created below it.
  EXPECT_EQ(RouterHistoryStore(root_ / "plain-file").save("r1", "[]").error(),
            "Failed to create router history dir: Not a directory");
  EXPECT_EQ(RouterHistoryStore("").save("r1", "[]").error(), "Failed to get app data dir: no per-user data folder");
  EXPECT_EQ(RouterHistoryStore("").load("r1").error(), "Failed to get app data dir: no per-user data folder");

  const RouterHistoryStore store(app_data_);
  ASSERT_TRUE(store.save("r1", "old").has_value());
  // A folder at the temporary file's path makes the second save fail before it reaches r1.json.
  fs::create_directory(app_data_ / "router-history" / "r1.tmp");
  EXPECT_EQ(store.save("r1", "new").error(), "Failed to create temp file: Is a directory");
  EXPECT_EQ(store.load("r1").value(), "old") << "a failed save keeps the former file";

  // The byte 0xFF cannot occur in UTF-8, so loading fails with an error and does not pass on
  // broken text.
  write_raw(app_data_ / "router-history" / "bad.json", "[\xFF]");
  EXPECT_EQ(store.load("bad").error(), "Failed to read router history: stream did not contain valid UTF-8");
  fs::create_directory(app_data_ / "router-history" / "dir.json");
  EXPECT_EQ(store.load("dir").error(), "Failed to read router history: Is a directory");
}

TEST_F(RouterHistoryTest, CommandsThroughTheDispatcher) {
  Services services;
  services.paths.app_data = app_data_;
  CommandRegistry registry;
  register_router_history_commands(registry, services);
  AsyncRuntime runtime{1, 1};
  Dispatcher dispatcher{registry, runtime};
  // Sends one command and returns its answer. The callback writes to a local variable by
  // reference, so the answer must arrive before dispatch returns; if none does, the caller sees
  // "no answer".
  auto run = [&](const std::string& name, const std::string& args) {
    CommandResult got = std::unexpected(std::string("no answer"));
    InvokeRequest request{name, Payload(Json::parse(args)), "main", [&](CommandResult x) { got = std::move(x); }};
    EXPECT_TRUE(dispatcher.dispatch(request)) << name;
    return got;
  };
  EXPECT_EQ(*run("load_router_history", R"({"routerId":"r1"})"), "[]");
  // A successful save answers null, not the stored text.
  EXPECT_TRUE(run("save_router_history", R"({"routerId":"r1","data":"[{\"t\":1}]"})")->is_null());
  EXPECT_EQ(*run("load_router_history", R"({"routerId":"r1"})"), R"([{"t":1}])");
  EXPECT_EQ(run("save_router_history", R"({"routerId":"../r1","data":"x"})").error(), "Invalid router_id");
  // The missing argument is reported under its name before the store is called.
  EXPECT_EQ(run("save_router_history", R"({"routerId":"r1"})").error(),
            "invalid args `data` for command `save_router_history`: command save_router_history missing required key data");
  EXPECT_EQ(*run("load_router_history", R"({"routerId":"r1"})"), R"([{"t":1}])") << "refused calls change nothing";
}

}  // namespace
}  // namespace palox::router_history
