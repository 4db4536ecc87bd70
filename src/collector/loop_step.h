#pragma once
// What the loop's steps share: its ports, its write buffers, where store work runs, and the
// step interface itself. Each step keeps its own timer on the injected clock; the loop asks
// each when it is next due and runs the due ones in a fixed order.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "collector/auto_session.h"
#include "collector/collector_state.h"
#include "collector/device_source.h"
#include "collector/notifications.h"
#include "collector/ports.h"
#include "collector/store_worker.h"
#include "shell/glance/glance_state.h"
#include "utils/log.h"

namespace palox::collector {

using utils::LogSink;

template <class T>
class LockedList {
 public:
  void push(T value) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(value));
  }
  std::vector<T> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(items_, {});
  }
  // Puts rows taken earlier back in front of those buffered since.
  void put_back(std::vector<T> older) {
    std::lock_guard lock(mutex_);
    older.insert(older.end(), std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()));
    items_ = std::move(older);
  }
  // Drops the rows older than `oldest` (by their timestamp); answers how many went.
  std::size_t drop_older_than(std::int64_t oldest) {
    std::lock_guard lock(mutex_);
    return std::erase_if(items_, [oldest](const T& row) { return row.timestamp < oldest; });
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<T> items_;
};

// The loop's write buffers; shared so that a quit can write them from another thread.
struct LoopBuffers {
  LockedList<VozedudozSample> samples;
  LockedList<RouterSnapshotRow> router_snapshots;
  LockedList<RouterMetricRow> router_metrics;
  std::shared_ptr<PingBuffer> pings = std::make_shared<PingBuffer>();

  std::vector<PingSample> take_pings();
  void put_back_pings(std::vector<PingSample> older);
  // Writes whatever is buffered under the current device and session; each failed batch is
  // one line on the log. The last write (the collector stops) loses a failed batch; any other
  // puts it back for the loop's next flush.
  // The last write keeps what has no terminal id to go under, for the collector's next start.
  enum class Failed { Lost, Kept };
  void write_all(CollectorStore& store, CollectorState& state, const LogSink& log, Failed failed = Failed::Lost);
  // Takes the rows of an earlier collector's buffers in front of its own.
  void adopt(LoopBuffers& older);
  std::size_t rows();
};

struct LoopDeps {
  CollectorState& state;
  glance::GlanceState& glance;
  const Clock& clock;
  DeviceSource& devices;
  CollectorStore& store;
  PingCycleRunner& pings;
  LogSink log = utils::stderr_log();
  // The glance card's public-IP lookup and the hidden card's tear-down; either may be absent.
  std::function<void(const AppHandle&)> refresh_public_ip;
  std::function<void(const AppHandle&)> tear_down_glance;
  // Automatic sessions; defaults: the process-wide database and the local time.
  std::shared_ptr<AutoSessionStore> auto_session_store;
  LocalCalendar calendar;
  // Where flushes and roll-ups run; none: at once on the loop's thread.
  StoreWorker* store_worker = nullptr;
  // Blocking work the loop hands off (weather requests, notification delivery); none: at once.
  Spawner spawn_blocking;
  WeatherFetch fetch_weather;                       // none: no weather snapshots
  std::shared_ptr<shell::Notifier> notifier;        // none: the collector's notifier
  ThresholdNotifications* notifications = nullptr;  // none: the process's
  std::shared_ptr<void> runtime_keep_alive;         // the loop's runtime, for blocking work ending after it
};

// What the loop and its store jobs share; the jobs may finish after a tick.
struct FlushProgress {
  std::atomic<std::uint64_t> rows_written{0};
  std::atomic<bool> recording_logged{false};
  std::atomic<bool> in_flight{false};             // a telemetry flush is out
  std::atomic<bool> ping_flush_in_flight{false};  // a ping flush is out
  // The last write of samples failed; the page has been told (worker thread only).
  bool store_blocked = false;
};

// One pass of the loop.
struct Tick {
  Instant now;             // the tick's start; every timer is set from it
  bool flush_now = false;  // a command asked for the buffers to be written
};

// Whether `period` has passed between `from` and the tick.
inline bool reached(const Tick& tick, Instant from, std::chrono::steady_clock::duration period) {
  return tick.now - from >= period;
}

class LoopStep {
 public:
  virtual ~LoopStep() = default;
  // When the step's own timer next falls due; none for a step without one, which is looked
  // at in every tick (the loop wakes at least every CollectorLoop::kLongestWait).
  virtual std::optional<Instant> next_due() const { return std::nullopt; }
  // Whether the step runs in this tick; a step may take a flag a command set for it here.
  virtual bool due(const Tick& tick) = 0;
  // A step that waits (on a device, on blocking work) answers true and works in run_async;
  // the others work in run, without a coroutine of their own. The coroutines take the tick by
  // value: their bodies run when awaited, after a caller's temporary tick may be gone.
  virtual bool waits() const { return false; }
  virtual void run(const Tick& /*tick*/) {}
  virtual asio::awaitable<void> run_async(Tick tick);
};

// The steps of a loop in the order a tick runs them: a step reads what the ones before it
// left in the same tick, so the order is part of the behaviour.
class StepSchedule {
 public:
  explicit StepSchedule(std::vector<LoopStep*> steps) : steps_(std::move(steps)) {}
  // The earliest step due, and at most `longest` after the tick at `last_tick`.
  Instant next_deadline(Instant last_tick, std::chrono::steady_clock::duration longest) const;
  // Asks each step in turn whether it is due and runs it if so.
  asio::awaitable<void> run_due(Tick tick);

 private:
  std::vector<LoopStep*> steps_;
};

// Reads one kind of device answer: a decoded answer in place, JSON text parsed. Text that is
// not JSON is logged once per run of such answers: a broken device would otherwise fill the
// log every second.
class ReplyReader {
 public:
  using Parsed = std::variant<nlohmann::json, starlink::AnswerNode>;
  explicit ReplyReader(const char* what) : what_(what) {}
  std::optional<Parsed> read(const DeviceDocument& answer, const LogSink& log);

 private:
  const char* what_;      // "Dish status"
  bool failing_ = false;  // the last answer was not JSON
};

// What the dish poll left for the steps after it; the flags hold for the tick that set them.
struct DishReport {
  bool offline = false;           // probe mode: polls every 5 s, nothing recorded
  bool answered = false;          // a status answer was read
  VozedudozSample sample;         // that answer's sample
  std::string dish_state;         // and its state text
  bool went_offline = false;      // probe mode began
  bool terminal_changed = false;  // the status named another terminal
  void new_tick() { answered = went_offline = terminal_changed = false; }
};

// The steps' common ground; the loop owns it and outlives every step.
struct StepContext {
  LoopDeps& deps;
  std::shared_ptr<LoopBuffers> buffers;
  StoreWorker& worker;
  std::shared_ptr<FlushProgress> progress = std::make_shared<FlushProgress>();
  DishReport dish;

  CollectorState& state() const { return deps.state; }
  // The dish answered or went offline this tick, and there is a window to tell.
  bool dish_news_to_show() const { return (dish.answered || dish.went_offline) && state().app_handle.get(); }
  const Clock& clock() const { return deps.clock; }
  CollectorStore& store() const { return deps.store; }
  void log(std::string_view line) const { deps.log(line); }
  ThresholdNotifications& notifications() const {
    return deps.notifications ? *deps.notifications : threshold_notifications();
  }
};

}  // namespace palox::collector
