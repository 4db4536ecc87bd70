/*
 * Starts a helper program and exchanges bytes with it over two non-blocking pipes, with each wait
 * bounded by an absolute deadline. launch_pipe_worker spawns the child, leaves a detached thread
 * waiting for its exit and returns the PipeWorker that owns this side of the pipes. Writing polls
 * before each transfer; both read methods take from one buffer that fill() tops up. The channel
 * and the waiting thread share a ChildState, from which running() and kill() learn whether the
 * child has ended.
 */
#include "reports/pdf/worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "utils/child_process.h"

namespace palox::pdf {
namespace {

std::string system_text(int error) { return std::strerror(error); }

int millis_left(Deadline deadline) {
  // Rounded up, so a wait that times out has really reached the deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // A time in the past gives 0, which makes poll check without waiting; a negative value would
  // make it wait for ever. The upper bound, about 12 days, keeps the count within an int. With 0.2
  // ms left the result is 1.
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

// Held through a shared_ptr because the waiting thread can outlive the channel. The pid is set
// before that thread starts and does not change afterwards, so the thread reads it without the
// lock; ended is guarded by the mutex.
struct ChildState {
  std::mutex mutex;
  pid_t pid = 0;
  bool ended = false;
};

class PipeWorker : public WorkerChannel {
 public:
  PipeWorker(utils::UniqueFd in, utils::UniqueFd out, std::shared_ptr<ChildState> state)
      : in_(std::move(in)), out_(std::move(out)), state_(std::move(state)) {}
  // Members are destroyed in reverse order, so without this reset out_ would be closed before in_.
  ~PipeWorker() override { in_.reset(); }  // the input first: the helper reads its end and stops
  PipeWorker(const PipeWorker&) = delete;
  PipeWorker& operator=(const PipeWorker&) = delete;

  utils::Status write_all(std::span<const std::uint8_t> bytes, Deadline deadline) override {
    // A write to a helper that closed its input must fail with EPIPE, not end the program.
    const utils::SigpipeBlock no_sigpipe;
    // A pipe may take only part of the data, so the loop moves on by what was accepted. The
    // deadline covers the whole call, not each piece. After an error some bytes may already have
    // been sent, which leaves the helper in the middle of a message.
    std::size_t written = 0;
    while (written < bytes.size()) {
      pollfd fd{in_.get(), POLLOUT, 0};
      const int ready = ::poll(&fd, 1, millis_left(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return std::unexpected("cannot write to the worker: " + system_text(errno));
      if (ready == 0) return std::unexpected(std::string("the worker took no request in time"));
      const ssize_t n = ::write(in_.get(), bytes.data() + written, bytes.size() - written);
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
      // The buffer is searched before anything is read, since one chunk can hold the line and what
      // follows it. With "ok\nPDF" buffered this returns "ok" and leaves "PDF" for read_bytes.
      if (const auto eol = buffered_.find('\n'); eol != std::string::npos) {
        std::string line = buffered_.substr(0, eol);
        buffered_.erase(0, eol + 1);
        return line;
      }
      PALOX_TRY(fill(deadline));
    }
  }

  // Bytes beyond count stay buffered for the next call, and a count of 0 returns at once without
  // touching the pipe. If fill fails, what has arrived so far is kept in the buffer.
  utils::Result<std::vector<std::uint8_t>> read_bytes(std::size_t count, Deadline deadline) override {
    while (buffered_.size() < count) PALOX_TRY(fill(deadline));
    std::vector<std::uint8_t> bytes(buffered_.begin(), buffered_.begin() + static_cast<std::ptrdiff_t>(count));
    buffered_.erase(0, count);
    return bytes;
  }

  // Turns false only when the waiting thread has recorded the exit, so it can lag slightly behind
  // the real end.
  bool running() override {
    const std::lock_guard lock(state_->mutex);
    return !state_->ended;
  }

  void kill() override {
    const std::lock_guard lock(state_->mutex);
    if (!state_->ended) ::kill(state_->pid, SIGKILL);
  }

 private:
  // Appends the result of one successful read, at most 65536 bytes, so callers loop until they
  // have enough. A read of 0 bytes means the write end is closed and the pipe is drained; output
  // written before the helper ended is therefore still delivered first.
  utils::Status fill(Deadline deadline) {
    char chunk[65536];
    for (;;) {
      pollfd fd{out_.get(), POLLIN, 0};
      const int ready = ::poll(&fd, 1, millis_left(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return std::unexpected("cannot read from the worker: " + system_text(errno));
      if (ready == 0) return std::unexpected(std::string("the worker gave no answer in time"));
      const ssize_t n = ::read(out_.get(), chunk, sizeof chunk);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n < 0) return std::unexpected("cannot read from the worker: " + system_text(errno));
      if (n == 0) return std::unexpected(std::string("the worker ended"));
      buffered_.append(chunk, static_cast<std::size_t>(n));
      return {};
    }
  }

  utils::UniqueFd in_;
  utils::UniqueFd out_;
  std::shared_ptr<ChildState> state_;
  std::string buffered_;
};

}  // namespace

utils::Result<std::unique_ptr<WorkerChannel>> launch_pipe_worker(const WorkerLaunch& launch) {
  if (launch.argv.empty()) return std::unexpected(std::string("no program to start"));
  auto spawned = utils::spawn_child({.argv = launch.argv,
                                     .env_set = launch.env_set,
                                     .in = utils::ChildStream::Pipe,
                                     .out = utils::ChildStream::Pipe});
  if (!spawned) return std::unexpected("cannot start " + launch.argv[0] + ": " + system_text(spawned.error()));
  auto state = std::make_shared<ChildState>();
  state->pid = spawned->pid;
  // The thread blocks in wait_child without holding the mutex and takes it only to set the flag,
  // so running() is not held up while the helper lives.
  std::thread([state] {
    utils::wait_child(state->pid);
    const std::lock_guard lock(state->mutex);
    state->ended = true;
  }).detach();
  ::fcntl(spawned->in.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(spawned->out.get(), F_SETFL, O_NONBLOCK);
  return std::make_unique<PipeWorker>(std::move(spawned->in), std::move(spawned->out), std::move(state));
}

}  // namespace palox::pdf
