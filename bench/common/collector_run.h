#pragma once
// The collector loop at a one-second poll interval against the terminal's device path, run on the
// calling thread a slice at a time, so that a benchmark can measure it in turns with and without
// what it compares, under the same load. Needs tests/collector on the include path (fakes.h).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "collector/collector_loop.h"
#include "collector/device_source.h"
#include "collector/fakes.h"
#include "utils/child_process.h"

namespace palox::bench {

// The fake terminal (dish and router) on free loopback ports, ended with the object.
struct FakeTerminalProcess {
  pid_t pid = -1;
  std::string dish, router;  // "127.0.0.1:PORT"
  ~FakeTerminalProcess() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

inline bool start_fake_terminal(const std::string& binary, const std::string& dish, const std::string& router,
                                FakeTerminalProcess& out) {
  auto child = utils::spawn_child({.argv = {binary, "--port", "0", "--fixture", dish, "--router-fixture", router,
                                            "--router-port", "0"},
                                   .out = utils::ChildStream::Pipe});
  if (!child) return false;
  out.pid = child->pid;
  FILE* lines = fdopen(child->out.release(), "r");
  char line[256];
  while ((out.dish.empty() || out.router.empty()) && std::fgets(line, sizeof line, lines) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.starts_with("router listening ")) out.router = text.substr(17);
    else if (text.starts_with("listening ")) out.dish = text.substr(10);
  }
  // The pipe stays open (the fake may print more); it goes with the process.
  return !out.dish.empty() && !out.router.empty();
}

// The process's CPU time (user and system) in seconds.
inline double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Counts the polls (dish status requests) of the loop it serves.
class CountingSource final : public collector::DeviceSource {
 public:
  explicit CountingSource(collector::DeviceSource& inner) : inner_(inner) {}
  asio::awaitable<collector::DeviceReply> request(collector::Device device, std::string command,
                                                  std::optional<std::chrono::milliseconds> budget) override {
    if (device == collector::Device::Dish && command == "get_status") ++polls;
    co_return co_await inner_.request(device, std::move(command), budget);
  }
  int polls = 0;

 private:
  collector::DeviceSource& inner_;
};

class CollectorRun {
 public:
  CollectorRun() {
    state_.poll_interval_ms = 1000;
    collector::LoopDeps deps{state_, glance_, clock_, counting_, store_, pings_, [](std::string_view) {}};
    deps.runtime_keep_alive = runtime_;
    loop_ = std::make_unique<collector::CollectorLoop>(std::move(deps));
    asio::co_spawn(*runtime_, loop_->run([this] { return keep_going_; }), [](std::exception_ptr e) {
      if (e) std::rethrow_exception(e);
    });
  }
  ~CollectorRun() {
    keep_going_ = false;
    runtime_->restart();
    runtime_->run_for(std::chrono::seconds(2));
  }
  CollectorRun(const CollectorRun&) = delete;
  CollectorRun& operator=(const CollectorRun&) = delete;

  // The process's CPU and the polls of one slice.
  std::pair<double, int> run_for(std::chrono::milliseconds slice) {
    const int polls0 = counting_.polls;
    const double cpu0 = process_cpu_seconds();
    runtime_->restart();
    runtime_->run_for(slice);
    return {process_cpu_seconds() - cpu0, counting_.polls - polls0};
  }
  int polls() const { return counting_.polls; }
  std::size_t samples() const { return store_.samples.size(); }
  collector::CollectorState& state() { return state_; }

 private:
  collector::CollectorState state_;
  glance::GlanceState glance_;
  std::shared_ptr<asio::io_context> runtime_ = std::make_shared<asio::io_context>(1);
  std::unique_ptr<collector::DeviceSource> devices_ = collector::make_terminal_source(runtime_);
  CountingSource counting_{*devices_};
  collector::SystemClock clock_;
  collector::testing::MemoryStore store_;
  collector::testing::CountingPings pings_;
  bool keep_going_ = true;
  std::unique_ptr<collector::CollectorLoop> loop_;
};

}  // namespace palox::bench
