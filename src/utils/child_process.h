#pragma once
// Runs a program with an argument list (never through a shell) and piped standard streams:
// feeds it one input, collects both outputs. The one process runner of the program.
#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace palox::utils {

struct ChildOutput {
  int exit_code = -1;     // -1 when ended by a signal or still running at the deadline
  int signal = 0;
  bool timed_out = false;
  std::string out, err;
};

struct ChildRequest {
  std::vector<std::string> argv;               // argv[0] is looked up in PATH unless it holds a '/'
  std::map<std::string, std::string> env_set;  // added to (or replacing in) the inherited environment
  std::string input;
  std::optional<std::chrono::milliseconds> deadline;  // the child is left running past it
};

// Fails only when the program cannot be started: the error is the system's error number.
std::expected<ChildOutput, int> run_child(const ChildRequest& request);

// Starts a program in a session of its own with its standard streams on /dev/null and does not
// wait for it (a viewer's launcher may live as long as the viewer). Fails only when it cannot
// be started; an exit with a status other than 0 is logged with `log_tag` when it comes.
std::expected<void, int> spawn_detached(const std::vector<std::string>& argv, std::string log_tag);

}  // namespace palox::utils
