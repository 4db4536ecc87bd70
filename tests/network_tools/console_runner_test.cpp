/*
 * Pins down how host text is cleaned and judged, how program output is decoded, and how external
 * programs are run. The host and decoding tests are plain tables of input and expected result. The
 * runner tests start real programs and separate two outcomes: a program that can't be started
 * gives an error string, while one that ran gives its output, exit code and success flag.
 */
#include "utils/console_runner.h"

#include <gtest/gtest.h>

#include <string>

namespace palox::utils {
namespace {

TEST(HostChecks, NormalizeStripsSpaceAndOnePairOfBrackets) {
  struct Case {
    std::string in, out;
  };
  // Brackets go only as a matching pair, so "[::1" and "::1]" stay whole. Space includes Unicode
  // space, not just ASCII.
  for (const Case& c : std::vector<Case>{{"  192.0.2.10  ", "192.0.2.10"},
                                         {"[::1]", "::1"},
                                         {"[::1", "[::1"},
                                         {"::1]", "::1]"},
                                         {"\xE2\x80\x83host\t\n", "host"},  // em space
                                         {"", ""}}) {
    EXPECT_EQ(normalize_host(c.in), c.out) << c.in;
  }
}

TEST(HostChecks, ValidHostRule) {
  struct Case {
    std::string host;
    bool valid;
  };
  // The length limit is 253 bytes, not characters: 252 letters plus a two-byte letter make 253
  // characters but 254 bytes, and fail. Some literals are split because a hex escape would
  // otherwise swallow a following letter such as "b" or "c".
  const std::vector<Case> cases = {
      {"", false},
      {std::string(254, 'a'), false},
      {std::string(253, 'a'), true},
      {"fe80::1%12", false},
      {"host name", false},
      {"a/b", false},
      {"-t", false},
      {"-f", false},
      {"127.0.0.1; rm -rf /", false},
      {"$(reboot)", false},
      {"a`b`", false},
      {"x\ny", false},
      {"router.local", true},
      {"my_host", true},
      {"2001:db8::1", true},
      {"[::1", true},
      {"b\xC3\xBC" "cher.example", true},                 // non-ASCII letter
      {std::string(126, 'a') + "\xC3\xA9", true},         // 128 bytes
      {std::string(252, 'a') + "\xC3\xA9", false},        // 254 bytes
      {"\xFF\xFEhost", false},                            // not UTF-8
      {"a\xE2\x80\x94" "b", false},                       // em dash is punctuation
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_host(c.host), c.valid) << c.host;
}

TEST(Utf8Lossy, ReplacesInvalidSequences) {
  EXPECT_EQ(utf8_lossy("ok \xC3\xA9"), "ok \xC3\xA9");
  EXPECT_EQ(utf8_lossy("a\x81" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");  // truncated sequence: one replacement
  // ED can't be followed by A0 in valid UTF-8, so no sequence gets started and each of the three
  // bytes is replaced alone.
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

TEST(SystemRunner, BareNameNotOnPathIsProgramNotFound) {
  auto run = system_program_runner().run("palox-no-such-program-xyz", {});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "program not found");
}

TEST(SystemRunner, MissingFullPathGivesOsError) {
  // A path with a slash isn't searched for on PATH, and the system's own error text and number are
  // expected instead.
  auto run = system_program_runner().run("/nonexistent/palox/prog", {});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "No such file or directory (os error 2)");
}

TEST(SystemRunner, ArgumentsAreNeverInterpretedByAShell) {
  // printf reuses its format for each remaining argument, so every bar marks the end of one.
  // Splitting "a b" or expanding "*" would change the output.
  auto run = system_program_runner().run("printf", {"%s|", "a b", "$(echo x); rm -rf /", "*"});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->stdout_text, "a b|$(echo x); rm -rf /|*|");
}

TEST(SystemRunner, LargeStderrBeforeStdoutCompletes) {
  // 400 kB on stderr first would block a runner that reads the streams one after the other.
  auto run = system_program_runner().run("sh", {"-c", "head -c 400000 /dev/zero | tr '\\0' e >&2; echo done"});
  ASSERT_TRUE(run) << run.error();
  // tr turns the zero bytes into the letter e, so decoding leaves the size at 400000.
  EXPECT_EQ(run->stderr_text.size(), 400000u);
  EXPECT_EQ(run->stdout_text, "done\n");
  EXPECT_TRUE(run->success);
}

TEST(SystemRunner, NonZeroExitIsOutputNotFailure) {
  auto run = system_program_runner().run("sh", {"-c", "echo printed; exit 1"});
  // The run must hold a value even though the program exits with 1; the failure shows only in
  // success and exit_code.
  ASSERT_TRUE(run) << run.error();
  EXPECT_FALSE(run->success);
  EXPECT_EQ(run->exit_code, 1);
  EXPECT_EQ(run->stdout_text, "printed\n");
}

TEST(SystemRunner, InvalidUtf8OutputIsReplaced) {
  // printf itself turns the octal escape 377 into the single byte FF, which is never valid in
  // UTF-8.
  auto run = system_program_runner().run("printf", {"a\\377b"});
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->stdout_text, "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace palox::utils
