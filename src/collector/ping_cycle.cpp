/*
 * Pings a set of targets in parallel and publishes the results as one batch. start() takes the
 * timestamp and launches run_cycle() as a coroutine, which gives each target to the spawner and
 * waits on a timer. Workers do not touch the results themselves: they post them to the executor,
 * where the last one cancels the timer. When all have answered or the deadline has passed, the
 * rows go to the sample buffer, then to the figures and the event, and in_flight is cleared last.
 */
#include "collector/ping_cycle.h"

#include <cmath>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "collector/collector_events.h"
#include "collector/text_format.h"

namespace palox::collector {

namespace {

// One cycle's results, filled on the loop's thread as the pings end.
struct CycleResults {
  explicit CycleResults(const asio::any_io_executor& ex, std::size_t n) : wake(ex), results(n), done(n, false) {}
  asio::steady_timer wake;
  std::vector<ping::PingResult> results;
  std::vector<bool> done;
  std::size_t remaining = 0;
};

// The arguments are taken by value because the coroutine runs on after start() has returned. Only
// state is a reference, and it has to outlive the cycle.
asio::awaitable<void> run_cycle(PingCycleJob job, asio::any_io_executor ex, CollectorState& state,
                                std::int64_t timestamp, PingOnce ping, Spawner spawn,
                                std::chrono::milliseconds deadline, std::shared_ptr<void> keep_alive) {
  const std::size_t n = job.targets.size();
  // Shared between the coroutine, the workers and their posted handlers, so a ping that ends after
  // the deadline still finds its slot.
  auto cycle = std::make_shared<CycleResults>(ex, n);
  cycle->remaining = n;
  cycle->wake.expires_after(deadline);
  for (std::size_t i = 0; i < n; ++i) {
    // The address and the ping function are copied into the worker, which may outlive the
    // coroutine and the job in it.
    spawn([cycle, ex, i, address = job.targets[i].address, ping, keep = keep_alive]() mutable {
      ping::PingResult result;
      try {
        result = ping(address);
      } catch (const std::exception& e) {
        // A throwing ping becomes a failed result. Otherwise remaining would not reach 0 before
        // the deadline, and an exception leaving a std::thread ends the process.
        result = {address, std::nullopt, false, fmt("ping failed: {}", e.what()), std::nullopt};
      } catch (...) {
        result = {address, std::nullopt, false, std::string("ping failed"), std::nullopt};
      }
      asio::post(ex, [cycle, i, result = std::move(result)]() mutable {
        // Set when the deadline has already filled this slot; the late result must neither replace
        // it nor be counted.
        if (cycle->done[i]) return;
        cycle->results[i] = std::move(result);
        cycle->done[i] = true;
        if (--cycle->remaining == 0) cycle->wake.cancel();
      });
      cycle.reset();  // the timer goes before the runtime it belongs to
      keep.reset();
    });
  }
  std::error_code ec;
  // The count is tested before waiting, so a cycle without targets skips the wait and goes on with
  // empty results. A cancelled wait sets ec and leads back to this test.
  while (cycle->remaining > 0) {
    co_await cycle->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (!ec) break;  // the deadline passed
  }
  // Whole seconds, cut off: 10000 ms reads "10s" and 1500 ms reads "1s".
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline).count();
  for (std::size_t i = 0; i < n; ++i) {
    if (cycle->done[i]) continue;
    cycle->done[i] = true;  // a late answer is dropped
    cycle->results[i] = {job.targets[i].address, std::nullopt, false, fmt("timed out after {}s", seconds), std::nullopt};
  }
  std::vector<PingSample> rows;
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const PingTarget& t = job.targets[i];
    const ping::PingResult& r = cycle->results[i];
    PingSample row;
    row.timestamp = timestamp;
    row.address = t.address;
    row.target_key = t.key;
    row.success = r.success;
    row.location = t.location;
    row.service = t.service;
    row.session_id = job.session_id;
    row.latency_ms = r.latency_ms;
    rows.push_back(std::move(row));
  }
  {
    // Only the append runs under the buffer's lock; building the rows, the figures and the event
    // stay outside it.
    std::lock_guard lock(job.buffer->mutex);
    job.buffer->samples.insert(job.buffer->samples.end(), rows.begin(), rows.end());
  }
  state.figures.pings_done(rows);
  emit_collector_event(state, "collector:ping", ping_event_json(job.targets, cycle->results, timestamp));
  // Cleared last, so whoever sees false also finds this cycle's rows in the buffer.
  job.in_flight->store(false);
}

}  // namespace

std::string ping_event_json(const std::vector<PingTarget>& targets, const std::vector<ping::PingResult>& results,
                            std::int64_t timestamp) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  // Stops at the shorter list, so no target is written without a result.
  for (std::size_t i = 0; i < targets.size() && i < results.size(); ++i) {
    const PingTarget& t = targets[i];
    const auto& latency = results[i].latency_ms;
    nlohmann::ordered_json e;
    e["address"] = t.address;
    e["key"] = t.key;
    // JSON has no form for infinity or not-a-number, so such a latency is written as null, like a
    // missing one.
    e["latencyMs"] = latency && std::isfinite(*latency) ? nlohmann::ordered_json(*latency) : nullptr;
    e["location"] = t.location ? nlohmann::ordered_json(*t.location) : nullptr;
    e["service"] = t.service ? nlohmann::ordered_json(*t.service) : nullptr;
    e["success"] = results[i].success;
    e["timestamp"] = timestamp;
    list.push_back(std::move(e));
  }
  return list.dump();
}

AsioPingCycle::AsioPingCycle(asio::any_io_executor executor, CollectorState& state, const Clock& clock, PingOnce ping,
                             Spawner spawn, std::chrono::milliseconds deadline, std::shared_ptr<void> keep_alive)
    : executor_(std::move(executor)),
      state_(state),
      clock_(clock),
      ping_(std::move(ping)),
      spawn_(std::move(spawn)),
      deadline_(deadline),
      keep_alive_(std::move(keep_alive)) {
  // An empty spawner means one detached thread per ping. Nothing joins it, which is why the
  // workers carry keep_alive.
  if (!spawn_) spawn_ = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
}

PingOnce AsioPingCycle::default_ping() {
  return [](const std::string& address) { return ping::ping_host_once(address); };
}

void AsioPingCycle::start(PingCycleJob job) {
  // The whole cycle shares this time: each row and each event entry carries it, however late the
  // answer came.
  const std::int64_t timestamp = clock_.now_ms();  // before any ping is sent
  asio::co_spawn(executor_, run_cycle(std::move(job), executor_, state_, timestamp, ping_, spawn_, deadline_, keep_alive_),
                 asio::detached);
}

}  // namespace palox::collector
