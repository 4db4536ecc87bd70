#include "utils/child_process.h"

#include "test_paths.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace palox::utils {
namespace {

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

TEST(SpawnChild, RunsInTheGivenFolderWithTheAddedEnvironmentAndPipes) {
  const auto folder = std::filesystem::canonical(std::filesystem::temp_directory_path());
  auto child = spawn_child({.argv = {"sh", "-c", "pwd; printf '%s' \"$PALOX_SPAWN_TEST\"; cat >&2"},
                            .env_set = {{"PALOX_SPAWN_TEST", "set here"}},
                            .working_dir = folder,
                            .in = ChildStream::Pipe,
                            .out = ChildStream::Pipe,
                            .err = ChildStream::Pipe});
  ASSERT_TRUE(child) << child.error();
  ASSERT_EQ(::write(child->in.get(), "fed", 3), 3);
  child->in.reset();
  EXPECT_EQ(read_all(child->out.get()), folder.string() + "\nset here");
  EXPECT_EQ(read_all(child->err.get()), "fed");
  const int status = wait_child(child->pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SpawnChild, ADetachedChildLeadsASessionOfItsOwn) {
  for (bool detached : {false, true}) {
    SCOPED_TRACE(detached);
    // It waits on its input, so that it is still there to be asked.
    auto child = spawn_child({.argv = {"sh", "-c", "read line"}, .in = ChildStream::Pipe, .detached = detached});
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(::getsid(child->pid) == child->pid, detached);
    child->in.reset();
    wait_child(child->pid);
  }
}

TEST(SpawnChild, AProgramThatCannotStartIsTheSystemsErrorNumber) {
  auto missing = spawn_child({.argv = {"palox-no-such-program"}, .out = ChildStream::Pipe});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), ENOENT);
  EXPECT_EQ(spawn_child({}).error(), EINVAL);
}

// Orphaned children come to this process while it lives, so that a test can see how they end.
struct Subreaper {
  Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  Subreaper(const Subreaper&) = delete;
  Subreaper& operator=(const Subreaper&) = delete;
};

// The wait status of `pid` once it has ended (also while it is not yet this process's child),
// or nothing within the limit: then it is killed.
std::optional<int> ended_within(pid_t pid, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  return std::nullopt;
}

TEST(SpawnChild, AChildEndsWithItsParentHoweverTheParentEnds) {
  Subreaper reaper;
  // SIGKILL leaves the parent no step of its own: the child must end all the same.
  auto parent = spawn_child({.argv = {std::string(PALOX_BINARY_DIR) + "/tests/utils/child_parent_helper", "sleep", "600"}, .out = ChildStream::Pipe});
  ASSERT_TRUE(parent) << parent.error();
  std::string line;
  for (char c; line.find('\n') == std::string::npos && ::read(parent->out.get(), &c, 1) == 1;) line += c;
  ASSERT_FALSE(line.empty());
  const pid_t child = std::stoi(line);
  ::kill(parent->pid, SIGKILL);
  wait_child(parent->pid);
  const auto status = ended_within(child, std::chrono::seconds(60));
  ASSERT_TRUE(status) << "the child still ran a minute after its parent ended";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
}

TEST(SpawnChild, AChildOutlivesTheThreadThatStartedIt) {
  std::optional<SpawnedChild> child;
  pid_t starter = 0;
  std::thread([&] {
    starter = static_cast<pid_t>(::syscall(SYS_gettid));
    if (auto spawned = spawn_child({.argv = {"sh", "-c", "read line"}, .in = ChildStream::Pipe})) child = std::move(*spawned);
  }).join();
  ASSERT_TRUE(child);
  // Once the thread's entry is gone, whatever its end sends has been sent.
  const auto task = std::filesystem::path("/proc/self/task") / std::to_string(starter);
  for (int i = 0; i < 3000 && std::filesystem::exists(task); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(::write(child->in.get(), "line\n", 5), 5);
  child->in.reset();
  const int status = wait_child(child->pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(SpawnChild, AChildStartsWithNoSignalBlocked) {
  // This program blocks SIGTERM on its threads for its own loop; a tool it starts must not inherit that.
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, &old);
  auto ran = run_child({.argv = {"grep", "^SigBlk", "/proc/self/status"}});
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ran->out, "SigBlk:\t0000000000000000\n");
}

TEST(EndRunningChildren, EndsARunInProgressButNoDetachedChild) {
  const auto marker = std::filesystem::temp_directory_path() / ("palox-child-started-" + std::to_string(::getpid()));
  std::filesystem::remove(marker);
  auto detached = spawn_child({.argv = {"sh", "-c", "read line"}, .in = ChildStream::Pipe, .detached = true});
  ASSERT_TRUE(detached) << detached.error();
  std::optional<std::expected<ChildOutput, int>> ran;
  std::thread run([&] { ran = run_child({.argv = {"sh", "-c", "touch \"$0\"; exec sleep 600", marker.string()}}); });
  for (int i = 0; i < 6000 && !std::filesystem::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(marker));
  end_running_children();
  run.join();
  std::filesystem::remove(marker);
  ASSERT_TRUE(ran && *ran);
  EXPECT_EQ((*ran)->signal, SIGKILL);
  // The detached one is still there to read its line.
  ASSERT_EQ(::write(detached->in.get(), "line\n", 5), 5);
  detached->in.reset();
  const int status = wait_child(detached->pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
}  // namespace palox::utils
