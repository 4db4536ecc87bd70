#pragma once
// Runs a console program with an argument list (never through a shell), captures both
// output streams, and checks the hosts that may appear on such a command line.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.h"

namespace palox::utils {

struct CommandOutput {
  std::string stdout_text;  // UTF-8, invalid sequences replaced by U+FFFD
  std::string stderr_text;
  std::optional<int> exit_code;  // absent only when a signal ended the program
  bool success = false;          // exit code 0
};

// A run that started yields its output (whatever the exit code); otherwise a failure text:
// "program not found" for a bare name the search path lacks, else "<os message> (os error N)".
using RunResult = Result<CommandOutput>;

class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  // `program` is a bare name (looked up on PATH) or a path; each arg is passed as one argument.
  // Blocks until the program has ended; safe to call from many threads at once.
  virtual RunResult run(const std::string& program, const std::vector<std::string>& args) = 0;
};

// The real runner (run_child: posix_spawn, pipes read together with poll).
ProgramRunner& system_program_runner();

// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Which console programs and output wordings to use: the command lines differ by platform.
enum class ToolPlatform { Windows, Linux };
#ifdef _WIN32
inline constexpr ToolPlatform kHostToolPlatform = ToolPlatform::Windows;
#else
inline constexpr ToolPlatform kHostToolPlatform = ToolPlatform::Linux;
#endif

// A program and its argument list.
struct CommandLine {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const CommandLine&) const = default;
};

// Strips surrounding white space and one pair of enclosing square brackets.
std::string_view normalize_host(std::string_view text);
// 1..253 bytes, not starting with '-', only letters, digits and - . : [ ] _.
bool is_valid_host(std::string_view text);

// Text with leading and trailing white space removed.
std::string_view trim_space(std::string_view text);

}  // namespace palox::utils
