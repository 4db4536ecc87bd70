#include "utils/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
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

// The program to execute: argv[0] itself when it holds a '/', else the first executable match
// on PATH, as posix_spawnp looks it up. Resolved before the fork: the child may only make calls
// that are safe after a fork in a program with threads.
std::expected<std::string, int> resolve_program(const std::string& name) {
  if (name.empty()) return std::unexpected(ENOENT);
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  const std::string_view dirs = path ? path : "/bin:/usr/bin";
  int error = ENOENT;
  for (std::size_t begin = 0; begin <= dirs.size();) {
    std::size_t end = dirs.find(':', begin);
    if (end == std::string_view::npos) end = dirs.size();
    const std::string_view dir = dirs.substr(begin, end - begin);
    const std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + name;
    struct stat info{};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      error = EACCES;
    }
    begin = end + 1;
  }
  return std::unexpected(error);
}

// Children that have not been reaped yet, so that the quit can end them.
struct LiveChildren {
  std::mutex mutex;
  std::set<pid_t> pids;
};

LiveChildren& live_children() {
  static auto* children = new LiveChildren;  // never destroyed: threads may still reap at exit
  return *children;
}

// A child's parent-death signal comes when the *thread* that forked it ends, so every child is
// forked by this one thread, which lives as long as the process.
class Launcher {
 public:
  static Launcher& instance() {
    static auto* launcher = new Launcher;  // never destroyed, like its thread
    return *launcher;
  }

  std::expected<pid_t, int> run(std::function<std::expected<pid_t, int>()> fork_child) {
    std::packaged_task<std::expected<pid_t, int>()> task(std::move(fork_child));
    auto result = task.get_future();
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    queued_.notify_one();
    return result.get();
  }

 private:
  Launcher() { std::thread([this] { loop(); }).detach(); }

  void loop() {
    prctl(PR_SET_NAME, "launcher");
    // No signal handler ever runs here, and a fork copies no handler in the middle of its work.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) {
      std::packaged_task<std::expected<pid_t, int>()> task;
      {
        std::unique_lock lock(mutex_);
        queued_.wait(lock, [&] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::packaged_task<std::expected<pid_t, int>()>> tasks_;
};

// Everything the child needs, made before the fork.
struct ChildPlan {
  std::string program;
  std::vector<char*> argv, envp;
  int given[3] = {-1, -1, -1};  // the pipe end for fd 0, 1, 2, or -1
  bool null[3] = {false, false, false};
  const char* working_dir = nullptr;
  bool detached = false;
};

// In the child, between fork and exec: system calls only.
[[noreturn]] void become_child(const ChildPlan& plan, pid_t parent, int report_fd) {
  if (!plan.detached) {
    // SIGKILL: a child started with a signal blocked or handled must end all the same.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent ended before the signal was set
  } else {
    ::setsid();
  }
  int error = 0;
  for (int fd = 0; fd < 3 && error == 0; ++fd) {
    if (plan.given[fd] == fd) {
      if (::fcntl(fd, F_SETFD, 0) != 0) error = errno;
    } else if (plan.given[fd] >= 0) {
      if (::dup2(plan.given[fd], fd) < 0) error = errno;
    } else if (plan.null[fd]) {
      const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened < 0) error = errno;
      else if (opened != fd && (::dup2(opened, fd) < 0 || ::close(opened) != 0)) error = errno;
    }
  }
  if (error == 0 && plan.working_dir && ::chdir(plan.working_dir) != 0) error = errno;
  if (error == 0) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
    error = errno;
  }
  while (::write(report_fd, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// Forks and executes; an exec that fails comes back through a pipe as its error number.
std::expected<pid_t, int> fork_and_exec(const ChildPlan& plan) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(errno);
  UniqueFd read_end(report[0]), write_end(report[1]);
  const pid_t parent = ::getpid();
  // Held while forking, so that no reap takes a pid between the fork and its entry in the list.
  std::lock_guard lock(live_children().mutex);
  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(errno);
  if (pid == 0) become_child(plan, parent, write_end.get());
  write_end.reset();
  int error = 0;
  ssize_t n;
  while ((n = ::read(read_end.get(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof error)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(error);
  }
  if (!plan.detached) live_children().pids.insert(pid);
  return pid;
}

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
  ChildPlan plan;
  for (int fd = 0; fd < 3; ++fd) {
    if (modes[fd] == ChildStream::Pipe) {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(errno);
      kept[fd].reset(fd == 0 ? ends[1] : ends[0]);
      given[fd].reset(fd == 0 ? ends[0] : ends[1]);
      plan.given[fd] = given[fd].get();
    } else if (modes[fd] == ChildStream::Null) {
      plan.null[fd] = true;
    }
  }
  PALOX_TRY_ASSIGN(plan.program, resolve_program(request.argv[0]));
  const std::string working_dir = request.working_dir.string();
  if (!working_dir.empty()) plan.working_dir = working_dir.c_str();
  plan.detached = request.detached;
  for (const auto& a : request.argv) plan.argv.push_back(const_cast<char*>(a.c_str()));
  plan.argv.push_back(nullptr);
  auto env_strings = merged_environment(request.env_set);
  for (auto& e : env_strings) plan.envp.push_back(e.data());
  plan.envp.push_back(nullptr);

  SpawnedChild child;
  PALOX_TRY_ASSIGN(child.pid, Launcher::instance().run([&plan] { return fork_and_exec(plan); }));
  child.in = std::move(kept[0]);
  child.out = std::move(kept[1]);
  child.err = std::move(kept[2]);
  return child;
}

int wait_child(pid_t pid) {
  // Waited for without reaping first: while it is listed, its pid cannot go to another process.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  int status = 0;
  std::lock_guard lock(live_children().mutex);
  live_children().pids.erase(pid);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

void end_running_children() {
  std::lock_guard lock(live_children().mutex);
  for (const pid_t pid : live_children().pids) ::kill(pid, SIGKILL);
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
  // What it wrote before it ended; a program it started may hold the output open, so not long,
  // but long enough for the reader to be scheduled on a loaded machine (200 ms lost the text).
  watch->changed.wait_for(lock, std::chrono::seconds(1), [&] { return watch->err_closed; });
  EarlyEnd end;
  if (WIFEXITED(watch->status)) end.exit_code = WEXITSTATUS(watch->status);
  if (WIFSIGNALED(watch->status)) end.signal = WTERMSIG(watch->status);
  end.err = watch->err;
  return end;
}

}  // namespace palox::utils
