#include "collector/loop_steps.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "collector/blocking_call.h"
#include "collector/obstruction_map.h"
#include "collector/speed_test.h"
#include "collector/status_reader.h"
#include "collector/text_format.h"

namespace palox::collector {

AutoSessionStep::AutoSessionStep(StepContext& context) : context_(context) {
  const LoopDeps& deps = context.deps;
  // The closing count of an automatic session runs on the store worker after every write of
  // the rows buffered so far.
  auto after_writes = [&context](std::function<void()> job) {
    context.worker.post([buffers = context.buffers, &store = context.store(), &state = context.state(),
                         log = context.deps.log, job = std::move(job)] {
      buffers->write_all(store, state, log);
      job();
    });
  };
  sessions_ = std::make_unique<AutoSessions>(
      AutoSessionDeps{deps.state, deps.clock, deps.auto_session_store, deps.calendar, after_writes, deps.log});
}

bool NotificationStep::due(const Tick& tick) {
  return context_.dish_news_to_show();
}

void NotificationStep::run(const Tick& tick) {
  const VozedudozSample& s = context_.dish.sample;
  const NotifySample sample = context_.dish.answered
                                  ? NotifySample{s.obstruction.value_or(0.0), s.latency.value_or(0.0), true,
                                                 s.download.value_or(std::numeric_limits<double>::quiet_NaN())}
                                  : NotifySample{0, 0, false};
  const LoopDeps& deps = context_.deps;
  auto due = context_.notifications().evaluate(sample, deps.clock.now_ms());
  if (due.empty()) return;
  auto notifier = deps.notifier ? deps.notifier : collector_notifier();
  auto deliver = [notifier, due = std::move(due), log = deps.log] { deliver_notifications(*notifier, due, log); };
  // Showing is a D-Bus round trip that may wait; the poll does not.
  if (deps.spawn_blocking) deps.spawn_blocking(std::move(deliver));
  else deliver();
}

bool PingStep::due(const Tick& tick) {
  return context_.state().ping_now.exchange(false) || reached(tick, started_at_, kPeriod);
}

void PingStep::run(const Tick& tick) {
  started_at_ = tick.now;
  if (context_.dish.offline) return;
  auto targets = context_.state().ping_targets.get();
  if (targets.empty()) return;
  if (in_flight_->exchange(true)) return;  // the previous cycle still runs
  context_.deps.pings.start(
      PingCycleJob{std::move(targets), context_.state().session_id.get(), context_.buffers->pings, in_flight_});
}

asio::awaitable<void> WeatherStep::run_async(Tick tick) {
  asked_at_ = tick.now;
  const LoopDeps& deps = context_.deps;
  const auto key = deps.state.weather_api_key.get();
  if (!key || !deps.fetch_weather) co_return;
  std::optional<double> lat, lon;
  if (const GpsFix fix = deps.state.external_fix.get(); fix.latitude && fix.longitude) {
    lat = fix.latitude;
    lon = fix.longitude;
  } else if (const ManualPosition manual = deps.state.manual_position.get(); manual.latitude && manual.longitude) {
    lat = manual.latitude;
    lon = manual.longitude;
  } else {
    co_return;
  }
  // Named first: a lambda built inside the co_await expression is destroyed twice by GCC 12.
  std::function<Result<std::string>()> work = [fetch = deps.fetch_weather, lat = *lat, lon = *lon,
                                               key = *key]() -> Result<std::string> {
    try {
      return fetch(lat, lon, key);
    } catch (const std::exception& e) {
      return std::unexpected(fmt("Request failed: {}", e.what()));
    }
  };
  auto answer = co_await await_blocking<Result<std::string>>(deps.spawn_blocking, std::move(work),
                                                             deps.runtime_keep_alive);
  if (!answer) {
    context_.log(fmt("[Collector] Weather fetch failed: {}", answer.error()));
    co_return;
  }
  if (!deps.state.weather_announced.exchange(true)) context_.log("[Collector] Background weather polling active");
  if (!deps.store.ready()) co_return;
  std::string device = deps.state.device_id.get();
  if (device.empty()) device = "unknown";
  context_.worker.post([&store = deps.store, log = deps.log, device, now = deps.clock.now_ms(),
                        body = std::move(*answer)] {
    if (auto written = store.insert_weather_snapshot(device, now, body); !written)
      log(fmt("[Collector] Weather snapshot write failed: {}", written.error()));
  });
}

std::optional<Instant> ObstructionStep::next_due() const {
  // A retry the dish cannot take now is no deadline: one passed would have the loop spin.
  if (!looked_up_ || context_.dish.offline) return std::nullopt;
  return retry_at_;
}

bool ObstructionStep::due(const Tick& tick) {
  // Nothing comes back from the store before the first look-up, which needs the terminal.
  if (!looked_up_) return !context_.state().device_id.get().empty();
  {
    std::lock_guard lock(answers_->mutex);
    if (answers_->write_failure || answers_->stored) return true;
  }
  return snapshot_due(tick);
}

bool ObstructionStep::snapshot_due(const Tick& tick) const {
  if (!looked_up_ || context_.dish.offline || !reached(tick, taken_at_, kPeriod)) return false;
  if (retry_at_ && tick.now < *retry_at_) return false;
  return !context_.state().device_id.get().empty();
}

void ObstructionStep::look_up(const Tick& tick) {
  if (looked_up_) return;
  const std::string device = context_.state().device_id.get();
  if (device.empty()) return;  // tried again at the next tick
  auto shared = answers_;
  std::unique_lock lock(shared->mutex);
  if (!shared->asked) {
    if (!context_.store().ready()) {
      looked_up_ = true;
      return;
    }
    shared->asked = true;
    lock.unlock();
    // Asked on the store worker; a locked database must not hold the loop.
    context_.worker.post([shared, &store = context_.store(), log = context_.deps.log, device] {
      auto newest = store.latest_obstruction_snapshot_time(device);
      if (!newest) log(fmt("[Collector] Obstruction snapshot DB check failed: {}", newest.error()));
      std::lock_guard done(shared->mutex);
      shared->answered = true;
      if (newest) shared->newest = *newest;
    });
    lock.lock();
  }
  if (!shared->answered) return;  // looked at again at the next tick
  looked_up_ = true;
  if (!shared->newest) return;
  const std::int64_t age_ms = context_.clock().now_ms() - *shared->newest;
  // The steady clock's instants are signed, so a due time before its origin is fine.
  if (age_ms >= 0 && age_ms < 86'400'000) taken_at_ = tick.now - std::chrono::seconds(age_ms / 1000);
}

void ObstructionStep::skip(const Tick& tick, const std::string& why) {
  context_.log(fmt("[Collector] Obstruction snapshot skipped: {}", why));
  // Not at every tick while the cause lasts: the next try waits, longer each time.
  backoff_ = backoff_.count() == 0 ? std::chrono::seconds(kFirstRetry)
                                   : std::min<std::chrono::seconds>(backoff_ * 2, kLongestRetry);
  retry_at_ = tick.now + backoff_;
}

asio::awaitable<void> ObstructionStep::run_async(Tick tick) {
  look_up(tick);
  std::optional<std::string> write_failure;
  {
    std::lock_guard lock(answers_->mutex);
    write_failure = std::exchange(answers_->write_failure, std::nullopt);
    if (std::exchange(answers_->stored, false)) backoff_ = std::chrono::seconds(0);
  }
  if (write_failure) {
    // The snapshot taken last was not stored: due again, after the back-off.
    taken_at_ = tick.now - kPeriod;
    skip(tick, *write_failure);
  }
  if (!snapshot_due(tick)) co_return;
  const std::string device = context_.state().device_id.get();
  auto reply = co_await context_.deps.devices.request(Device::Dish, "dish_get_obstruction_map", std::nullopt);
  if (!reply) co_return skip(tick, reply.error());
  Json document;
  try {
    document = Json::parse(reply->json());
  } catch (const Json::exception& e) {
    co_return skip(tick, fmt("bad JSON: {}", e.what()));
  }
  auto map = read_obstruction_map(document);
  if (!map) co_return skip(tick, map.error());
  auto packed = zstd_compress(map->snr_blob, 3);
  if (!packed) co_return skip(tick, packed.error());
  ObstructionSnapshotRow row;
  row.device_id = device;
  row.timestamp = context_.clock().now_ms();
  row.fraction_obstructed = context_.state().latest_obstruction.get();
  row.num_rows = map->num_rows;
  row.num_cols = map->num_cols;
  row.snr_data = std::move(*packed);
  row.min_elevation_deg = map->min_elevation_deg;
  row.max_theta_deg = map->max_theta_deg;
  // Written on the store worker; a failure comes back to the next tick as a skipped snapshot.
  taken_at_ = tick.now;
  retry_at_.reset();
  context_.worker.post([shared = answers_, &store = context_.store(), log = context_.deps.log, row = std::move(row),
                        raw = map->snr_blob.size()] {
    if (auto written = store.insert_obstruction_snapshot(row); !written) {
      std::lock_guard lock(shared->mutex);
      shared->write_failure = written.error();
      return;
    }
    log(fmt("[Collector] Obstruction snapshot captured ({} bytes compressed from {} bytes raw)", row.snr_data.size(),
            raw));
    std::lock_guard lock(shared->mutex);
    shared->stored = true;
  });
}

}  // namespace palox::collector
