#include "reports/pdf/worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace palox::pdf {
namespace {

std::string system_text(int error) { return std::strerror(error); }

std::vector<std::string> merged_environment(const std::map<std::string, std::string>& set) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos && set.contains(entry.substr(0, eq))) continue;
    env.push_back(std::move(entry));
  }
  for (const auto& [k, v] : set) env.push_back(k + "=" + v);
  return env;
}

int millis_left(Deadline deadline) {
  // Rounded up, so a wait that times out has really reached the deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

// A write to a helper that closed its input must fail with EPIPE, not end the program.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeBlock() {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE)) {
      const timespec zero{0, 0};
      sigtimedwait(&pipe_, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_, old_;
};

struct ChildState {
  std::mutex mutex;
  pid_t pid = 0;
  bool ended = false;
};

class PipeWorker : public WorkerChannel {
 public:
  PipeWorker(int in, int out, std::shared_ptr<ChildState> state) : in_(in), out_(out), state_(std::move(state)) {}
  ~PipeWorker() override {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
  }
  PipeWorker(const PipeWorker&) = delete;
  PipeWorker& operator=(const PipeWorker&) = delete;

  utils::Status write_all(std::span<const std::uint8_t> bytes, Deadline deadline) override {
    const SigpipeBlock no_sigpipe;
    std::size_t written = 0;
    while (written < bytes.size()) {
      pollfd fd{in_, POLLOUT, 0};
      const int ready = ::poll(&fd, 1, millis_left(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return std::unexpected("cannot write to the worker: " + system_text(errno));
      if (ready == 0) return std::unexpected(std::string("the worker took no request in time"));
      const ssize_t n = ::write(in_, bytes.data() + written, bytes.size() - written);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        if (errno == EPIPE) return std::unexpected(std::string("the worker ended"));
        return std::unexpected("cannot write to the worker: " + system_text(errno));
      }
      written += static_cast<std::size_t>(n);
    }
    return {};
  }

  utils::Result<std::string> read_line(Deadline deadline) override {
    for (;;) {
      if (const auto eol = buffered_.find('\n'); eol != std::string::npos) {
        std::string line = buffered_.substr(0, eol);
        buffered_.erase(0, eol + 1);
        return line;
      }
      PALOX_TRY(fill(deadline));
    }
  }

  utils::Result<std::vector<std::uint8_t>> read_bytes(std::size_t count, Deadline deadline) override {
    while (buffered_.size() < count) PALOX_TRY(fill(deadline));
    std::vector<std::uint8_t> bytes(buffered_.begin(), buffered_.begin() + static_cast<std::ptrdiff_t>(count));
    buffered_.erase(0, count);
    return bytes;
  }

  bool running() override {
    const std::lock_guard lock(state_->mutex);
    return !state_->ended;
  }

  void kill() override {
    const std::lock_guard lock(state_->mutex);
    if (!state_->ended) ::kill(state_->pid, SIGKILL);
  }

 private:
  utils::Status fill(Deadline deadline) {
    char chunk[65536];
    for (;;) {
      pollfd fd{out_, POLLIN, 0};
      const int ready = ::poll(&fd, 1, millis_left(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return std::unexpected("cannot read from the worker: " + system_text(errno));
      if (ready == 0) return std::unexpected(std::string("the worker gave no answer in time"));
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n < 0) return std::unexpected("cannot read from the worker: " + system_text(errno));
      if (n == 0) return std::unexpected(std::string("the worker ended"));
      buffered_.append(chunk, static_cast<std::size_t>(n));
      return {};
    }
  }

  int in_;
  int out_;
  std::shared_ptr<ChildState> state_;
  std::string buffered_;
};

}  // namespace

utils::Result<std::unique_ptr<WorkerChannel>> launch_pipe_worker(const WorkerLaunch& launch) {
  if (launch.argv.empty()) return std::unexpected(std::string("no program to start"));
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return std::unexpected(system_text(errno));
  if (::pipe2(out, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(in[0]);
    ::close(in[1]);
    return std::unexpected(system_text(error));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> argv;
  for (const auto& a : launch.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto env_strings = merged_environment(launch.env_set);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  auto state = std::make_shared<ChildState>();
  const int rc = ::posix_spawnp(&state->pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    return std::unexpected("cannot start " + launch.argv[0] + ": " + system_text(rc));
  }
  std::thread([state] {
    int status = 0;
    while (::waitpid(state->pid, &status, 0) < 0 && errno == EINTR) {
    }
    const std::lock_guard lock(state->mutex);
    state->ended = true;
  }).detach();
  ::fcntl(in[1], F_SETFL, O_NONBLOCK);
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);
  return std::make_unique<PipeWorker>(in[1], out[0], std::move(state));
}

}  // namespace palox::pdf
