/*
 * Drives the minisign program as a child process and hands its files back as base64 text, the form
 * in which the updater takes keys and signatures. A test makes a folder with fresh_dir, builds a
 * KeyPair in it, and passes the results of public_key() and sign() to the code under test. The
 * encoder is written out here, so the tests don't rest on the updater's own base64 code.
 */
#pragma once
// Throwaway minisign keys and signatures made with the minisign program, for the tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "utils/child_process.h"

namespace palox::updater::testing {

// A file that cannot be opened gives an empty string, not an error.
inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string base64(const std::string& bytes) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts keep bytes from 0x80 up from being sign-extended into the neighbouring bits. "Man"
    // gives 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], a[v & 63]};
  }
  // One byte is left: "M" gives 0x4D0000, so 19 and 16, then padding: "TQ==". Two bytes left, as
  // in "Ma", give "TWE=".
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {a[v >> 18], a[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], '='};
  }
  return out;
}

// A key pair in its own folder; sign() answers the base64 of the signature file, as a feed carries it.
class KeyPair {
 public:
  explicit KeyPair(const std::filesystem::path& dir) : dir_(dir) {
    std::filesystem::create_directories(dir_);
    // -W makes a key without a password, so neither this call nor sign() stops at a prompt; -f
    // replaces an existing pair.
    auto ran = utils::run_child({{"minisign", "-G", "-W", "-f", "-p", (dir_ / "k.pub").string(), "-s", (dir_ / "k.key").string()}});
    // EXPECT, since the ASSERT macros return from a void function and cannot be used in a
    // constructor.
    EXPECT_TRUE(ran && ran->exit_code == 0) << "minisign -G failed";
  }
  // The base64 of the public-key file, as the build settings carry it.
  std::string public_key() const { return base64(read_text(dir_ / "k.pub")); }
  // Every call reuses data.bin and its signature file in the pair's folder, so calls on one pair
  // must not overlap.
  std::string sign(const std::string& data, bool legacy = false, const std::string& trusted = "palox test") const {
    const auto file = dir_ / "data.bin";
    // The temporary stream closes at the end of this statement, so the data is on disk before
    // minisign reads it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << data;
    std::vector<std::string> argv = {"minisign", "-S", "-s", (dir_ / "k.key").string(), "-m", file.string(), "-t", trusted};
    // Position 2 is right after -S.
    if (legacy) argv.insert(argv.begin() + 2, "-l");
    auto ran = utils::run_child({argv});
    EXPECT_TRUE(ran && ran->exit_code == 0) << "minisign -S failed";
    return base64(read_text(dir_ / "data.bin.minisig"));
  }

 private:
  std::filesystem::path dir_;
};

// The process id keeps test programs running side by side apart; rand() alone would not, as it
// gives the same sequence in every unseeded run. Anything left under the same name is removed
// first.
inline std::filesystem::path fresh_dir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() /
             ("palox-updater-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace palox::updater::testing
