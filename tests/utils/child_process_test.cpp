#include "utils/child_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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

}  // namespace
}  // namespace palox::utils
