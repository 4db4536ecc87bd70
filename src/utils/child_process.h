#pragma once
// Starting programs with an argument list (never through a shell): the one spawner of the
// program, and on top of it a run that feeds one input and collects both outputs, and a start
// that does not wait. Every child that is not detached ends with this process, however it ends
// (a parent-death signal), and the quit can end them all before that.
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "utils/unique_fd.h"

namespace palox::utils {

// What a child's standard stream is: this process's own, a pipe held by this side, or /dev/null.
enum class ChildStream { Inherit, Pipe, Null };

struct SpawnRequest {
  std::vector<std::string> argv;               // argv[0] is looked up in PATH unless it holds a '/'
  std::map<std::string, std::string> env_set;  // added to (or replacing in) the inherited environment
  std::filesystem::path working_dir;           // empty: this process's
  ChildStream in = ChildStream::Inherit;
  ChildStream out = ChildStream::Inherit;
  ChildStream err = ChildStream::Inherit;
  bool detached = false;  // in a session of its own, so that it outlives this one's terminal and this process
};

struct SpawnedChild {
  pid_t pid = 0;
  UniqueFd in, out, err;  // this side's ends of the streams that are pipes
};

// Starts the program and leaves the waiting to the caller (wait_child). Fails only when it
// cannot be started: the error is the system's error number.
std::expected<SpawnedChild, int> spawn_child(const SpawnRequest& request);

// Waits for the child to end; its wait status.
int wait_child(pid_t pid);

// Kills every child that is not detached and has not been reaped yet: at quit, so that nothing
// waits on a long run (an iPerf test may last ten minutes). Their waits return as usual.
void end_running_children();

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

// How a program started by spawn_detached_watched ended within its wait.
struct EarlyEnd {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string err;     // its error output until then
};

// As spawn_detached, but its error output is read and the caller waits up to `wait`: a program
// that ends within it comes back with how it ended; one still running counts as started
// (nullopt) and is left to run, its later end logged as spawn_detached does.
std::expected<std::optional<EarlyEnd>, int> spawn_detached_watched(const std::vector<std::string>& argv,
                                                                   std::chrono::milliseconds wait,
                                                                   std::string log_tag);

// Keeps a write to a child that closed its input from raising SIGPIPE in this thread: the write
// fails with EPIPE instead of ending the program.
class SigpipeBlock {
 public:
  SigpipeBlock();
  ~SigpipeBlock();
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_, old_;
};

}  // namespace palox::utils
