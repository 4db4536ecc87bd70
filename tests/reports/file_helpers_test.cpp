// The file-name check, the stem rule and the atomic write.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "utils/atomic_write.h"
#include "utils/file_name.h"

namespace palox::utils {
namespace {

namespace fs = std::filesystem;

// The second argument names the thing being checked and goes into the error, so "report ID" gives
// "Invalid report ID". Letters outside ASCII and inner blanks are allowed.
TEST(CheckSafeId, RejectsAnythingThatIsNotAPlainName) {
  for (std::string id : {"sess_42_ab12cd", "a.b", "x y", "1.2", "Ölfeld", "日本", "a-b_c"})
    EXPECT_TRUE(check_safe_id(id, "session ID")) << id;
  // The length is given because the constructor from a plain literal stops at the first NUL and
  // would test just "a".
  const std::string nul("a\0b", 3);
  // Two dots in a row are refused wherever they stand, as in report..1, while a single inner dot
  // as in 1.2 passes. The bytes c2 85 are U+0085, a control character outside ASCII.
  for (std::string id : {std::string(), std::string("report..1"), std::string(".."), std::string("..."),
                         std::string("a/b"), std::string("a\\b"), std::string("C:x"), std::string("."), nul,
                         std::string("a\nb"), std::string("tab\there"), std::string("del\x7f"),
                         std::string("c1\xc2\x85")}) {
    const auto checked = check_safe_id(id, "report ID");
    ASSERT_FALSE(checked) << id;
    EXPECT_EQ(checked.error(), "Invalid report ID");
  }
}

TEST(SanitizeFileStem, KeepsLettersDigitsSpaceDashUnderscore) {
  const std::pair<std::string, std::string> cases[] = {
      {"Site A/B: roof #2", "Site A_B_ roof _2"},
      {"Ölfeld 3", "Ölfeld 3"},
      {"", ""},
      {"   ", "   "},
      {"ß日本٣²", "ß日本٣²"},
      {"ภูมิ", "ภูมิ"},                // Thai vowel signs are Alphabetic
      {"a\tb\nc", "a_b_c"},
      {"a\u00a0b", "a_b"},             // one character in, one out
      {"x.y&z\\w", "x_y_z_w"},
      {"bad\xff", "bad_"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_file_stem(in), out) << in;
  // Outer blanks survive sanitizing, so trimming is a step of its own, and a stem of blanks alone
  // ends up empty only after it.
  EXPECT_EQ(trim_white_space(sanitize_file_stem("  Trip 1  ")), "Trip 1");
  EXPECT_EQ(trim_white_space(sanitize_file_stem("    ")), "");
}

// Gives each test an empty folder of its own, cleared before as well as after, so files left by a
// run that broke off cannot change the result. The process id in the name keeps test processes
// running side by side apart.
class AtomicWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("palox-atomic-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // A file that cannot be opened reads as an empty string, so an empty result does not prove that
  // the file exists.
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
  fs::path dir_;
};

// The temp file lies in the target's own folder, which keeps the later rename within one file
// system.
TEST_F(AtomicWrite, TempFileReplacesOnlyTheLastExtension) {
  EXPECT_EQ(temp_path_for("/r/reports.json"), fs::path("/r/reports.tmp"));
  EXPECT_EQ(temp_path_for("/r/a.b.pdf"), fs::path("/r/a.b.tmp"));
  EXPECT_EQ(temp_path_for("/r/router-1"), fs::path("/r/router-1.tmp"));
}

TEST_F(AtomicWrite, WritesWholeFilesAndLeavesNoTempFile) {
  ASSERT_TRUE(write_file_atomic(dir_ / "empty.json", {}));
  EXPECT_EQ(fs::file_size(dir_ / "empty.json"), 0u);
  ASSERT_TRUE(write_file_atomic(dir_ / "plain", bytes("abc")));
  EXPECT_EQ(read(dir_ / "plain"), "abc");
  // The second text is shorter on purpose: writing over the old file in place would leave "xbc".
  ASSERT_TRUE(write_file_atomic(dir_ / "plain", bytes("x")));
  EXPECT_EQ(read(dir_ / "plain"), "x");
  EXPECT_FALSE(fs::exists(dir_ / "plain.tmp"));
  EXPECT_FALSE(fs::exists(dir_ / "empty.tmp"));
}

TEST_F(AtomicWrite, FailedRenameKeepsTargetAndTempUntilTheNextWrite) {
  const fs::path target = dir_ / "busy.json";
  fs::create_directories(target / "inside");  // a non-empty folder cannot be replaced by a file
  const auto failed = write_file_atomic(target, bytes("new"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Failed to rename temp file: ")) << failed.error();
  // After a failed rename the temp file stays with the full new content, unlike with
  // write_file_atomic_unique, which removes its own.
  EXPECT_EQ(read(dir_ / "busy.tmp"), "new");
  EXPECT_TRUE(fs::is_directory(target / "inside"));

  fs::remove_all(target);
  // The busy.tmp left by the failure must not block this write, which uses the same temp name.
  ASSERT_TRUE(write_file_atomic(target, bytes("ok")));
  EXPECT_EQ(read(target), "ok");
  EXPECT_FALSE(fs::exists(dir_ / "busy.tmp"));
}

TEST_F(AtomicWrite, ALinkAtTheTempNameIsReplacedNotWrittenThrough) {
  const fs::path outside = dir_ / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "secret") << "keep me";
  // The three links occupy the temp names that a.json, b.json and c.json will use.
  fs::create_symlink(outside / "secret", dir_ / "a.tmp");
  // A hard link shares its data with outside/secret, so truncating b.tmp instead of replacing it
  // would empty that file, and a check for symlinks alone would not notice.
  fs::create_hard_link(outside / "secret", dir_ / "b.tmp");
  fs::create_symlink(outside / "missing", dir_ / "c.tmp");  // a dangling link would create its target
  for (const char* name : {"a.json", "b.json", "c.json"}) {
    ASSERT_TRUE(write_file_atomic(dir_ / name, bytes(name))) << name;
    EXPECT_EQ(read(dir_ / name), name);
    EXPECT_FALSE(fs::is_symlink(dir_ / name));
  }
  EXPECT_EQ(read(outside / "secret"), "keep me");
  EXPECT_FALSE(fs::exists(outside / "missing"));
  // The status is taken from the link itself, since a plain exists would follow it and answer for
  // its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "a.tmp")));
}

TEST_F(AtomicWrite, UniqueTempFilesGoAwayOnFailure) {
  std::ofstream(dir_ / "t.json") << "old";
  ASSERT_TRUE(write_file_atomic_unique(dir_ / "t.json", bytes("new")));
  EXPECT_EQ(read(dir_ / "t.json"), "new");
  fs::create_directories(dir_ / "busy.json" / "inside");
  const auto failed = write_file_atomic_unique(dir_ / "busy.json", bytes("x"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Failed to rename temp file: ")) << failed.error();
  std::vector<std::string> names;
  // The unique temp name is not known here, so the whole folder is listed to show that nothing was
  // left behind. The listing comes in no set order, hence the sort.
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"busy.json", "t.json"}));
}

TEST_F(AtomicWrite, MoveWithoutReplacingRefusesATakenName) {
  std::ofstream(dir_ / "new") << "new";
  std::ofstream(dir_ / "taken") << "mine";
  // A check that follows links would call this name free, as its target does not exist. The link
  // itself takes the name, so the move must fail with EEXIST.
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  for (const char* taken : {"taken", "dangling"}) {
    const auto refused = move_without_replacing(dir_ / "new", dir_ / taken);
    ASSERT_FALSE(refused) << taken;
    EXPECT_EQ(refused.error().code, EEXIST);
  }
  EXPECT_EQ(read(dir_ / "taken"), "mine");
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  // This also shows that the two refused moves left the source in place.
  ASSERT_TRUE(move_without_replacing(dir_ / "new", dir_ / "free"));
  EXPECT_EQ(read(dir_ / "free"), "new");
  EXPECT_FALSE(fs::exists(dir_ / "new"));
}

TEST_F(AtomicWrite, MissingFolderFailsAtCreate) {
  // Parent folders are not created by the write, so it fails at its first step with the system's
  // own error text.
  const auto failed = write_file_atomic(dir_ / "nowhere" / "a.json", bytes("x"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to create temp file: No such file or directory");
}

}  // namespace
}  // namespace palox::utils
