// Round trip through the real dispatcher: the palox-cmd tool with its data folder in a temp dir.
#include "test_paths.h"
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database_test_support.h"

namespace palox::database {
namespace {

struct ToolRun {
  // -1 remains when no pipe could be made or a signal ended the tool.
  int exit_code = -1;
  std::string out;
};

ToolRun run_palox_cmd(const testing::TempDir& home, const std::vector<std::string>& args) {
  const std::string tool = std::string(PALOX_BINARY_DIR) + "/palox-cmd";
  // execve hands over just these variables, so HOME and the XDG folders lie below the temp folder
  // and not in the caller's account.
  std::vector<std::string> env_text = {"HOME=" + home.path().string(),
                                       "XDG_DATA_HOME=" + (home.path() / "data").string(),
                                       "XDG_CACHE_HOME=" + (home.path() / "cache").string(),
                                       "XDG_CONFIG_HOME=" + (home.path() / "config").string(), "PALOX_TEST=1"};
  // The pointers borrow from tool, args and env_text, which must stay unchanged until execve. The
  // casts are needed for its char* const[] parameter; the strings are not written to.
  std::vector<char*> argv{const_cast<char*>(tool.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  // The arrays are built before the fork, leaving the child only system calls to make. It exits
  // with 127 if execve fails. The parent closes its write end, since otherwise read would not see
  // the end of the output.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::execve(tool.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  ToolRun run;
  std::array<char, 4096> buf{};
  ssize_t n = 0;
  while ((n = ::read(pipe_fds[0], buf.data(), buf.size())) > 0) run.out.append(buf.data(), static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  // The wait comes after the output has been read to its end; the other way round, a tool with
  // more output than the pipe holds would block and not exit.
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(PaloxCmdTest, BatchOfSamplesComesBackByRange) {
  testing::TempDir home;
  // Arguments come in pairs of command name and JSON, and samplesJson is itself JSON inside a
  // string, hence the escaped quotes.
  const ToolRun run = run_palox_cmd(
      home, {"insert_vozedudoz_batch_cmd",
             R"({"deviceId":"dish-1","samplesJson":"[{\"timestamp\":1000,\"download\":120.5,\"satellites\":9},)"
             R"({\"timestamp\":2000,\"sessionId\":\"sess_a\"},{\"timestamp\":3000,\"latency\":33.0}]"})",
             "query_vozedudoz_cmd", R"({"deviceId":"dish-1","fromTs":1000,"toTs":2000})",
             "query_chart_backfill_bucketed_cmd", R"({"deviceId":"dish-1","fromTs":0,"toTs":5000,"bucketMs":10000})",
             "query_vozedudoz_bounds_cmd", R"({"deviceId":"dish-1"})",
             "insert_ping_batch_cmd",
             R"({"deviceId":"dish-1","samplesJson":"[{\"timestamp\":5,\"address\":\"1.1.1.1\",\"targetKey\":\"cf\",)"
             R"(\"success\":true,\"latencyMs\":12.5}]"})",
             "query_ping_samples_cmd", R"({"deviceId":"dish-1","fromTs":5,"toTs":5})"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  // One line is printed per command, in order. The range includes 2000 and leaves out 3000. A
  // width of 10000 puts the three samples into bucket 0, where nulls are skipped: one download
  // gives 120.5, one latency 33.0, and the whole number of satellites, 9, comes back as the mean
  // 9.0.
  EXPECT_EQ(run.out,
            "3\n"
            R"([{"id":1,"timestamp":1000,"deviceId":"dish-1","sessionId":null,"download":120.5,"upload":null,)"
            R"("latency":null,"dropRate":null,"power":null,"satellites":9,"obstruction":null,"gpsLat":null,)"
            R"("gpsLon":null,"gpsAlt":null},{"id":2,"timestamp":2000,"deviceId":"dish-1","sessionId":"sess_a",)"
            R"("download":null,"upload":null,"latency":null,"dropRate":null,"power":null,"satellites":null,)"
            R"("obstruction":null,"gpsLat":null,"gpsLon":null,"gpsAlt":null}])"
            "\n"
            R"([{"timestamp":0,"download":120.5,"upload":null,"latency":33.0,"dropRate":null,"power":null,)"
            R"("satellites":9.0,"latencyMin":33.0,"latencyMax":33.0}])"
            "\n[1000,3000]\n1\n"
            R"([{"id":1,"timestamp":5,"deviceId":"dish-1","sessionId":null,"address":"1.1.1.1","targetKey":"cf",)"
            R"("service":null,"location":null,"latencyMs":12.5,"success":true}])"
            "\n");
}

TEST(PaloxCmdTest, RefusedInputStoresNothing) {
  testing::TempDir home;
  const ToolRun run = run_palox_cmd(
      home, {"insert_vozedudoz_batch_cmd",
             R"({"deviceId":"d","samplesJson":"[{\"timestamp\":1},{\"timestamp\":2},{\"download\":1}]"})",
             "query_chart_backfill_bucketed_cmd", R"({"deviceId":"d","fromTs":0,"toTs":5,"bucketMs":0})",
             "query_ping_samples_bucketed_cmd", R"({"deviceId":"d","fromTs":0,"toTs":5,"bucketMs":-1})",
             "query_vozedudoz_bounds_cmd", R"({"deviceId":"d"})"});
  // The third sample has no timestamp, which is noticed at its closing brace, column 47. The two
  // valid samples before it are not kept either, as the bounds [0,0] show. A failed command does
  // not stop the later ones, and the exit code is still 1 although the last command succeeds.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out,
            "error: Invalid samples JSON: missing field `timestamp` at line 1 column 47\n"
            "error: invalid args `bucketMs` for command `query_chart_backfill_bucketed_cmd`: bucket width must be a "
            "positive number of milliseconds, got 0\n"
            "error: invalid args `bucketMs` for command `query_ping_samples_bucketed_cmd`: bucket width must be a "
            "positive number of milliseconds, got -1\n"
            "[0,0]\n");
}

}  // namespace
}  // namespace palox::database
