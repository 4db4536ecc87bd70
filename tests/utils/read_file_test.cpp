/*
 * Reads files from a folder made for each test and checks both sides of the result: the bytes
 * unchanged, or the system's reason as text, with or without the caller's words in front.
 */
#include "utils/read_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace palox::utils {
namespace {

namespace fs = std::filesystem;

class ReadFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid keeps test processes that run at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("palox-read-file-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ReadFile, GivesEveryBytePastTheBufferAndEmbeddedNuls) {
  std::string bytes(200000, 'x');
  // A zero byte would cut the text short if it passed through a C string, and 0xff held in a
  // signed char equals EOF.
  bytes[7] = '\0';
  bytes.back() = '\xff';
  std::ofstream(dir_ / "f", std::ios::binary) << bytes;
  EXPECT_EQ(read_file(dir_ / "f"), bytes);
  std::ofstream(dir_ / "empty", std::ios::binary).flush();
  EXPECT_EQ(read_file(dir_ / "empty"), "");
}

TEST_F(ReadFile, FailsWithTheSystemsReasonAlone) {
  EXPECT_EQ(read_file(dir_ / "missing").error(), std::strerror(ENOENT));
  EXPECT_EQ(read_file(dir_).error(), std::strerror(EISDIR));
}

// A folder opens but does not read, so it takes the reading words.
TEST_F(ReadFile, WordsAFailedOpenAndAFailedReadApart) {
  EXPECT_EQ(read_file(dir_ / "missing", "open: ", "read: ").error(), std::string("open: ") + std::strerror(ENOENT));
  EXPECT_EQ(read_file(dir_, "open: ", "read: ").error(), std::string("read: ") + std::strerror(EISDIR));
}

}  // namespace
}  // namespace palox::utils
