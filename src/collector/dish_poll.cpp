// The dish poll of the collector loop: status, terminal identity and firmware, history,
// location and router requests, the live feed and the offline probe mode.
#include <cmath>
#include <variant>
#include "collector/text_format.h"

#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "collector/collector_events.h"
#include "collector/collector_loop.h"
#include "collector/status_reader.h"
#include "collector/tray_text.h"

namespace palox::collector {

namespace {


glance::GlanceSample glance_point(const VozedudozSample& s, bool with_obstruction) {
  glance::GlanceSample p;
  p.t = s.timestamp;
  p.online = true;
  p.download = s.download;
  p.upload = s.upload;
  p.latency = s.latency;
  p.dropRate = s.drop_rate;
  if (with_obstruction) p.obstruction = s.obstruction;
  p.power = s.power;
  return p;
}

// A pre-switch batch is tried this often (each try may wait out the busy time-out) before it
// counts as lost: its rows belong to the old terminal, so the buffers cannot keep them.
constexpr int kPreSwitchAttempts = 3;

}  // namespace

asio::awaitable<void> CollectorLoop::poll_dish() {
  // Kept on the schedule's grid: a late wake-up does not push the next poll back, and the
  // polls missed while a request hung are skipped rather than made up in a burst.
  const auto period = poll_period();
  poll_timer_ += period * ((tick_start_ - poll_timer_) / period);
  auto reply = co_await deps_.devices.request(Device::Dish, "get_status", std::nullopt);
  if (!reply) {
    on_dish_failure();
    co_return;
  }
  dish_failures_ = 0;
  if (context_.dish.offline) {
    context_.dish.offline = false;
    log("[Collector] Dish back online");
    connection_event("online", std::nullopt);
  }
  auto document = status_reader_.read(*reply, deps_.log);
  if (!document) co_return;
  VozedudozSample sample;
  DeviceInfo info;
  std::string dish_state;
  std::visit(
      [&](const auto& doc) {
        const auto& status = dish_status_object(doc);
        sample = read_dish_sample(status, deps_.clock.now_ms());
        info = read_device_info(status);
        dish_state = dish_state_text(status);
      },
      *document);
  terminal_identity(info.id);
  deps_.state.latest_obstruction.set(sample.obstruction ? std::optional(*sample.obstruction / 100.0) : std::nullopt);
  track_firmware(info.software_version);

  co_await side_requests(sample);

  sample.session_id = deps_.state.session_id.get();
  buffers_->samples.push(sample);
  emit_collector_event(deps_.state, "collector:dish", *reply);
  context_.dish.answered_at = tick_start_;
  context_.dish.sample = sample;
  context_.dish.dish_state = dish_state;
  if (deps_.state.app_handle.get()) {
    live_feed(sample, dish_state);
    notify({sample.obstruction.value_or(0.0), sample.latency.value_or(0.0), true,
            sample.download.value_or(std::numeric_limits<double>::quiet_NaN())});
  }
}

namespace {

// The answers of one poll's history and location requests, as far as they came in time.
struct SideWait {
  explicit SideWait(const asio::any_io_executor& ex) : wake(ex) {}
  asio::steady_timer wake;
  int pending = 0;
  bool waiting = true;
  void one_done() {
    if (--pending == 0 && waiting) wake.cancel();
  }
};

}  // namespace

asio::awaitable<void> CollectorLoop::side_requests(VozedudozSample& sample) {
  // Both go out together and each is handled when it answers; the poll waits for them only
  // up to a budget, so a slow history or location never holds the status poll back.
  auto ex = co_await asio::this_coro::executor;
  auto wait = std::make_shared<SideWait>(ex);
  const Instant poll_start = tick_start_;
  struct LocationOutcome {
    bool asked = false, answered = false;
    std::optional<GpsFix> position;
  };
  auto location = std::make_shared<LocationOutcome>();
  // A failure inside a request's handling ends the loop's run like one in the tick.
  auto rethrow = [](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  };
  if (!history_in_flight_) {
    history_in_flight_ = true;
    ++wait->pending;
    asio::co_spawn(ex, [this, wait]() -> asio::awaitable<void> {
      auto history = co_await deps_.devices.request(Device::Dish, "get_history", std::nullopt);
      history_in_flight_ = false;
      if (history) {
        if (auto parsed = history_reader_.read(*history, deps_.log)) {
          latest_power_ = std::visit([](const auto& doc) { return history_power(doc); }, *parsed);
          latest_power_at_ = deps_.clock.now();
          if (latest_power_) emit_collector_event(deps_.state, "collector:power", Json(*latest_power_).dump());
          seed_glance(*parsed);
          seed_store(*parsed);
        }
      }
      wait->one_done();
    }, rethrow);
  }
  if (!deps_.state.external_gps_active.load() && deps_.state.gps_failures.load() <= 4) {
    location->asked = true;
    if (!location_in_flight_) {
      location_in_flight_ = true;
      ++wait->pending;
      asio::co_spawn(ex, [this, wait, location]() -> asio::awaitable<void> {
        auto reply = co_await deps_.devices.request(Device::Dish, "get_location", std::nullopt);
        location_in_flight_ = false;
        location->position = use_location_reply(reply);
        location->answered = true;
        wait->one_done();
      }, rethrow);
    }
  }
  if (wait->pending > 0) {
    wait->wake.expires_after(kSideRequestBudget);
    std::error_code ec;
    co_await wait->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  wait->waiting = false;
  // The power of a history answer that came during this poll.
  if (latest_power_at_ && *latest_power_at_ >= poll_start) sample.power = latest_power_;
  std::optional<GpsFix> position;
  if (location->answered && location->position) position = location->position;
  else if (!location->answered) position = deps_.state.external_fix.get();  // not asked, or still out
  if (location->answered && !location->position) co_return;                // not JSON: no position
  if (position) {
    sample.gps_lat = position->latitude;
    sample.gps_lon = position->longitude;
    sample.gps_alt = position->altitude;
  }
}

void CollectorLoop::on_dish_failure() {
  ++dish_failures_;
  if (dish_failures_ <= 2 || context_.dish.offline) return;
  context_.dish.offline = true;
  emit_collector_event(deps_.state, "collector:dish-offline", std::string());
  if (AppHandle handle = deps_.state.app_handle.get()) {
    push_glance_point(deps_.glance, {deps_.clock.now_ms(), false, {}, {}, {}, {}, {}, {}});
    deps_.glance.online = false;
    deps_.glance.tray_texts.set({std::nullopt, std::string("Dish offline.")});
    deps_.glance.tray_values.set({glance::TrayValuesKind::Offline, 0, 0, 0});
    dispatch_tray_update(handle, deps_.glance);
    if (deps_.glance.glance_events_enabled.load()) emit_to_glance(handle, "glance:offline");
  }
  if (deps_.state.app_handle.get()) notify({0, 0, false});
  log(fmt("[Collector] Dish offline \u2014 entering probe mode after {} failures", dish_failures_));
  connection_event("offline", std::string("probe_timeout"));
}

void CollectorLoop::terminal_identity(const std::optional<std::string>& id) {
  if (!id) return;
  const std::string current = deps_.state.device_id.get();
  if (current == *id) return;
  if (current.empty()) {
    log(fmt("[Collector] Terminal identified from dish status: {}", *id));
    deps_.state.device_id.set(*id);
    return;
  }
  if (deps_.store.ready()) {
    // Written under the old terminal on the store worker, so a locked database holds no poll;
    // the rows are kept through a few busy waits and counted on the log if they still fail.
    store_worker().post([&store = deps_.store, log = deps_.log, current, session = deps_.state.session_id.get(),
                         samples = buffers_->samples.take(), pings = buffers_->take_pings(),
                         snapshots = buffers_->router_snapshots.take(), metrics = buffers_->router_metrics.take()] {
      std::size_t written = 0;
      auto write = [&](const auto& rows, auto&& insert, const char* what) {
        if (rows.empty()) return;
        Status ok;
        for (int attempt = 0; attempt < kPreSwitchAttempts; ++attempt)
          if ((ok = insert(rows))) break;
        if (ok) written += rows.size();
        else log(fmt("[Collector] Pre-switch {} flush failed ({} rows lost): {}", what, rows.size(), ok.error()));
      };
      write(samples, [&](const auto& r) { return store.insert_samples(current, r); }, "vozedudoz");
      write(pings, [&](const auto& r) { return store.insert_pings(current, r); }, "ping");
      write(snapshots, [&](const auto& r) { return store.insert_router_snapshots(session, current, r); }, "snapshot");
      write(metrics, [&](const auto& r) { return store.insert_router_metrics(current, r); }, "metrics");
      if (written > 0) log(fmt("[Collector] Flushed {} buffered row(s) to {} before terminal change", written, current));
    });
    notifications().reset_metrics();
  }
  context_.dish.terminal_changed_at = tick_start_;
  log(fmt("[Collector] Terminal changed: {} -> {}", current, *id));
  deps_.state.remembered_firmware.set(std::nullopt);
  deps_.state.device_id.set(*id);
}

void CollectorLoop::track_firmware(const std::optional<std::string>& version) {
  if (!version) return;
  // Read and replaced in one step: only the loop writes it.
  const auto remembered = deps_.state.remembered_firmware.get();
  if (remembered == version) return;
  const std::string device = deps_.state.device_id.get();
  if (device.empty()) return;
  if (remembered && deps_.store.ready()) {
    store_worker().post([&store = deps_.store, log = deps_.log, device, at = deps_.clock.now_ms(), now = *version,
                         before = *remembered] {
      if (auto ok = store.insert_firmware_event(device, at, now, before); ok)
        log(fmt("[Collector] Firmware changed: {} \u2192 {}", before, now));
      else
        log(fmt("[Collector] Firmware event write failed: {}", ok.error()));
    });
  }
  deps_.state.remembered_firmware.set(version);
}

void CollectorLoop::seed_glance(const Parsed& history) {
  if (glance_seeded_) return;
  glance_seeded_ = true;
  const std::int64_t now = deps_.clock.now_ms();
  const auto series = std::visit([&](const auto& doc) { return extract_history_series(doc, now); }, history);
  const std::size_t kept = deps_.glance.samples.with_lock([&](std::deque<glance::GlanceSample>& ring) {
    const std::optional<std::int64_t> oldest = ring.empty() ? std::nullopt : std::optional(ring.front().t);
    std::vector<glance::GlanceSample> older;
    for (const auto& s : series)
      if ((!oldest || s.timestamp < *oldest) && s.timestamp >= now - 300'000) older.push_back(glance_point(s, false));
    for (auto it = older.rbegin(); it != older.rend(); ++it) {
      if (ring.size() >= glance::GlanceRing::kCapacity) ring.pop_back();
      ring.push_front(*it);
    }
    if (!older.empty()) log(fmt("[Glance] Seeded {} sample(s) from the dish history buffer", older.size()));
    return older.size();
  });
  if (kept == 0) return;
  AppHandle handle = deps_.state.app_handle.get();
  if (handle && deps_.glance.glance_events_enabled.load()) emit_to_glance(handle, "glance:refresh");
}

void CollectorLoop::seed_store(const Parsed& history) {
  if (history_seeded_) return;
  const std::string device = deps_.state.device_id.get();
  if (device.empty() || !deps_.store.ready()) return;  // tried again at the next poll
  history_seeded_ = true;
  auto series =
      std::visit([&](const auto& doc) { return extract_history_series(doc, deps_.clock.now_ms()); }, history);
  if (series.empty()) return;
  store_worker().post([&store = deps_.store, log = deps_.log, device, series = std::move(series)]() mutable {
    auto newest = store.newest_sample_time(device);
    if (!newest) {
      log(fmt("[Collector] History seed skipped \u2014 bounds query failed: {}", newest.error()));
      return;
    }
    const std::int64_t after = newest->value_or(0) + 500;
    std::erase_if(series, [after](const VozedudozSample& s) { return s.timestamp <= after; });
    if (series.empty()) return;
    if (auto ok = store.insert_samples(device, series); ok)
      log(fmt("[Collector] Seeded {} sample(s) from the dish history buffer ({}s of gap)", series.size(),
              (series.back().timestamp - series.front().timestamp) / 1000));
    else
      log(fmt("[Collector] History seed failed ({} samples lost): {}", series.size(), ok.error()));
  });
}

std::optional<GpsFix> CollectorLoop::use_location_reply(const DeviceReply& reply) {
  if (!reply) {
    const std::uint32_t k = deps_.state.gps_failures.fetch_add(1) + 1;
    if (k <= 4) log(fmt("[Collector] GPS fetch failed ({}/{}): {}", k, 5, reply.error()));
    else if (k == 5) log(fmt("[Collector] GPS get_location failed {} times, disabling polling", 5));
    return deps_.state.external_fix.get();
  }
  auto document = location_reader_.read(*reply, deps_.log);
  if (!document) return std::nullopt;
  const LocationFix fix = std::visit([](const auto& doc) { return read_location(doc); }, *document);
  if (fix.latitude) {
    deps_.state.gps_failures = 0;
    deps_.state.external_fix.set({fix.latitude, fix.longitude, fix.altitude});
  }
  emit_collector_event(deps_.state, "collector:gps", *reply);
  return GpsFix{fix.latitude, fix.longitude, fix.altitude};
}

void CollectorLoop::live_feed(const VozedudozSample& sample, const std::string& dish_state) {
  AppHandle handle = deps_.state.app_handle.get();
  glance::GlanceState& g = deps_.glance;
  if (!g.app_handle.get()) g.app_handle.set(handle);
  const glance::GlanceSample point = glance_point(sample, true);
  if (g.glance_events_enabled.load()) {
    if (auto event = write_glance_point_json("glance:sample", point, dish_state))
      send_glance_event(handle, *event);
    else
      log(fmt("[Collector] Glance sample not sent: {}", event.error()));
  }
  push_glance_point(g, point);
  g.state.set(dish_state);
  if (!g.online.exchange(true)) g.public_ip_refresh_requested = true;
  g.collecting = true;

  // The loop's own hooks where given, else the ones the program installed in the record.
  const auto refresh_public_ip = deps_.refresh_public_ip ? deps_.refresh_public_ip : g.refresh_public_ip_hook.get();
  const auto tear_down_glance = deps_.tear_down_glance ? deps_.tear_down_glance : g.tear_down_hook.get();
  if (refresh_public_ip && !g.public_ip_in_flight.load()) {
    const auto last = g.public_ip_fetched_at.get();
    const bool requested = g.public_ip_refresh_requested.exchange(false);
    if (requested || !last || tick_start_ - *last >= std::chrono::seconds(900)) {
      g.public_ip_in_flight = true;
      g.public_ip_fetched_at.set(tick_start_);
      refresh_public_ip(handle);
    }
  }
  if (tear_down_glance) {
    if (auto hidden = g.hidden_at.get(); hidden && tick_start_ - *hidden >= std::chrono::seconds(600)) {
      g.hidden_at.set(std::nullopt);
      tear_down_glance(handle);
    }
  }
  const TrayUpdate tray = tray_texts_for_sample(sample.download, sample.upload, sample.latency);
  g.tray_texts.set(tray.texts);
  g.tray_values.set(tray.values);
  dispatch_tray_update(handle, g);
}

}  // namespace palox::collector
