#include "collector/collector_loop.h"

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

void LoopBuffers::write_all(CollectorStore& store, CollectorState& state, const LogSink& log) {
  auto telemetry = samples.take();
  auto ping_rows = take_pings();
  auto snapshots = router_snapshots.take();
  auto metrics = router_metrics.take();
  const std::string device = state.device_id.get();
  const auto session = state.session_id.get();
  if (device.empty() || !store.ready()) return;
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
      hourly_timer_ = start;
  router_backoff_ = deps_.state.router_absent.load();
}

std::int64_t CollectorLoop::elapsed_ms(Instant since) const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(tick_start_ - since).count();
}

std::int64_t CollectorLoop::elapsed_s(Instant since) const {
  return std::chrono::duration_cast<std::chrono::seconds>(tick_start_ - since).count();
}

asio::awaitable<void> CollectorLoop::run(std::function<bool()> keep_going) {
  asio::steady_timer sleep(co_await asio::this_coro::executor);
  while (keep_going()) {
    sleep.expires_after(kTick);
    co_await sleep.async_wait(asio::use_awaitable);
    co_await tick();
  }
  finish();
}

asio::awaitable<void> CollectorLoop::tick() {
  tick_start_ = deps_.clock.now();
  const bool flush_now = deps_.state.flush_now.exchange(false);
  const std::uint64_t poll_ms = deps_.state.poll_interval_ms.load();

  report_hidden_window();

  const std::int64_t poll_period = dish_offline_ ? 5000 : static_cast<std::int64_t>(poll_ms);
  if (elapsed_ms(poll_timer_) >= poll_period) co_await poll_dish();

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
  if (elapsed_s(five_minute_timer_) >= 300) {
    five_minute_timer_ = tick_start_;
    five_minute_rollup();
  }
  if (elapsed_s(hourly_timer_) >= 3600) {
    hourly_timer_ = tick_start_;
    hourly_rollup();
  }
}

void CollectorLoop::report_hidden_window() {
  const bool events_on = deps_.state.ui_events.load();
  if (!events_on && !was_hidden_) {
    hidden_since_ = tick_start_;
    rows_written_at_hide_ = rows_written_;
  }
  if (events_on && was_hidden_) {
    const std::int64_t seconds = hidden_since_ ? elapsed_s(*hidden_since_) : 0;
    const std::uint64_t samples = (rows_written_ - rows_written_at_hide_) + buffers_->samples.size();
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
  auto telemetry = buffers_->samples.take();
  auto snapshots = buffers_->router_snapshots.take();
  auto metrics = buffers_->router_metrics.take();
  const std::string device = deps_.state.device_id.get();
  const auto session = deps_.state.session_id.get();
  if (device.empty()) {
    if (!telemetry.empty())
      log(fmt("[Collector] Vozedudoz flush skipped: no device ID ({} samples dropped)", telemetry.size()));
    return;
  }
  if (!deps_.store.ready()) return;
  if (!telemetry.empty()) {
    if (auto written = deps_.store.insert_samples(device, telemetry); written) {
      rows_written_ += telemetry.size();
      if (!recording_logged_) {
        recording_logged_ = true;
        log(fmt("[Collector] Recording to {} \u2014 {} sample(s) written", device, telemetry.size()));
      }
    } else {
      log(fmt("[Collector] Vozedudoz flush failed: {}", written.error()));
    }
  }
  if (!snapshots.empty()) {
    if (auto written = deps_.store.insert_router_snapshots(session, device, snapshots); !written)
      log(fmt("[Collector] Router snapshot flush failed: {}", written.error()));
  }
  if (!metrics.empty()) {
    if (auto written = deps_.store.insert_router_metrics(device, metrics); !written)
      log(fmt("[Collector] Router metrics flush failed: {}", written.error()));
  }
}

void CollectorLoop::flush_pings() {
  auto samples = buffers_->take_pings();
  if (samples.empty()) return;
  const std::string device = deps_.state.device_id.get();
  if (device.empty()) {
    log(fmt("[Collector] Ping flush skipped: no device ID ({} samples dropped)", samples.size()));
    return;
  }
  if (!deps_.store.ready()) return;
  if (auto written = deps_.store.insert_pings(device, samples); !written)
    log(fmt("[Collector] Ping flush failed: {}", written.error()));
}

void CollectorLoop::five_minute_rollup() {
  const std::string device = deps_.state.device_id.get();
  if (device.empty() || !deps_.store.ready()) return;
  // A bucket is aggregated once; its last samples must be in the table first.
  flush_samples();
  const std::int64_t b = deps_.clock.now_ms() / 300'000 * 300'000;
  if (auto done = deps_.store.aggregate_5min(device, b - 300'000, b); !done)
    log(fmt("[Collector] 5-min aggregation failed: {}", done.error()));
}

void CollectorLoop::hourly_rollup() {
  const std::string device = deps_.state.device_id.get();
  if (device.empty() || !deps_.store.ready()) return;
  flush_samples();
  flush_pings();
  const std::int64_t now = deps_.clock.now_ms();
  const std::int64_t h = now / 3'600'000 * 3'600'000;
  const std::int64_t from = h - 3'600'000;
  if (auto inserted = deps_.store.aggregate_hourly_telemetry(device, from, h); !inserted) {
    log(fmt("[Collector] Hourly telemetry aggregation failed: {}", inserted.error()));
  } else if (*inserted > 0) {
    if (auto p95 = deps_.store.fill_hourly_p95(device, from, h); !p95)
      log(fmt("[Collector] Hourly telemetry aggregation failed: {}", p95.error()));
  }
  if (auto pings = deps_.store.aggregate_hourly_pings(device, from, h); !pings)
    log(fmt("[Collector] Hourly ping aggregation failed: {}", pings.error()));
  if (auto pruned = deps_.store.prune_router_metrics(now - 172'800'000); !pruned)
    log(fmt("[Collector] Router metrics prune failed: {}", pruned.error()));
}

void CollectorLoop::connection_event(std::string_view type, const std::optional<std::string>& cause) {
  const std::string device = deps_.state.device_id.get();
  if (device.empty() || !deps_.store.ready()) return;
  if (auto written = deps_.store.insert_connection_event(device, deps_.clock.now_ms(), type, cause); !written)
    log(fmt("[Collector] Connection event write failed: {}", written.error()));
}

void CollectorLoop::finish() {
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
