#pragma once
// A helper program kept running between requests: its input and output are pipes held by
// this side, its error output is the program's own. The one long-lived counterpart of
// utils::run_child, which runs a program once; both start it through utils::spawn_child.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "utils/result.h"

namespace palox::pdf {

using Deadline = std::chrono::steady_clock::time_point;

class WorkerChannel {
 public:
  virtual ~WorkerChannel() = default;  // closes the input; the helper is expected to end then
  virtual utils::Status write_all(std::span<const std::uint8_t> bytes, Deadline deadline) = 0;
  // One line without its "\n"; fails at end of output ("the worker ended") or at the deadline.
  virtual utils::Result<std::string> read_line(Deadline deadline) = 0;
  virtual utils::Result<std::vector<std::uint8_t>> read_bytes(std::size_t count, Deadline deadline) = 0;
  // False once the helper has ended (or was never started).
  virtual bool running() = 0;
  // Ends the helper at once (a hung one included).
  virtual void kill() = 0;
};

struct WorkerLaunch {
  std::vector<std::string> argv;               // argv[0] is looked up in PATH unless it holds a '/'
  std::map<std::string, std::string> env_set;  // added to the inherited environment
};

using WorkerLauncher = std::function<utils::Result<std::unique_ptr<WorkerChannel>>(const WorkerLaunch&)>;

// The Linux launcher: spawn_child with two pipes; the helper is reaped by a thread of its own
// as soon as it ends, so an ended helper never lingers as a zombie.
utils::Result<std::unique_ptr<WorkerChannel>> launch_pipe_worker(const WorkerLaunch& launch);

}  // namespace palox::pdf
