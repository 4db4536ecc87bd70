#include "utils/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "utils/log.h"
#include "utils/result.h"

extern char** environ;

namespace palox::utils {
namespace {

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

// Frees the spawn's file actions and attributes on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Reaps a child that outlived its deadline, so it leaves no zombie.
void reap_later(pid_t pid) {
  std::thread([pid] { wait_child(pid); }).detach();
}

}  // namespace

std::expected<SpawnedChild, int> spawn_child(const SpawnRequest& request) {
  if (request.argv.empty()) return std::unexpected(EINVAL);
  const ChildStream modes[3] = {request.in, request.out, request.err};
  // Per stream: the end kept here and the end the child gets as its fd 0, 1 or 2.
  UniqueFd kept[3], given[3];
  SpawnSetup setup;
  for (int fd = 0; fd < 3; ++fd) {
    if (modes[fd] == ChildStream::Pipe) {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(errno);
      kept[fd].reset(fd == 0 ? ends[1] : ends[0]);
      given[fd].reset(fd == 0 ? ends[0] : ends[1]);
      posix_spawn_file_actions_adddup2(&setup.actions, given[fd].get(), fd);
    } else if (modes[fd] == ChildStream::Null) {
      posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  if (!request.working_dir.empty())
    posix_spawn_file_actions_addchdir_np(&setup.actions, request.working_dir.c_str());
  if (request.detached) posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID);

  std::vector<char*> argv;
  for (const auto& a : request.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto env_strings = merged_environment(request.env_set);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  SpawnedChild child;
  const int rc = ::posix_spawnp(&child.pid, argv[0], &setup.actions, &setup.attributes, argv.data(), envp.data());
  if (rc != 0) return std::unexpected(rc);
  child.in = std::move(kept[0]);
  child.out = std::move(kept[1]);
  child.err = std::move(kept[2]);
  return child;
}

int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

SigpipeBlock::SigpipeBlock() {
  sigemptyset(&pipe_);
  sigaddset(&pipe_, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
}

SigpipeBlock::~SigpipeBlock() {
  sigset_t pending;
  sigpending(&pending);
  if (sigismember(&pending, SIGPIPE)) {
    const timespec zero{0, 0};
    sigtimedwait(&pipe_, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

std::expected<ChildOutput, int> run_child(const ChildRequest& request) {
  SigpipeBlock no_sigpipe;
  PALOX_TRY_ASSIGN(SpawnedChild child, spawn_child({.argv = request.argv,
                                                    .env_set = request.env_set,
                                                    .in = ChildStream::Pipe,
                                                    .out = ChildStream::Pipe,
                                                    .err = ChildStream::Pipe}));

  ChildOutput result;
  std::size_t written = 0;
  if (request.input.empty()) child.in.reset();
  else ::fcntl(child.in.get(), F_SETFL, O_NONBLOCK);
  const auto start = std::chrono::steady_clock::now();
  char buffer[65536];
  while (child.out.get() >= 0 || child.err.get() >= 0) {
    pollfd fds[3];
    int count = 0;
    auto add = [&](int fd, short events) {
      if (fd >= 0) fds[count++] = {fd, events, 0};
    };
    add(child.out.get(), POLLIN);
    add(child.err.get(), POLLIN);
    add(child.in.get(), POLLOUT);
    int timeout = -1;
    if (request.deadline) {
      const auto left = *request.deadline - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - start);
      if (left.count() <= 0) {
        result.timed_out = true;
        break;
      }
      timeout = static_cast<int>(left.count());
    }
    const int ready = ::poll(fds, count, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == child.in.get()) {
        const ssize_t n = ::write(child.in.get(), request.input.data() + written, request.input.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == request.input.size()) child.in.reset();
        continue;
      }
      const bool is_out = fds[i].fd == child.out.get();
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (is_out ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        (is_out ? child.out : child.err).reset();
      }
    }
  }
  if (result.timed_out) {
    reap_later(child.pid);
    return result;
  }
  child.in.reset();
  const int status = wait_child(child.pid);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

namespace {

std::string end_text(int status) {
  return WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                             : "exit status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

std::expected<void, int> spawn_detached(const std::vector<std::string>& argv, std::string log_tag) {
  PALOX_TRY_ASSIGN(const SpawnedChild spawned, spawn_child({.argv = argv,
                                                            .in = ChildStream::Null,
                                                            .out = ChildStream::Null,
                                                            .err = ChildStream::Null,
                                                            .detached = true}));
  std::thread([pid = spawned.pid, tag = std::move(log_tag), program = argv[0]] {
    const int status = wait_child(pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    log_line(tag + " " + program + " ended with " + end_text(status));
  }).detach();
  return {};
}

std::expected<std::optional<EarlyEnd>, int> spawn_detached_watched(const std::vector<std::string>& argv,
                                                                   std::chrono::milliseconds wait,
                                                                   std::string log_tag) {
  PALOX_TRY_ASSIGN(SpawnedChild spawned, spawn_child({.argv = argv,
                                                      .in = ChildStream::Null,
                                                      .out = ChildStream::Null,
                                                      .err = ChildStream::Pipe,
                                                      .detached = true}));
  struct Watch {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false, err_closed = false, abandoned = false;
    int status = 0;
    std::string err;
  };
  auto watch = std::make_shared<Watch>();
  // The error output is read to its end, also after the caller has stopped waiting: whatever
  // the program starts may inherit it and must never write into a closed pipe.
  std::thread([watch, fd = std::make_shared<UniqueFd>(std::move(spawned.err))] {
    constexpr std::size_t kKept = 64 * 1024;
    char buffer[4096];
    try {
      for (;;) {
        const ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard lock(watch->mutex);
        const std::size_t room = kKept - std::min(kKept, watch->err.size());
        watch->err.append(buffer, std::min(static_cast<std::size_t>(n), room));
      }
    } catch (...) {
      log_line("[Child] Reading a launcher's error output failed");
    }
    std::lock_guard lock(watch->mutex);
    watch->err_closed = true;
    watch->changed.notify_all();
  }).detach();
  std::thread([watch, pid = spawned.pid, tag = std::move(log_tag), program = argv[0]] {
    const int status = wait_child(pid);
    bool log = false;
    {
      std::lock_guard lock(watch->mutex);
      watch->ended = true;
      watch->status = status;
      log = watch->abandoned && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      watch->changed.notify_all();
    }
    try {
      if (log) log_line(tag + " " + program + " ended with " + end_text(status));
    } catch (...) {
      // nothing left to tell it with
    }
  }).detach();

  std::unique_lock lock(watch->mutex);
  if (!watch->changed.wait_for(lock, wait, [&] { return watch->ended; })) {
    watch->abandoned = true;
    return std::nullopt;
  }
  // What it wrote before it ended; a program it started may hold the output open, so not long.
  watch->changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return watch->err_closed; });
  EarlyEnd end;
  if (WIFEXITED(watch->status)) end.exit_code = WEXITSTATUS(watch->status);
  if (WIFSIGNALED(watch->status)) end.signal = WTERMSIG(watch->status);
  end.err = watch->err;
  return end;
}

}  // namespace palox::utils
