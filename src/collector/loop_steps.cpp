// The slower steps of the tick: speed-test status, weather and obstruction snapshots, and
// the threshold notifications after a dish status.
#include <nlohmann/json.hpp>

#include "collector/blocking_call.h"
#include "collector/collector_loop.h"
#include "collector/obstruction_map.h"
#include "collector/speed_test.h"
#include "collector/status_reader.h"
#include "collector/text_format.h"

namespace palox::collector {

namespace {
constexpr auto kFirstObstructionRetry = std::chrono::seconds(60);
constexpr auto kLongestObstructionRetry = std::chrono::seconds(3600);
}  // namespace

void CollectorLoop::notify(const NotifySample& sample) {
  auto due = notifications().evaluate(sample, deps_.clock.now_ms());
  if (due.empty()) return;
  auto notifier = deps_.notifier ? deps_.notifier : collector_notifier();
  auto deliver = [notifier, due = std::move(due), log = deps_.log] { deliver_notifications(*notifier, due, log); };
  // Showing is a D-Bus round trip that may wait; the poll does not.
  if (deps_.spawn_blocking) deps_.spawn_blocking(std::move(deliver));
  else deliver();
}

asio::awaitable<void> CollectorLoop::speed_test_check() {
  speed_test_timer_ = tick_start_;
  auto reply = co_await deps_.devices.request(Device::Router, "get_speedtest_status", kRouterBudget);
  if (!reply) co_return;
  auto document = Json::parse(reply->json(), nullptr, false);
  if (document.is_discarded()) co_return;
  follow_speed_test(read_speed_test_status(document), deps_.state, deps_.store, deps_.clock.now_ms(), deps_.log,
                    &store_worker());
}

asio::awaitable<void> CollectorLoop::weather_snapshot() {
  weather_timer_ = tick_start_;
  const auto key = deps_.state.weather_api_key.get();
  if (!key || !deps_.fetch_weather) co_return;
  std::optional<double> lat, lon;
  if (const GpsFix fix = deps_.state.external_fix.get(); fix.latitude && fix.longitude) {
    lat = fix.latitude;
    lon = fix.longitude;
  } else if (const ManualPosition manual = deps_.state.manual_position.get(); manual.latitude && manual.longitude) {
    lat = manual.latitude;
    lon = manual.longitude;
  } else {
    co_return;
  }
  using Answer = std::expected<std::string, std::string>;
  // Named first: a lambda built inside the co_await expression is destroyed twice by GCC 12.
  std::function<Answer()> work = [fetch = deps_.fetch_weather, lat = *lat, lon = *lon, key = *key]() -> Answer {
    try {
      return fetch(lat, lon, key);
    } catch (const std::exception& e) {
      return std::unexpected(fmt("Request failed: {}", e.what()));
    }
  };
  auto answer = co_await await_blocking<Answer>(deps_.spawn_blocking, std::move(work), deps_.runtime_keep_alive);
  if (!answer) {
    log(fmt("[Collector] Weather fetch failed: {}", answer.error()));
    co_return;
  }
  if (!deps_.state.weather_announced.exchange(true)) log("[Collector] Background weather polling active");
  if (!deps_.store.ready()) co_return;
  std::string device = deps_.state.device_id.get();
  if (device.empty()) device = "unknown";
  store_worker().post([&store = deps_.store, log = deps_.log, device, now = deps_.clock.now_ms(),
                       body = std::move(*answer)] {
    if (auto written = store.insert_weather_snapshot(device, now, body); !written)
      log(fmt("[Collector] Weather snapshot write failed: {}", written.error()));
  });
}

void CollectorLoop::obstruction_lookup() {
  if (obstruction_lookup_done_) return;
  const std::string device = deps_.state.device_id.get();
  if (device.empty()) return;  // tried again at the next tick
  auto shared = obstruction_store_;
  std::unique_lock lock(shared->mutex);
  if (!shared->asked) {
    if (!deps_.store.ready()) {
      obstruction_lookup_done_ = true;
      return;
    }
    shared->asked = true;
    lock.unlock();
    // Asked on the store worker; a locked database must not hold the loop.
    store_worker().post([shared, &store = deps_.store, log = deps_.log, device] {
      auto newest = store.latest_obstruction_snapshot_time(device);
      if (!newest) log(fmt("[Collector] Obstruction snapshot DB check failed: {}", newest.error()));
      std::lock_guard done(shared->mutex);
      shared->answered = true;
      if (newest) shared->newest = *newest;
    });
    lock.lock();
  }
  if (!shared->answered) return;  // looked at again at the next tick
  obstruction_lookup_done_ = true;
  if (!shared->newest) return;
  const std::int64_t age_ms = deps_.clock.now_ms() - *shared->newest;
  // The steady clock's instants are signed, so a due time before its origin is fine.
  if (age_ms >= 0 && age_ms < 86'400'000) obstruction_timer_ = tick_start_ - std::chrono::seconds(age_ms / 1000);
}

void CollectorLoop::skip_obstruction(const std::string& why) {
  log(fmt("[Collector] Obstruction snapshot skipped: {}", why));
  // Not at every tick while the cause lasts: the next try waits, longer each time.
  obstruction_backoff_ = obstruction_backoff_.count() == 0
                             ? std::chrono::seconds(kFirstObstructionRetry)
                             : std::min<std::chrono::seconds>(obstruction_backoff_ * 2, kLongestObstructionRetry);
  obstruction_retry_at_ = tick_start_ + obstruction_backoff_;
}

asio::awaitable<void> CollectorLoop::obstruction_snapshot() {
  std::optional<std::string> write_failure;
  {
    std::lock_guard lock(obstruction_store_->mutex);
    write_failure = std::exchange(obstruction_store_->write_failure, std::nullopt);
    if (std::exchange(obstruction_store_->stored, false)) obstruction_backoff_ = std::chrono::seconds(0);
  }
  if (write_failure) {
    // The snapshot taken last was not stored: due again, after the back-off.
    obstruction_timer_ = tick_start_ - std::chrono::seconds(86'400);
    skip_obstruction(*write_failure);
  }
  if (!obstruction_lookup_done_ || dish_offline_ || elapsed_s(obstruction_timer_) < 86'400) co_return;
  if (obstruction_retry_at_ && tick_start_ < *obstruction_retry_at_) co_return;
  const std::string device = deps_.state.device_id.get();
  if (device.empty()) co_return;
  auto reply = co_await deps_.devices.request(Device::Dish, "dish_get_obstruction_map", std::nullopt);
  if (!reply) co_return skip_obstruction(reply.error());
  Json document;
  try {
    document = Json::parse(reply->json());
  } catch (const Json::exception& e) {
    co_return skip_obstruction(fmt("bad JSON: {}", e.what()));
  }
  auto map = read_obstruction_map(document);
  if (!map) co_return skip_obstruction(map.error());
  auto packed = zstd_compress(map->snr_blob, 3);
  if (!packed) co_return skip_obstruction(packed.error());
  ObstructionSnapshotRow row;
  row.device_id = device;
  row.timestamp = deps_.clock.now_ms();
  row.fraction_obstructed = deps_.state.latest_obstruction.get();
  row.num_rows = map->num_rows;
  row.num_cols = map->num_cols;
  row.snr_data = std::move(*packed);
  row.min_elevation_deg = map->min_elevation_deg;
  row.max_theta_deg = map->max_theta_deg;
  // Written on the store worker; a failure comes back to the next tick as a skipped snapshot.
  obstruction_timer_ = tick_start_;
  obstruction_retry_at_.reset();
  store_worker().post([shared = obstruction_store_, &store = deps_.store, log = deps_.log, row = std::move(row),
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
