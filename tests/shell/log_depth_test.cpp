#include "shell/gtk/log_depth.h"

#include <glib.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace palox::shell {
namespace {

constexpr const char* kDomain = "palox-log-depth-test";
const GLogLevelFlags kErrors = static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);

struct Seen {
  std::optional<LogDepth> depth;
  int messages = 0;
  int recursions = 0;
};

// Inside the first message, logs a second one, after a reset of the depth.
void nesting(const gchar*, GLogLevelFlags level, const gchar*, gpointer data) {
  auto* seen = static_cast<Seen*>(data);
  ++seen->messages;
  if ((level & G_LOG_FLAG_RECURSION) != 0) ++seen->recursions;
  if (seen->messages > 1) return;
  seen->depth->reset();
  g_log(kDomain, G_LOG_LEVEL_MESSAGE, "%s", "inside the first");
}

TEST(LogDepth, AMessageLoggedInsideAHandlerAfterAResetReachesTheHandler) {
  const auto depth = LogDepth::find();
  ASSERT_TRUE(depth.has_value()) << depth.error();
  Seen seen{*depth};
  const guint handler = g_log_set_handler(kDomain, G_LOG_LEVEL_MESSAGE, &nesting, &seen);
  g_log(kDomain, G_LOG_LEVEL_MESSAGE, "%s", "first");
  EXPECT_EQ(seen.messages, 2);
  // The outer message's own count is taken back as it returns: the next one is an ordinary one.
  g_log(kDomain, G_LOG_LEVEL_MESSAGE, "%s", "after");
  EXPECT_EQ(seen.messages, 3);
  EXPECT_EQ(seen.recursions, 0);
  g_log_remove_handler(kDomain, handler);
  // Found again the same: the probe leaves the thread as it found it.
  EXPECT_TRUE(LogDepth::find().has_value());
}

// As the shell's handler of the web engine's errors: never returns, and each later error reaches it.
std::optional<LogDepth> g_depth;
int g_errors = 0;
void never_returning(const gchar*, GLogLevelFlags, const gchar*, gpointer) {
  if (++g_errors == 3) _exit(0);
  if (g_depth) g_depth->reset();
  g_error("error %d", g_errors + 1);
}

void three_errors(bool reset) {
  if (reset) g_depth = LogDepth::find().value();
  g_log_set_handler(nullptr, kErrors, &never_returning, nullptr);
  g_error("%s", "error 1");
}

TEST(LogDepthDeathTest, AHandlerThatNeverReturnsCatchesEveryLaterErrorAfterAReset) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(three_errors(true), testing::ExitedWithCode(0), "");
  // Without the reset GLib ends the program at the second error.
  EXPECT_DEATH(three_errors(false), "ERROR \\(recursed\\) \\*\\*: error 2");
}

}  // namespace
}  // namespace palox::shell
