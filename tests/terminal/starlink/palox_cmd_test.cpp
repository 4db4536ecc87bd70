// The terminal-access commands through the real dispatcher in one palox-cmd process.
#include "test_paths.h"
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "fake_terminal.h"

namespace {

// Returns what the command wrote to stdout. A pipe that cannot be opened gives an empty string,
// which the callers' comparisons then report as a mismatch.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buf{};
  while (std::size_t n = fread(buf.data(), 1, buf.size(), pipe)) out.append(buf.data(), n);
  // The exit status is dropped, so the tests judge a run by its output alone.
  pclose(pipe);
  return out;
}

// Strips the newlines at the end, so the expected output below adds its own line ends.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(PaloxCmd, DishRequestAnswersTheFixtureAsJsonText) {
  const std::string fixtures = std::string(PALOX_SOURCE_DIR) + "/tools/fake-terminal/fixtures/";
  // The fake has to stay alive until run returns, because the child process connects to its
  // address.
  auto dish = palox::fake_terminal::FakeTerminal::start({fixtures + "dish.json"});
  ASSERT_TRUE(dish) << dish.error();
  const std::string home = ::testing::TempDir() + "palox_cmd_home";
  // The variables before the program name apply to the child alone. Its arguments are pairs of a
  // command name and a JSON payload, quoted for the shell, and they share one process, so the
  // address set first holds for both requests.
  const std::string command = "HOME=" + home + " XDG_DATA_HOME=" + home + "/data XDG_CACHE_HOME=" + home +
                              "/cache " + PALOX_BINARY_DIR + "/palox-cmd set_device_addresses " +
                              "'{\"dishAddress\":\"" + (*dish)->address() + "\"}' dish_request " +
                              "'{\"command\":\"get_status\"}' dish_request '{\"command\":\"nope\"}' 2>/dev/null";
  const std::string golden = read_text(std::string(PALOX_SOURCE_DIR) + "/tests/terminal/starlink/golden/dish_status.json");
  // One line per command, in order. The error line is expected here although stderr goes to
  // /dev/null, so it must be written to stdout.
  EXPECT_EQ(run(command), "null\n" + golden + "\n" +
                              "error: Descriptor not found: Command field 'nope' not found in Request\n");
}

TEST(PaloxCmd, AnAddressTheClientCannotUseIsRefusedAndChangesNothing) {
  const std::string fixtures = std::string(PALOX_SOURCE_DIR) + "/tools/fake-terminal/fixtures/";
  auto dish = palox::fake_terminal::FakeTerminal::start({fixtures + "dish.json"});
  ASSERT_TRUE(dish) << dish.error();
  // A directory of its own, so nothing stored by the test above is picked up here.
  const std::string home = ::testing::TempDir() + "palox_cmd_home_bad_port";
  // After the refusal the dish is still asked at the fake terminal, not at the default address.
  const std::string command = "HOME=" + home + " XDG_DATA_HOME=" + home + "/data XDG_CACHE_HOME=" + home +
                              "/cache " + PALOX_BINARY_DIR + "/palox-cmd set_device_addresses " +
                              "'{\"dishAddress\":\"" + (*dish)->address() + "\"}' set_device_addresses " +
                              "'{\"dishAddress\":\"127.0.0.1:99999\"}' dish_request " +
                              "'{\"command\":\"get_status\"}' 2>/dev/null";
  const std::string golden = read_text(std::string(PALOX_SOURCE_DIR) + "/tests/terminal/starlink/golden/dish_status.json");
  // The refused second command does not end the run: the third still gets the fixture's status,
  // which shows that the address from the first command is in force.
  EXPECT_EQ(run(command), "null\n"
                          "error: invalid args `dishAddress` for command `set_device_addresses`: port 99999 is out of "
                          "range (1-65535)\n" +
                              golden + "\n");
}

}  // namespace
