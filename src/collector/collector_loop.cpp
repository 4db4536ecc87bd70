/*
 * Runs the collector as one coroutine that sleeps until the earliest due step or a wake-up, then
 * runs the due steps in a fixed order. Rows gathered by the steps sit in shared buffers, which a
 * flush takes out, writes and, where failures are to be kept, puts back in front of newer rows.
 * When the run is told to stop, outstanding store work is drained first and the remaining buffers
 * are written last.
 */
#include "collector/collector_loop.h"

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "collector/collector_events.h"
#include "collector/text_format.h"

namespace palox::collector {

// Swaps in an empty vector under the lock, so a ping added at the same moment lands either in this
// batch or in the next, never in both.
std::vector<PingSample> LoopBuffers::take_pings() {
  std::lock_guard lock(pings->mutex);
  return std::exchange(pings->samples, {});
}

// Restores a batch ahead of what arrived meanwhile: with 1, 2 put back while 3 was added, the
// buffer reads 1, 2, 3.
void LoopBuffers::put_back_pings(std::vector<PingSample> older) {
  std::lock_guard lock(pings->mutex);
  older.insert(older.end(), std::make_move_iterator(pings->samples.begin()),
               std::make_move_iterator(pings->samples.end()));
  pings->samples = std::move(older);
}

std::size_t LoopBuffers::rows() {
  std::lock_guard lock(pings->mutex);
  return samples.size() + router_snapshots.size() + router_metrics.size() + pings->samples.size();
}

// Moves the rows of another set of buffers into this one and leaves that one empty.
void LoopBuffers::adopt(LoopBuffers& older) {
  // The older rows go in front, so that the buffers stay oldest first.
  samples.put_back(older.samples.take());
  router_snapshots.put_back(older.router_snapshots.take());
  router_metrics.put_back(older.router_metrics.take());
  put_back_pings(older.take_pings());
}

// Takes all four buffers before anything is decided, so an overlapping flush cannot write the same
// rows again. From here on the rows live only in these locals: a path that does not put them back
// drops them.
void LoopBuffers::write_all(CollectorStore& store, CollectorState& state, const LogSink& log, Failed failed) {
  auto telemetry = samples.take();
  auto ping_rows = take_pings();
  auto snapshots = router_snapshots.take();
  auto metrics = router_metrics.take();
  // Read once, so that all batches of this call go under the same terminal even if the record
  // changes meanwhile.
  const std::string device = state.device_id.get();
  const auto session = state.session_id.get();
  const bool keep = failed == Failed::Kept;
  if (device.empty()) {
    // Nothing can be written under no id: the rows stay for the collector's next start, which
    // writes them once the terminal's id is known.
    samples.put_back(std::move(telemetry));
    put_back_pings(std::move(ping_rows));
    router_snapshots.put_back(std::move(snapshots));
    router_metrics.put_back(std::move(metrics));
    if (const std::size_t kept = rows(); kept > 0)
      log(fmt("[Collector] Final flush waits for the terminal's id ({} rows kept for the next start)", kept));
    return;
  }
  if (!store.ready()) {
    // The last write there is: what cannot go anywhere is counted.
    const std::size_t rows = telemetry.size() + ping_rows.size() + snapshots.size() + metrics.size();
    if (rows > 0)
      log(fmt("[Collector] Final flush skipped: the store is not ready ({} rows lost)", rows));
    return;
  }
  // Answers whether the batch failed; a failure is logged either way.
  auto report = [&log, keep](const Status& written, std::string_view what, std::size_t rows) {
    if (written) return false;
    if (keep)
      log(fmt("[Collector] Flush on request: {} batch failed ({} rows kept for the next flush): {}", what, rows,
              written.error()));
    else log(fmt("[Collector] Final {} flush failed ({} rows lost): {}", what, rows, written.error()));
    // True only for a failure whose rows are to be kept, which is what lets the put-back calls
    // below run. On success, and on a failure in the final flush, the batch ends with its local
    // vector.
    return keep;
  };
  // The four batches stand alone: an empty one skips the store, and a failed one does not stop
  // those after it.
  if (!telemetry.empty() && report(store.insert_samples(device, telemetry), "vozedudoz", telemetry.size()))
    samples.put_back(std::move(telemetry));
  if (!ping_rows.empty() && report(store.insert_pings(device, ping_rows), "ping", ping_rows.size()))
    put_back_pings(std::move(ping_rows));
  if (!snapshots.empty() &&
      report(store.insert_router_snapshots(session, device, snapshots), "router snapshot", snapshots.size()))
    router_snapshots.put_back(std::move(snapshots));
  if (!metrics.empty() && report(store.insert_router_metrics(device, metrics), "router metrics", metrics.size()))
    router_metrics.put_back(std::move(metrics));
}

// Members are built in the order the class declares them, which this list relies on: the context
// refers to deps_ and the inline worker, and the steps refer to the context. Without a store
// worker in the dependencies the inline one takes its place. The order given to steps_ is the
// order in which due steps run.
CollectorLoop::CollectorLoop(LoopDeps deps)
    : deps_(std::move(deps)),
      context_{deps_, std::make_shared<LoopBuffers>(),
               deps_.store_worker ? *deps_.store_worker : static_cast<StoreWorker&>(inline_worker_)},
      tick_start_(deps_.clock.now()),
      auto_sessions_(context_),
      hidden_window_(context_),
      dish_(context_, tick_start_),
      router_(context_, tick_start_),
      glance_(context_),
      notifications_(context_),
      pings_(context_, tick_start_),
      flushes_(context_, tick_start_),
      rollups_(context_, flushes_, tick_start_),
      speed_test_(context_, router_, tick_start_),
      weather_(context_, tick_start_),
      obstruction_(context_, tick_start_),
      steps_({&auto_sessions_, &hidden_window_, &dish_, &router_, &glance_, &notifications_, &pings_, &flushes_,
              &rollups_, &speed_test_, &weather_, &obstruction_}) {}

// Counted from the tick's start, not its end: after a tick that took 400 ms at most 600 ms of
// waiting remain.
Instant CollectorLoop::next_deadline() const { return steps_.next_deadline(tick_start_, kLongestWait); }

asio::awaitable<void> CollectorLoop::run(std::function<bool()> keep_going) {
  const auto executor = co_await asio::this_coro::executor;
  // The waker holds this timer weakly, so a cancel still queued when the run has ended finds
  // nothing and does nothing.
  auto wait = std::make_shared<asio::steady_timer>(executor);
  // A wake-up during a tick is kept for the next wait, which then does not wait at all.
  auto woken = std::make_shared<std::atomic<bool>>(false);
  // Commands call this from other threads. A timer must not be touched by two threads at once, so
  // only the atomic flag is set here and the cancel is posted to the loop's executor.
  deps_.state.waker.set([executor, timer = std::weak_ptr(wait), woken] {
    woken->store(true);
    asio::post(executor, [timer] {
      if (auto t = timer.lock()) t->cancel();
    });
  });
  // Removes the hook on every way out, also when a tick throws, so that no later command posts to
  // an executor that may be gone.
  struct Unhook {
    LoopWaker& waker;
    ~Unhook() { waker.set({}); }
  } unhook{deps_.state.waker};
  while (keep_going()) {
    if (!woken->exchange(false)) {
      // An overdue step gives a negative time, which becomes zero: 300 ms late means no wait.
      const auto until = std::clamp(deps_.clock.until(next_deadline()), std::chrono::steady_clock::duration::zero(),
                                    std::chrono::steady_clock::duration(kLongestWait));
      wait->expires_after(until);
      std::error_code cancelled;  // a wake-up
      co_await wait->async_wait(asio::redirect_error(asio::use_awaitable, cancelled));
      // The tick that follows serves this wake-up. Commands store their request before waking, so
      // clearing the flag loses none of them.
      woken->store(false);
      // Asked again because a stop usually arrives during the wait; without this the collector
      // would poll once more after it.
      if (!keep_going()) break;
    }
    co_await tick();
  }
  finish();
}

asio::awaitable<void> CollectorLoop::tick() {
  // An exception caught on the store worker is raised here on the loop's own thread, before new
  // work starts, and leaves run through the tick.
  if (auto failure = context_.worker.take_failure()) std::rethrow_exception(failure);
  tick_start_ = deps_.clock.now();
  // Reading the flush request also clears it, so one request serves one tick; one raised during
  // the tick is left for the next.
  const Tick tick{tick_start_, deps_.state.flush_now.exchange(false)};
  context_.dish.new_tick();
  co_await steps_.run_due(tick);
}

// The order matters: writing the buffers before the drain would miss rows that the worker still
// returns.
void CollectorLoop::finish() {
  context_.worker.drain();  // a failed batch it puts back is written below
  glance_.show_stopped();
  context_.buffers->write_all(deps_.store, deps_.state, deps_.log);
}

}  // namespace palox::collector
