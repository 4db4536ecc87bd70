#pragma once
// The collector thread: started by start_collector, one at a time, each run with its own
// single-threaded runtime. A new run waits until the previous thread has ended, so two
// loops never run at once.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "collector/collector_loop.h"
#include "collector/device_source.h"
#include "collector/ping_cycle.h"

namespace palox::collector {

struct RunnerConfig {
  std::function<std::shared_ptr<CollectorStore>()> make_store;        // default: the process-wide database
  BlockingRequest device_request;                                     // default: the terminal's slots, asynchronously
  Spawner spawn_blocking;                                             // default: a detached thread per request
  std::function<std::shared_ptr<PingCycleRunner>()> make_ping_runner;  // default: the ping cycle
  std::shared_ptr<const Clock> clock;                                 // default: the system clocks
  LogSink log;                                                        // default: standard error
  std::function<void(const AppHandle&)> refresh_public_ip;
  std::function<void(const AppHandle&)> tear_down_glance;
  PingOnce ping_once;                         // for the default ping cycle; default: the system's ping
  WeatherFetch fetch_weather;                 // default: the weather service
  std::shared_ptr<shell::Notifier> notifier;  // default: the collector's notifier
  bool aggregate_backfill = true;             // run the backfill at the start (database stores only)
};

// Starts a collector thread (2 MiB stack) for a start that found the collector not
// running; the caller has already set `running`. On failure `running` is cleared again.
Status launch_collector_thread(RunnerConfig config);

// Clears `running`, writes everything buffered at once from the calling thread and waits
// up to `wait` for the collector thread to end. For Quit and process termination.
void flush_and_stop(std::chrono::milliseconds wait = std::chrono::seconds(3));

// Writes everything the running collector has buffered at once from the calling thread, so
// the rows of a session that just ended are stored when this returns; a batch that cannot be
// written goes back to the buffers for the loop's next flush.
void flush_buffers_now();

// True while a collector thread exists (running or finishing its last tick).
bool collector_thread_alive();
// Waits up to `wait` for the collector thread to end; true when none is left.
bool wait_for_collector_thread(std::chrono::milliseconds wait);

// Where no ping cycle is built: releases the in-flight mark at once.
class NoPingCycle final : public PingCycleRunner {
 public:
  void start(PingCycleJob job) override { job.in_flight->store(false); }
};

}  // namespace palox::collector
