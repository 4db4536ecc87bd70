// The dish poll step: status, terminal identity and firmware, history and location, and the
// offline probe mode.
#include "collector/dish_poll.h"

#include <algorithm>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "collector/collector_events.h"
#include "collector/glance_steps.h"
#include "collector/status_reader.h"
#include "collector/text_format.h"

namespace palox::collector {

namespace {

// A pre-switch batch is tried this often (each try may wait out the busy time-out) before it
// counts as lost: its rows belong to the old terminal, so the buffers cannot keep them.
constexpr int kPreSwitchAttempts = 3;

}  // namespace

// One poll in a fixed order: get the status, take it apart, settle which terminal answered, track
// its firmware, add power and position, then buffer the sample and publish the raw reply. The
// order matters because a terminal change empties the buffers for the old terminal, so this poll's
// sample must not be in them yet.
asio::awaitable<void> DishStep::run_async(Tick tick) {
  // Kept on the schedule's grid: a late wake-up does not push the next poll back, and the
  // polls missed while a request hung are skipped rather than made up in a burst.
  const auto period = this->period();
  // The division drops the fraction, so only whole periods are added. With a period of 1000 ms,
  // poll_at_ at 10.0 s and a tick at 13.4 s, three periods are added and poll_at_ becomes 13.0 s.
  // A tick less than one period late adds nothing.
  poll_at_ += period * ((tick.now - poll_at_) / period);
  auto reply = co_await context_.deps.devices.request(Device::Dish, "get_status", std::nullopt);
  // Measured from the tick rather than from the sending of the request, so a failed poll is timed
  // on the same basis as an answered one.
  const double poll_seconds = std::chrono::duration<double>(context_.clock().now() - tick.now).count();
  PollFigures& figures = context_.state().figures;
  if (!reply) {
    figures.poll_failed(PolledDevice::Dish, PollFailure::NoAnswer, poll_seconds);
    on_failure();
    co_return;
  }
  // Any reply ends the run of failures, even one that turns out unreadable below. A bad answer is
  // counted in the figures but never moves the dish towards offline.
  failures_ = 0;
  if (context_.dish.offline) {
    context_.dish.offline = false;
    context_.log("[Collector] Dish back online");
    connection_event("online", std::nullopt);
  }
  auto document = status_reader_.read(*reply, context_.deps.log);
  if (!document) {
    figures.poll_failed(PolledDevice::Dish, PollFailure::BadAnswer, poll_seconds);
    co_return;
  }
  // Filled inside the visit because each alternative of the document is its own type, while the
  // steps after it work on plain values.
  VozedudozSample sample;
  DeviceInfo info;
  std::string dish_state;
  DishFigures dish_figures;
  std::visit(
      [&](const auto& doc) {
        const auto& status = dish_status_object(doc);
        sample = read_dish_sample(status, context_.clock().now_ms());
        info = read_device_info(status);
        dish_state = dish_state_text(status);
        dish_figures = read_dish_figures(status);
      },
      *document);
  // Comes before the firmware check and the push: both must see the terminal that sent this reply,
  // not the one polled before.
  terminal_identity(info.id);
  figures.dish_answered(std::move(dish_figures), poll_seconds);
  // The sample holds a percentage and the shared state a fraction, so 2.5 is stored as 0.025. A
  // status without the value clears the earlier one.
  context_.state().latest_obstruction.set(sample.obstruction ? std::optional(*sample.obstruction / 100.0)
                                                             : std::nullopt);
  track_firmware(info.software_version);

  // Hands over the sample by reference, which only side_requests itself uses. The requests it
  // spawns can outlast this poll, so they keep their results in shared objects instead.
  co_await side_requests(tick, sample);

  // Read after the wait, so the sample carries the session in force when it is buffered.
  sample.session_id = context_.state().session_id.get();
  context_.buffers->samples.push(sample);
  emit_collector_event(context_.state(), "collector:dish", *reply);
  context_.dish.answered = true;
  context_.dish.sample = sample;
  context_.dish.dish_state = dish_state;
}

namespace {

// The answers of one poll's history and location requests, as far as they came in time.
struct SideWait {
  // Held by shared pointer from the poll and from each request, so an answer that comes after the
  // poll has moved on still has a valid object to report to.
  explicit SideWait(const asio::any_io_executor& ex) : wake(ex) {}
  asio::steady_timer wake;
  int pending = 0;
  bool waiting = true;
  // Only the last answer wakes the poll: with two requests out, pending goes 2, 1, 0 and the timer
  // is cancelled at 0. Once waiting is false, a late answer just lowers the count.
  void one_done() {
    if (--pending == 0 && waiting) wake.cancel();
  }
};

}  // namespace

asio::awaitable<void> DishStep::side_requests(const Tick& tick, VozedudozSample& sample) {
  // Both go out together and each is handled when it answers; the poll waits for them only
  // up to a budget, so a slow history or location never holds the status poll back.
  auto ex = co_await asio::this_coro::executor;
  auto wait = std::make_shared<SideWait>(ex);
  const Instant poll_start = tick.now;
  struct LocationOutcome {
    bool asked = false, answered = false;
    std::optional<GpsFix> position;
  };
  auto location = std::make_shared<LocationOutcome>();
  // A failure inside a request's handling ends the loop's run like one in the tick.
  auto rethrow = [](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  };
  // At most one history request is out at a time. A poll that finds an earlier one unanswered
  // neither sends another nor waits for it, since that request counts on its own poll's SideWait.
  if (!history_in_flight_) {
    history_in_flight_ = true;
    ++wait->pending;
    asio::co_spawn(ex, [this, wait]() -> asio::awaitable<void> {
      auto history = co_await context_.deps.devices.request(Device::Dish, "get_history", std::nullopt);
      // Cleared as soon as the await returns, before the answer is looked at, so a failed or
      // unreadable answer does not block the next poll's request.
      history_in_flight_ = false;
      if (history) {
        if (auto parsed = history_reader_.read(*history, context_.deps.log)) {
          latest_power_ = std::visit([](const auto& doc) { return history_power(doc); }, *parsed);
          latest_power_at_ = context_.clock().now();
          if (latest_power_) emit_collector_event(context_.state(), "collector:power", Json(*latest_power_).dump());
          context_.state().figures.power_read(latest_power_);
          context_.state().figures.outages_seen(std::visit([](const auto& doc) { return read_outages(doc); }, *parsed));
          seed_glance(*parsed);
          seed_store(*parsed);
        }
      }
      // Reached on failure too, otherwise the poll would sit out the whole budget. It comes after
      // the handling so that the power is in place when the poll resumes.
      wait->one_done();
    }, rethrow);
  }
  // The count is raised by use_location_reply. At 4 failures the request still goes out; the fifth
  // brings the count to 5 and the asking stops.
  if (!context_.state().external_gps_active.load() && context_.state().gps_failures.load() <= 4) {
    location->asked = true;
    if (!location_in_flight_) {
      location_in_flight_ = true;
      ++wait->pending;
      asio::co_spawn(ex, [this, wait, location]() -> asio::awaitable<void> {
        auto reply = co_await context_.deps.devices.request(Device::Dish, "get_location", std::nullopt);
        location_in_flight_ = false;
        location->position = use_location_reply(reply);
        location->answered = true;
        wait->one_done();
      }, rethrow);
    }
  }
  // Skipped when nothing new was sent or everything has already answered, as no one would be left
  // to cancel the timer.
  if (wait->pending > 0) {
    wait->wake.expires_after(kSideRequestBudget);
    std::error_code ec;
    // Cancelling and running out both end the wait here. The redirected error keeps a cancel from
    // being thrown, and its value is not needed because the shared results tell what arrived.
    co_await wait->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  // From here on late answers leave the timer alone. The power is then taken by time of arrival:
  // for a poll begun at 10.0 s, a reading that came at 9.8 s is left out and one from 10.3 s is
  // used.
  wait->waiting = false;
  // The power of a history answer that came during this poll.
  if (latest_power_at_ && *latest_power_at_ >= poll_start) sample.power = latest_power_;
  std::optional<GpsFix> position;
  if (location->answered && location->position) position = location->position;
  else if (!location->answered) position = context_.state().external_fix.get();  // not asked, or still out
  if (location->answered && !location->position) co_return;                // not JSON: no position
  if (position) {
    sample.gps_lat = position->latitude;
    sample.gps_lon = position->longitude;
    sample.gps_alt = position->altitude;
  }
}

// Counts failures in a row and acts once, on reaching the limit. The offline flag then makes later
// failures return early, and period() switches to the probe period until a reply clears it.
void DishStep::on_failure() {
  ++failures_;
  if (failures_ < kFailuresBeforeOffline || context_.dish.offline) return;
  context_.dish.offline = true;
  context_.dish.went_offline = true;
  emit_collector_event(context_.state(), "collector:dish-offline", std::string());
  context_.log(fmt("[Collector] Dish offline \u2014 entering probe mode after {} failures", failures_));
  connection_event("offline", std::string("probe_timeout"));
}

// A missing or unchanged id does nothing, and a first id is simply adopted. A different id hands
// the buffered rows to the worker under the old id before the new one is set.
void DishStep::terminal_identity(const std::optional<std::string>& id) {
  if (!id) return;
  const std::string current = context_.state().device_id.get();
  if (current == *id) return;
  if (current.empty()) {
    context_.log(fmt("[Collector] Terminal identified from dish status: {}", *id));
    context_.state().device_id.set(*id);
    return;
  }
  if (context_.store().ready()) {
    // Written under the old terminal on the store worker, so a locked database holds no poll;
    // the rows are kept through a few busy waits and counted on the log if they still fail.
    context_.worker.post([&store = context_.store(), log = context_.deps.log, current,
                          session = context_.state().session_id.get(), samples = context_.buffers->samples.take(),
                          pings = context_.buffers->take_pings(), snapshots = context_.buffers->router_snapshots.take(),
                          metrics = context_.buffers->router_metrics.take()] {
      std::size_t written = 0;
      // Writes one kind of row, stopping at the first success. Batches stand alone: if 120 samples
      // fail every try and 30 pings go in, the samples are logged as lost and written is 30.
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
      if (written > 0)
        log(fmt("[Collector] Flushed {} buffered row(s) to {} before terminal change", written, current));
    });
    context_.notifications().reset_metrics();
  }
  context_.dish.terminal_changed = true;
  context_.log(fmt("[Collector] Terminal changed: {} -> {}", current, *id));
  // Forgotten so that track_firmware, which runs next, takes the new terminal's version as a first
  // sighting and does not record a firmware change between two different terminals.
  context_.state().remembered_firmware.set(std::nullopt);
  context_.state().device_id.set(*id);
}

void DishStep::track_firmware(const std::optional<std::string>& version) {
  if (!version) return;
  // Read and replaced in one step: only the loop writes it.
  const auto remembered = context_.state().remembered_firmware.get();
  if (remembered == version) return;
  const std::string device = context_.state().device_id.get();
  // Leaves without remembering the version, so it is looked at again once the terminal is known.
  if (device.empty()) return;
  // A first sighting has nothing to compare with and is only remembered; an event needs an earlier
  // version.
  if (remembered && context_.store().ready()) {
    context_.worker.post([&store = context_.store(), log = context_.deps.log, device, at = context_.clock().now_ms(),
                          now = *version, before = *remembered] {
      if (auto ok = store.insert_firmware_event(device, at, now, before); ok)
        log(fmt("[Collector] Firmware changed: {} \u2192 {}", before, now));
      else
        log(fmt("[Collector] Firmware event write failed: {}", ok.error()));
    });
  }
  // Set without waiting for the worker, so the next poll does not post the same change again.
  context_.state().remembered_firmware.set(version);
}

void DishStep::seed_glance(const Parsed& history) {
  if (glance_seeded_) return;
  // Set before the work, so the ring is seeded from one history answer only, even if that adds
  // nothing.
  glance_seeded_ = true;
  const std::int64_t now = context_.clock().now_ms();
  const auto series = std::visit([&](const auto& doc) { return extract_history_series(doc, now); }, history);
  const std::size_t kept = context_.deps.glance.samples.with_lock([&](std::deque<glance::GlanceSample>& ring) {
    // Only history older than the ring's first sample and at most 300,000 ms old is taken, so live
    // samples are not doubled. With now at 1,000,000 and the oldest at 990,000, times from 700,000
    // to 989,999 qualify.
    const std::optional<std::int64_t> oldest = ring.empty() ? std::nullopt : std::optional(ring.front().t);
    std::vector<glance::GlanceSample> older;
    for (const auto& s : series)
      if ((!oldest || s.timestamp < *oldest) && s.timestamp >= now - 300'000) older.push_back(glance_point(s, false));
    // Walked backwards because each sample goes to the front: older samples 1, 2, 3 before a ring
    // of 4, 5 go in as 3, 2, 1 and leave 1 to 5 in order.
    for (auto it = older.rbegin(); it != older.rend(); ++it) {
      if (ring.size() >= glance::GlanceRing::kCapacity) ring.pop_back();
      ring.push_front(*it);
    }
    if (!older.empty()) context_.log(fmt("[Glance] Seeded {} sample(s) from the dish history buffer", older.size()));
    return older.size();
  });
  if (kept == 0) return;
  AppHandle handle = context_.state().app_handle.get();
  if (handle && context_.deps.glance.glance_events_enabled.load()) emit_to_glance(handle, "glance:refresh");
}

void DishStep::seed_store(const Parsed& history) {
  if (history_seeded_) return;
  const std::string device = context_.state().device_id.get();
  if (device.empty() || !context_.store().ready()) return;  // tried again at the next poll
  // Set once the terminal and store are there, before the job is posted, so later polls do not
  // post a second seed. A query or insert that then fails is logged and not repeated.
  history_seeded_ = true;
  auto series =
      std::visit([&](const auto& doc) { return extract_history_series(doc, context_.clock().now_ms()); }, history);
  if (series.empty()) return;
  context_.worker.post([&store = context_.store(), log = context_.deps.log, device,
                        series = std::move(series)]() mutable {
    auto newest = store.newest_sample_time(device);
    if (!newest) {
      log(fmt("[Collector] History seed skipped \u2014 bounds query failed: {}", newest.error()));
      return;
    }
    // Keeps only samples more than half a second newer than the last stored one: with the newest
    // at 60,000, one at 60,500 is dropped and one at 61,000 stays. With nothing stored the bound
    // is 500.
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

std::optional<GpsFix> DishStep::use_location_reply(const DeviceReply& reply) {
  if (!reply) {
    // fetch_add gives the count before this failure, so adding one makes k include it. The
    // fallback is the last shared fix, which lets the poll keep a position through a failed
    // request.
    const std::uint32_t k = context_.state().gps_failures.fetch_add(1) + 1;
    if (k <= 4) context_.log(fmt("[Collector] GPS fetch failed ({}/{}): {}", k, 5, reply.error()));
    else if (k == 5) context_.log(fmt("[Collector] GPS get_location failed {} times, disabling polling", 5));
    return context_.state().external_fix.get();
  }
  auto document = location_reader_.read(*reply, context_.deps.log);
  // An unreadable answer gives no position and leaves the failure count as it was.
  if (!document) return std::nullopt;
  const LocationFix fix = std::visit([](const auto& doc) { return read_location(doc); }, *document);
  // Only an answer with a latitude clears the count and replaces the shared fix, so one without a
  // position does not wipe out the last good one.
  if (fix.latitude) {
    context_.state().gps_failures = 0;
    context_.state().external_fix.set({fix.latitude, fix.longitude, fix.altitude});
  }
  emit_collector_event(context_.state(), "collector:gps", *reply);
  return GpsFix{fix.latitude, fix.longitude, fix.altitude};
}

// Read afresh at each call, so a changed interval or offline state takes effect at the next use.
// The floor of 1 ms keeps run_async from dividing by zero when the interval is 0.
std::chrono::milliseconds DishStep::period() const {
  const std::uint64_t ms = context_.dish.offline ? static_cast<std::uint64_t>(kProbePeriod.count())
                                                 : context_.state().poll_interval_ms.load();
  return std::chrono::milliseconds(std::max<std::uint64_t>(ms, 1));
}

// Dropped when no terminal is known or the store is not ready. The time is taken as the job is
// posted, so a busy worker does not shift the event.
void DishStep::connection_event(std::string_view type, const std::optional<std::string>& cause) {
  const std::string device = context_.state().device_id.get();
  if (device.empty() || !context_.store().ready()) return;
  // On the store worker: a locked database must not hold the poll.
  context_.worker.post([&store = context_.store(), log = context_.deps.log, device, at = context_.clock().now_ms(),
                        type = std::string(type), cause] {
    if (auto written = store.insert_connection_event(device, at, type, cause); !written)
      log(fmt("[Collector] Connection event write failed: {}", written.error()));
  });
}

}  // namespace palox::collector
