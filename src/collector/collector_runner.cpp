/*
 * Starts, replaces and stops the collector thread. A launch builds a Run, links it to the one
 * before and hands it to a detached pthread; that thread waits for its predecessor, takes over
 * rows left behind, drives the loop on a one-thread io_context and then marks itself done. Callers
 * on other threads find the current Run under the runner's lock, let go of that lock, and then
 * flush or wait through the Run itself. A run's loop is told to go on while `running` is set and
 * the run's generation is still the newest.
 */
#include "collector/collector_runner.h"

#include <pthread.h>

#include <condition_variable>
#include <cstring>
#include <exception>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "collector/aggregate_backfill.h"
#include "collector/database_store.h"
#include "collector/store_worker.h"
#include "online/weather/weather_client.h"
#include "collector/text_format.h"

namespace palox::collector {

namespace {

// One collector thread's life, seen by the next start and by flush_and_stop.
struct Run {
  // The runner's counter at launch, so the first run gets 1. A different value in the counter
  // later means that a newer run has been launched.
  std::uint64_t generation = 0;
  std::shared_ptr<Run> previous;
  RunnerConfig config;
  std::shared_ptr<CollectorStore> store;

  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  // Null until run_loop has built the loop, and null again after mark_done. Other threads copy the
  // pointer under `mutex` and write from their copy.
  std::shared_ptr<LoopBuffers> buffers;
  // What the run could not write for want of the terminal's id; the next run takes it.
  std::shared_ptr<LoopBuffers> left_over;

  // The last step of a run. Unwritten rows move to `left_over` under the same lock that sets
  // `done`, so a successor woken by the notification finds both in place. Without buffers, an
  // earlier `left_over` stays as it was.
  void mark_done() {
    std::lock_guard lock(mutex);
    done = true;
    if (buffers && buffers->rows() > 0) left_over = std::move(buffers);
    buffers.reset();
    ended.notify_all();
  }
  // No value means wait without limit, as a successor does. The predicate covers a run that had
  // already ended before the wait began, when no further notification would come.
  bool wait_done(std::optional<std::chrono::milliseconds> wait) {
    std::unique_lock lock(mutex);
    if (!wait) {
      ended.wait(lock, [this] { return done; });
      return true;
    }
    return ended.wait_for(lock, *wait, [this] { return done; });
  }
};

struct Runner {
  std::mutex mutex;
  std::shared_ptr<Run> current;
  // Raised under `mutex`, but atomic because the loop's keep_going reads it without the lock.
  std::atomic<std::uint64_t> generation{0};
};

Runner& runner() {
  static Runner* r = new Runner();  // never destroyed: the thread may outlive main
  return *r;
}

// Fills just the hooks the caller left empty. `device_request` and `make_ping_runner` may stay
// empty: run_loop tests them and builds its own source and ping cycle instead.
void fill_defaults(RunnerConfig& c) {
  if (!c.make_store) c.make_store = [] { return std::make_shared<DatabaseStore>(); };
  if (!c.spawn_blocking) c.spawn_blocking = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
  if (!c.ping_once) c.ping_once = AsioPingCycle::default_ping();
  if (!c.fetch_weather)
    c.fetch_weather = [](double lat, double lon, const std::string& key) {
      return weather::fetch_current_weather(lat, lon, key);
    };
  if (!c.clock) c.clock = std::make_shared<SystemClock>();
  if (!c.log) c.log = utils::stderr_log();
}

// The text of an exception caught at a thread's edge.
std::string exception_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// After a failure the collector must be startable again. A newer run, started after a
// stop, owns `running` and keeps it.
void release_running(const Run& run) {
  // A launch raises the generation under this same lock, so it cannot change between the
  // comparison and the clearing of the flag.
  std::lock_guard lock(runner().mutex);
  if (runner().generation.load() == run.generation) collector_state().running = false;
}

// The loop on its own runtime. Answers the failure that ended it, if any.
std::optional<std::string> run_loop(Run& run, CollectorState& state, const std::shared_ptr<asio::io_context>& runtime,
                                    const std::shared_ptr<LoopBuffers>& inherited) {
  const RunnerConfig& config = run.config;
  // Declared outside the block because the coroutine's completion handler writes to it by
  // reference and it is returned after the loop is gone.
  std::optional<std::string> failure;
  {
    // An injected blocking request runs on the blocking workers; the terminal's own slots
    // answer straight back to the loop's thread.
    std::unique_ptr<DeviceSource> device_source =
        config.device_request
            ? std::make_unique<PooledDeviceSource>(config.device_request, config.spawn_blocking, runtime)
            : make_terminal_source(runtime);
    DeviceSource& devices = *device_source;
    std::shared_ptr<PingCycleRunner> pings =
        config.make_ping_runner ? config.make_ping_runner()
                                : std::make_shared<AsioPingCycle>(runtime->get_executor(), state, *config.clock,
                                                                  config.ping_once, Spawner{},
                                                                  AsioPingCycle::kDeadline, runtime);
    // The cast picks out stores that have a database to backfill; an injected store of another
    // kind skips this. The work may run on a detached thread, so it captures copies and shared
    // pointers, nothing local to this function.
    if (auto* db_store = dynamic_cast<DatabaseStore*>(run.store.get()); db_store && config.aggregate_backfill) {
      // Beside the loop, never waited for; the store outlives it (the run holds it).
      config.spawn_blocking([store = run.store, db_store, clock = config.clock, log = config.log] {
        // With the default spawner this is the outermost frame of a std::thread, where an escaping
        // exception would end the process.
        try {
          run_aggregate_backfill_when_open([db_store] { return db_store->database(); },
                                           [clock] { return clock->now_ms(); }, log);
        } catch (const std::exception& e) {
          log(fmt("[Collector] Aggregate backfill failed: {}", e.what()));
        }
      });
    }
    // Declared before the loop so that it is destroyed after it: the loop's dependencies hold a
    // plain pointer to it.
    SerialStoreWorker store_worker(config.log);
    LoopDeps deps{state, glance::glance_state(), *config.clock, devices, *run.store, *pings, config.log,
                  config.refresh_public_ip, config.tear_down_glance};
    deps.store_worker = &store_worker;
    deps.spawn_blocking = config.spawn_blocking;
    deps.fetch_weather = config.fetch_weather;
    deps.notifier = config.notifier;
    deps.runtime_keep_alive = runtime;
    CollectorLoop loop(std::move(deps));
    // Rows from the previous run go in before the buffers are published below, so a flush from
    // another thread covers them too.
    if (inherited) loop.buffers()->adopt(*inherited);
    {
      std::lock_guard lock(run.mutex);
      run.buffers = loop.buffers();
    }
    const std::uint64_t generation = run.generation;
    // The flag alone is not enough: after a stop and a quick restart `running` is true again, but
    // a run of generation 4 sees 5 in the counter and still ends.
    auto keep_going = [&state, generation] {
      return state.running.load() && runner().generation.load() == generation;
    };
    asio::co_spawn(*runtime, loop.run(keep_going), [&failure](std::exception_ptr error) {
      if (error) failure = exception_text(error);
    });
    // An exception inside the loop's coroutine arrives through the completion handler above; one
    // thrown by another handler comes out of run() itself. Both end up in `failure`.
    try {
      runtime->run();
    } catch (...) {  // a handler beside the loop failed
      failure = exception_text(std::current_exception());
    }
    runtime->stop();
    if (failure) {
      config.log(fmt("[Collector] Loop failed: {}", *failure));
      // The stop sequence did not run: the buffered samples and the tray still need it.
      try {
        loop.finish();
      } catch (...) {
        config.log(fmt("[Collector] Final flush after the failure failed: {}", exception_text(std::current_exception())));
      }
    }
  }
  return failure;
}

void run_collector_thread(std::shared_ptr<Run> run) {
  std::shared_ptr<LoopBuffers> inherited;
  if (run->previous) {
    run->previous->wait_done(std::nullopt);
    {
      std::lock_guard lock(run->previous->mutex);
      inherited = std::move(run->previous->left_over);
    }
    // Drops the link so that finished runs can be freed instead of forming a chain that grows with
    // each restart.
    run->previous.reset();
  }
  CollectorState& state = collector_state();
  const RunnerConfig& config = run->config;
  std::shared_ptr<asio::io_context> runtime;
  try {
    runtime = std::make_shared<asio::io_context>(1);
  } catch (const std::exception& e) {
    config.log(fmt("[Collector] Failed to build collector runtime: {}", e.what()));
    // Passes the inherited rows on to the next run. `buffers` is still null here, so mark_done
    // leaves them alone, and a successor does not look before `done` is set.
    run->left_over = std::move(inherited);
    release_running(*run);
    run->mark_done();
    return;
  }
  std::optional<std::string> failure;
  try {
    failure = run_loop(*run, state, runtime, inherited);
  } catch (...) {
    failure = exception_text(std::current_exception());
    config.log(fmt("[Collector] Collector thread failed: {}", *failure));
  }
  runtime.reset();
  if (failure) release_running(*run);
  config.log("[Collector] Thread exited");
  run->mark_done();
}

// Takes over the heap-allocated shared_ptr made by the launch; the unique_ptr frees that holder
// when the thread function returns.
void* thread_entry(void* arg) {
  std::unique_ptr<std::shared_ptr<Run>> run(static_cast<std::shared_ptr<Run>*>(arg));
  pthread_setname_np(pthread_self(), "collector");
  run_collector_thread(std::move(*run));
  return nullptr;
}

}  // namespace

Status launch_collector_thread(RunnerConfig config) {
  fill_defaults(config);
  auto run = std::make_shared<Run>();
  try {
    // Done before the lock is taken and the counter raised, so a store that cannot be made leaves
    // the earlier run registered as current.
    run->store = config.make_store();
  } catch (...) {
    collector_state().running = false;
    return std::unexpected(fmt("Failed to start collector thread: {}", exception_text(std::current_exception())));
  }
  Runner& r = runner();
  std::lock_guard lock(r.mutex);
  // fetch_add returns the old value: with the counter at 4 this run becomes 5. From this moment
  // the older run's keep_going answers false.
  run->generation = r.generation.fetch_add(1) + 1;
  run->previous = r.current;
  run->config = std::move(config);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 2 * 1024 * 1024);
  // Nothing joins this thread; its end is observed through Run::done.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // The new thread may start after this function has returned, so it needs a reference of its own
  // on the heap. If the thread is not created, it is deleted below.
  auto* arg = new std::shared_ptr<Run>(run);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, thread_entry, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete arg;
    collector_state().running = false;
    return std::unexpected(fmt("Failed to start collector thread: {}", std::strerror(rc)));
  }
  r.current = std::move(run);
  return {};
}

// `running` is cleared first so the loop can wind down while this thread writes. The write comes
// before the wait, so it is attempted even when the thread does not end in time; a timeout is not
// reported.
void flush_and_stop(std::chrono::milliseconds wait) {
  collector_state().running = false;
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(runner().mutex);
    run = runner().current;
  }
  if (!run) return;
  std::shared_ptr<LoopBuffers> buffers;
  {
    // The lock covers just the copying of the pointer. The copy keeps the buffers alive if
    // mark_done drops its own reference during the write.
    std::lock_guard lock(run->mutex);
    buffers = run->buffers;
  }
  if (buffers) {
    try {
      buffers->write_all(*run->store, collector_state(), run->config.log);
    } catch (...) {
      run->config.log(fmt("[Collector] Final flush failed: {}", exception_text(std::current_exception())));
    }
  }
  run->wait_done(wait);
}

void flush_buffers_now() {
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(runner().mutex);
    run = runner().current;
  }
  if (!run) return;
  std::shared_ptr<LoopBuffers> buffers;
  {
    std::lock_guard lock(run->mutex);
    buffers = run->buffers;
  }
  // The run is still waiting for its predecessor, has not built its loop yet, or has ended.
  if (!buffers) return;
  try {
    buffers->write_all(*run->store, collector_state(), run->config.log, LoopBuffers::Failed::Kept);
  } catch (...) {
    run->config.log(fmt("[Collector] Flush on request failed: {}", exception_text(std::current_exception())));
  }
}

// Already true while a new run waits for the previous one, since it looks at `done` and not at the
// loop.
bool collector_thread_alive() {
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(runner().mutex);
    run = runner().current;
  }
  if (!run) return false;
  std::lock_guard lock(run->mutex);
  return !run->done;
}

// Also true when no run was ever launched. A wait of zero simply asks whether the run is done.
bool wait_for_collector_thread(std::chrono::milliseconds wait) {
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(runner().mutex);
    run = runner().current;
  }
  return !run || run->wait_done(wait);
}

}  // namespace palox::collector
