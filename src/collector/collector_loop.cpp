#include "collector/collector_loop.h"

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "collector/collector_events.h"
#include "collector/text_format.h"

namespace palox::collector {

std::vector<PingSample> LoopBuffers::take_pings() {
  std::lock_guard lock(pings->mutex);
  return std::exchange(pings->samples, {});
}

void LoopBuffers::put_back_pings(std::vector<PingSample> older) {
  std::lock_guard lock(pings->mutex);
  older.insert(older.end(), std::make_move_iterator(pings->samples.begin()),
               std::make_move_iterator(pings->samples.end()));
  pings->samples = std::move(older);
}

void LoopBuffers::write_all(CollectorStore& store, CollectorState& state, const LogSink& log) {
  auto telemetry = samples.take();
  auto ping_rows = take_pings();
  auto snapshots = router_snapshots.take();
  auto metrics = router_metrics.take();
  const std::string device = state.device_id.get();
  const auto session = state.session_id.get();
  if (device.empty() || !store.ready()) {
    // The last write there is: what cannot go anywhere is counted.
    const std::size_t rows = telemetry.size() + ping_rows.size() + snapshots.size() + metrics.size();
    if (rows > 0)
      log(fmt("[Collector] Final flush skipped: {} ({} rows lost)", device.empty() ? "no device ID" : "the store is not ready",
              rows));
    return;
  }
  auto report = [&log](const Status& written, std::string_view what, std::size_t rows) {
    if (!written) log(fmt("[Collector] Final {} flush failed ({} rows lost): {}", what, rows, written.error()));
  };
  if (!telemetry.empty()) report(store.insert_samples(device, telemetry), "vozedudoz", telemetry.size());
  if (!ping_rows.empty()) report(store.insert_pings(device, ping_rows), "ping", ping_rows.size());
  if (!snapshots.empty())
    report(store.insert_router_snapshots(session, device, snapshots), "router snapshot", snapshots.size());
  if (!metrics.empty()) report(store.insert_router_metrics(device, metrics), "router metrics", metrics.size());
}

CollectorLoop::CollectorLoop(LoopDeps deps) : deps_(std::move(deps)) {
  const Instant start = deps_.clock.now();
  tick_start_ = start;
  poll_timer_ = ping_timer_ = flush_timer_ = ping_flush_timer_ = router_snapshot_timer_ = five_minute_timer_ =
      hourly_timer_ = speed_test_timer_ = weather_timer_ = obstruction_timer_ = start;
  router_backoff_ = deps_.state.router_absent.load();
  // The closing count of an automatic session runs on the store worker after every write of
  // the rows buffered so far.
  auto after_writes = [this](std::function<void()> job) {
    store_worker().post([buffers = buffers_, &store = deps_.store, &state = deps_.state, log = deps_.log,
                         job = std::move(job)] {
      buffers->write_all(store, state, log);
      job();
    });
  };
  auto_sessions_ = std::make_unique<AutoSessions>(AutoSessionDeps{deps_.state, deps_.clock, deps_.auto_session_store,
                                                                  deps_.calendar, after_writes, deps_.log});
}

std::int64_t CollectorLoop::elapsed_ms(Instant since) const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(tick_start_ - since).count();
}

std::int64_t CollectorLoop::elapsed_s(Instant since) const {
  return std::chrono::duration_cast<std::chrono::seconds>(tick_start_ - since).count();
}

std::chrono::milliseconds CollectorLoop::poll_period() const {
  const std::uint64_t ms = dish_offline_ ? 5000 : deps_.state.poll_interval_ms.load();
  return std::chrono::milliseconds(std::max<std::uint64_t>(ms, 1));
}

Instant CollectorLoop::next_deadline() const {
  using namespace std::chrono_literals;
  Instant next = tick_start_ + kLongestWait;
  auto consider = [&next](Instant due) { next = std::min(next, due); };
  consider(poll_timer_ + poll_period());
  consider(ping_timer_ + 60s);
  consider(flush_timer_ + 10s);
  consider(ping_flush_timer_ + 60s);
  consider(five_minute_timer_ + 300s);
  consider(hourly_timer_ + 3600s);
  if (!router_backoff_) consider(speed_test_timer_ + 5s);
  consider(weather_timer_ + 1800s);
  if (obstruction_retry_at_) consider(*obstruction_retry_at_);
  return next;
}

asio::awaitable<void> CollectorLoop::run(std::function<bool()> keep_going) {
  const auto executor = co_await asio::this_coro::executor;
  auto wait = std::make_shared<asio::steady_timer>(executor);
  // A wake-up during a tick is kept for the next wait, which then does not wait at all.
  auto woken = std::make_shared<std::atomic<bool>>(false);
  deps_.state.waker.set([executor, timer = std::weak_ptr(wait), woken] {
    woken->store(true);
    asio::post(executor, [timer] {
      if (auto t = timer.lock()) t->cancel();
    });
  });
  struct Unhook {
    LoopWaker& waker;
    ~Unhook() { waker.set({}); }
  } unhook{deps_.state.waker};
  while (keep_going()) {
    if (!woken->exchange(false)) {
      const auto until = std::clamp(deps_.clock.until(next_deadline()), std::chrono::steady_clock::duration::zero(),
                                    std::chrono::steady_clock::duration(kLongestWait));
      wait->expires_after(until);
      std::error_code cancelled;  // a wake-up
      co_await wait->async_wait(asio::redirect_error(asio::use_awaitable, cancelled));
      woken->store(false);
      if (!keep_going()) break;
    }
    co_await tick();
  }
  finish();
}

asio::awaitable<void> CollectorLoop::tick() {
  if (auto failure = store_worker().take_failure()) std::rethrow_exception(failure);
  tick_start_ = deps_.clock.now();
  const bool flush_now = deps_.state.flush_now.exchange(false);
  auto_sessions_->step(tick_start_);

  report_hidden_window();

  if (elapsed_ms(poll_timer_) >= poll_period().count()) co_await poll_dish();

  const bool ping_now = deps_.state.ping_now.exchange(false);
  if (ping_now || elapsed_ms(ping_timer_) >= 60'000) start_ping_cycle(ping_now);

  if (flush_now || elapsed_ms(flush_timer_) >= 10'000) {
    flush_timer_ = tick_start_;
    flush_samples();
  }
  if (flush_now || elapsed_ms(ping_flush_timer_) >= 60'000) {
    ping_flush_timer_ = tick_start_;
    flush_pings();
  }
  obstruction_lookup();
  if (elapsed_s(five_minute_timer_) >= 300) {
    five_minute_timer_ = tick_start_;
    five_minute_rollup();
  }
  if (elapsed_s(hourly_timer_) >= 3600) {
    hourly_timer_ = tick_start_;
    hourly_rollup();
  }
  if (!router_backoff_ && elapsed_s(speed_test_timer_) >= 5) co_await speed_test_check();
  if (elapsed_s(weather_timer_) >= 1800) co_await weather_snapshot();
  co_await obstruction_snapshot();
}

void CollectorLoop::report_hidden_window() {
  const bool events_on = deps_.state.ui_events.load();
  if (!events_on && !was_hidden_) {
    hidden_since_ = tick_start_;
    rows_written_at_hide_ = rows_written();
  }
  if (events_on && was_hidden_) {
    const std::int64_t seconds = hidden_since_ ? elapsed_s(*hidden_since_) : 0;
    const std::uint64_t samples = (rows_written() - rows_written_at_hide_) + buffers_->samples.size();
    if (seconds >= 30) {
      log(fmt("[Collector] Hidden for {}s \u2014 {} sample(s) recorded ({}% of expected)", seconds, samples,
                      samples * 100 / static_cast<std::uint64_t>(seconds)));
    } else {
      log(fmt("[Collector] Hidden for {}s \u2014 {} sample(s) recorded", seconds, samples));
    }
    hidden_since_.reset();
  }
  was_hidden_ = !events_on;
}

void CollectorLoop::start_ping_cycle(bool /*ping_now*/) {
  ping_timer_ = tick_start_;
  if (dish_offline_) return;
  auto targets = deps_.state.ping_targets.get();
  if (targets.empty()) return;
  if (ping_in_flight_->exchange(true)) return;  // the previous cycle still runs
  deps_.pings.start(PingCycleJob{std::move(targets), deps_.state.session_id.get(), buffers_->pings, ping_in_flight_});
}

void CollectorLoop::flush_samples() {
  // A flush still out (a locked database) keeps the rows buffered for the next one.
  if (progress_->in_flight.load()) return;
  auto telemetry = buffers_->samples.take();
  auto snapshots = buffers_->router_snapshots.take();
  auto metrics = buffers_->router_metrics.take();
  // A store not ready yet: the rows stay buffered, within the hour kept, for a later flush.
  if (!deps_.store.ready())
    return put_back_failed(std::move(telemetry), std::move(snapshots), std::move(metrics), {});
  const std::string device = deps_.state.device_id.get();
  const auto session = deps_.state.session_id.get();
  if (device.empty()) {
    if (!telemetry.empty())
      log(fmt("[Collector] Vozedudoz flush skipped: no device ID ({} samples dropped)", telemetry.size()));
    return;
  }
  if (telemetry.empty() && snapshots.empty() && metrics.empty()) return;
  progress_->in_flight = true;
  store_worker().post([this, progress = progress_, &store = deps_.store, log = deps_.log, device, session,
                       telemetry = std::move(telemetry), snapshots = std::move(snapshots),
                       metrics = std::move(metrics)]() mutable {
    std::vector<VozedudozSample> keep_samples;
    std::vector<RouterSnapshotRow> keep_snapshots;
    std::vector<RouterMetricRow> keep_metrics;
    if (!telemetry.empty()) {
      if (auto written = store.insert_samples(device, telemetry); written) {
        progress->rows_written += telemetry.size();
        if (!progress->recording_logged.exchange(true))
          log(fmt("[Collector] Recording to {} \u2014 {} sample(s) written", device, telemetry.size()));
      } else {
        log(fmt("[Collector] Vozedudoz flush failed: {} ({} sample(s) kept for the next flush)", written.error(),
                telemetry.size()));
        keep_samples = std::move(telemetry);
      }
    }
    if (!snapshots.empty()) {
      if (auto written = store.insert_router_snapshots(session, device, snapshots); !written) {
        log(fmt("[Collector] Router snapshot flush failed: {}", written.error()));
        keep_snapshots = std::move(snapshots);
      }
    }
    if (!metrics.empty()) {
      if (auto written = store.insert_router_metrics(device, metrics); !written) {
        log(fmt("[Collector] Router metrics flush failed: {}", written.error()));
        keep_metrics = std::move(metrics);
      }
    }
    put_back_failed(std::move(keep_samples), std::move(keep_snapshots), std::move(keep_metrics), {});
    progress->in_flight = false;
  });
}

void CollectorLoop::put_back_failed(std::vector<VozedudozSample> samples, std::vector<RouterSnapshotRow> snapshots,
                                    std::vector<RouterMetricRow> metrics, std::vector<PingSample> pings) {
  // Kept only for an hour back from now; a batch that failed is written with the next flush.
  const std::int64_t oldest = deps_.clock.now_ms() - kRetainMs;
  if (!samples.empty()) {
    buffers_->samples.put_back(std::move(samples));
    if (const std::size_t dropped = buffers_->samples.drop_older_than(oldest))
      log(fmt("[Collector] Vozedudoz buffer holds over an hour: {} oldest sample(s) dropped", dropped));
  }
  if (!snapshots.empty()) {
    buffers_->router_snapshots.put_back(std::move(snapshots));
    buffers_->router_snapshots.drop_older_than(oldest);
  }
  if (!metrics.empty()) {
    buffers_->router_metrics.put_back(std::move(metrics));
    buffers_->router_metrics.drop_older_than(oldest);
  }
  if (!pings.empty()) {
    buffers_->put_back_pings(std::move(pings));
    std::lock_guard lock(buffers_->pings->mutex);
    if (const std::size_t dropped = std::erase_if(buffers_->pings->samples,
                                                  [oldest](const PingSample& p) { return p.timestamp < oldest; }))
      log(fmt("[Collector] Ping buffer holds over an hour: {} oldest sample(s) dropped", dropped));
  }
}

void CollectorLoop::flush_pings() {
  if (progress_->ping_flush_in_flight.load()) return;
  auto samples = buffers_->take_pings();
  if (samples.empty()) return;
  const std::string device = deps_.state.device_id.get();
  if (device.empty()) {
    log(fmt("[Collector] Ping flush skipped: no device ID ({} samples dropped)", samples.size()));
    return;
  }
  if (!deps_.store.ready()) return put_back_failed({}, {}, {}, std::move(samples));
  progress_->ping_flush_in_flight = true;
  store_worker().post([this, progress = progress_, &store = deps_.store, log = deps_.log, device,
                       samples = std::move(samples)]() mutable {
    if (auto written = store.insert_pings(device, samples); !written) {
      log(fmt("[Collector] Ping flush failed: {} ({} sample(s) kept for the next flush)", written.error(),
              samples.size()));
      put_back_failed({}, {}, {}, std::move(samples));
    }
    progress->ping_flush_in_flight = false;
  });
}

void CollectorLoop::five_minute_rollup() {
  const std::string device = deps_.state.device_id.get();
  if (device.empty() || !deps_.store.ready()) return;
  // A bucket is aggregated once; its last samples must be in the table first (the worker
  // runs the jobs in order).
  flush_samples();
  const std::int64_t b = deps_.clock.now_ms() / 300'000 * 300'000;
  store_worker().post([&store = deps_.store, log = deps_.log, device, b] {
    if (auto done = store.aggregate_5min(device, b - 300'000, b); !done)
      log(fmt("[Collector] 5-min aggregation failed: {}", done.error()));
  });
}

void CollectorLoop::hourly_rollup() {
  const std::string device = deps_.state.device_id.get();
  if (device.empty() || !deps_.store.ready()) return;
  flush_samples();
  flush_pings();
  const std::int64_t now = deps_.clock.now_ms();
  store_worker().post([&store = deps_.store, log = deps_.log, device, now] {
    const std::int64_t h = now / 3'600'000 * 3'600'000;
    const std::int64_t from = h - 3'600'000;
    if (auto inserted = store.aggregate_hourly_telemetry(device, from, h); !inserted) {
      log(fmt("[Collector] Hourly telemetry aggregation failed: {}", inserted.error()));
    } else if (*inserted > 0) {
      if (auto p95 = store.fill_hourly_p95(device, from, h); !p95)
        log(fmt("[Collector] Hourly telemetry aggregation failed: {}", p95.error()));
    }
    if (auto pings = store.aggregate_hourly_pings(device, from, h); !pings)
      log(fmt("[Collector] Hourly ping aggregation failed: {}", pings.error()));
    if (auto pruned = store.prune_router_metrics(now - 172'800'000); !pruned)
      log(fmt("[Collector] Router metrics prune failed: {}", pruned.error()));
  });
}

void CollectorLoop::connection_event(std::string_view type, const std::optional<std::string>& cause) {
  const std::string device = deps_.state.device_id.get();
  if (device.empty() || !deps_.store.ready()) return;
  // On the store worker: a locked database must not hold the poll.
  store_worker().post([&store = deps_.store, log = deps_.log, device, at = deps_.clock.now_ms(), type = std::string(type),
                       cause] {
    if (auto written = store.insert_connection_event(device, at, type, cause); !written)
      log(fmt("[Collector] Connection event write failed: {}", written.error()));
  });
}

void CollectorLoop::finish() {
  store_worker().drain();  // a failed batch it puts back is written below
  if (AppHandle handle = deps_.state.app_handle.get()) {
    deps_.glance.online = false;
    deps_.glance.collecting = false;
    deps_.glance.tray_texts.set({});
    deps_.glance.tray_values.set({glance::TrayValuesKind::Offline, 0, 0, 0});
    dispatch_tray_update(handle, deps_.glance);
  }
  buffers_->write_all(deps_.store, deps_.state, deps_.log);
}

}  // namespace palox::collector
