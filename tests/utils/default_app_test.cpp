/*
 * Starts small programs with a time limit and checks which of three outcomes comes back: ended
 * within the wait, still running after it, or never started. The first tests look at the raw
 * result, where an outer value stands for the start and an inner one for the end. The last test
 * looks at the verdict and error text made from the same outcomes.
 */
#include "utils/default_app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "utils/child_process.h"

namespace palox::utils {
namespace {

using std::chrono::milliseconds;

TEST(SpawnDetachedWatched, AnEndWithinTheWaitComesBackWithItsErrorOutput) {
  auto ended = spawn_detached_watched({"sh", "-c", "echo 'no viewer' >&2; exit 4"}, milliseconds(10'000), "[Test]");
  ASSERT_TRUE(ended);
  ASSERT_TRUE(ended->has_value());
  EXPECT_EQ((*ended)->exit_code, 4);
  EXPECT_EQ((*ended)->err, "no viewer\n");

  // $$ is the shell's own pid, so it kills itself and ends by a signal, with no exit code of its
  // own.
  auto killed = spawn_detached_watched({"sh", "-c", "kill -9 $$"}, milliseconds(10'000), "[Test]");
  ASSERT_TRUE(killed && killed->has_value());
  EXPECT_EQ((*killed)->signal, 9);
}

TEST(SpawnDetachedWatched, AProgramStillRunningAfterTheWaitCountsAsStarted) {
  // A sleep of 5 seconds outlasts the wait of 100 ms: the outer value is there and the inner one
  // is empty.
  auto running = spawn_detached_watched({"sleep", "5"}, milliseconds(100), "[Test]");
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->has_value());
  EXPECT_FALSE(spawn_detached_watched({"palox-no-such-launcher"}, milliseconds(100), "[Test]"));
}

// The launcher's verdict, in the texts the report shows after "Failed to open PDF: ".
TEST(LaunchChecked, FailureTextsOfALauncher) {
  // The third case prints two leading spaces and two line ends, and the expected text has neither:
  // the error output is trimmed before it is appended.
  const struct {
    std::vector<std::string> argv;
    std::string error;  // empty: opened
  } cases[] = {
      {{"sh", "-c", "exit 0", "/tmp/a b.pdf"}, ""},
      {{"sh", "-c", "exit 3", "/tmp/a.pdf"}, "command 'sh \"-c\" \"exit 3\" \"/tmp/a.pdf\"' did not execute successfully; exit status: 3"},
      {{"sh", "-c", "printf '  xdg-mime: no method\\n\\n' >&2; exit 4"},
       "command 'sh \"-c\" \"printf '  xdg-mime: no method\\n\\n' >&2; exit 4\"' did not execute successfully; exit "
       "status: 4\ncommand stderr:\nxdg-mime: no method"},
      {{"sleep", "5"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    // Only the sleep must outlast its wait. The others get 10 seconds, since a failing command
    // that is still running at the limit would count as opened.
    const auto opened = launch_checked(c.argv, milliseconds(c.argv.front() == "sleep" ? 200 : 10'000), "[Test]");
    if (c.error.empty()) {
      EXPECT_TRUE(opened) << opened.error();
    } else {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), c.error);
    }
  }
  const auto missing = launch_checked({"palox-no-such-launcher", "/tmp/a.pdf"}, milliseconds(100), "[Test]");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("error spawning command(s) 'palox-no-such-launcher \"/tmp/a.pdf\"': "))
      << missing.error();
}

}  // namespace
}  // namespace palox::utils
