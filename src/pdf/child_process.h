#pragma once
// Runs a program with piped standard streams: feeds it one input, collects both outputs.
#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace palox::pdf {

struct ChildOutput {
  int exit_code = -1;     // -1 when ended by a signal or still running at the deadline
  int signal = 0;
  bool timed_out = false;
  std::string out, err;
};

struct ChildRequest {
  std::vector<std::string> argv;               // argv[0] is looked up in PATH
  std::map<std::string, std::string> env_set;  // added to (or replacing in) the inherited environment
  std::string input;
  std::optional<std::chrono::milliseconds> deadline;  // the child is left running past it
};

// Fails only when the program cannot be started (the system's text).
std::expected<ChildOutput, std::string> run_child(const ChildRequest& request);

}  // namespace palox::pdf
