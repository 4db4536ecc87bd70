#pragma once
// One run of the collector's loop: its own state, the tick and its steps, the stop.
// Everything here runs on the collector thread; the commands meet it only in
// CollectorState and in the shared buffers.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include "collector/collector_state.h"
#include "collector/ports.h"
#include "glance/glance_state.h"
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
  // Writes whatever is buffered under the current device and session; each failed batch is
  // one line on the log.
  void write_all(CollectorStore& store, CollectorState& state, const LogSink& log);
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
};

class CollectorLoop {
 public:
  static constexpr auto kTick = std::chrono::milliseconds(100);
  static constexpr auto kRouterBudget = std::chrono::milliseconds(2000);

  explicit CollectorLoop(LoopDeps deps);

  // Ticks every 100 ms while keep_going() holds, then runs the stop sequence.
  asio::awaitable<void> run(std::function<bool()> keep_going);
  asio::awaitable<void> tick();
  void finish();

  std::shared_ptr<LoopBuffers> buffers() const { return buffers_; }
  bool dish_offline() const { return dish_offline_; }
  std::uint64_t rows_written() const { return rows_written_; }

 private:
  enum class ReplyKind { DishStatus, DishHistory, DishLocation, RouterStatus };
  // The answer as JSON; text that is not JSON is logged (once until that kind parses again).
  std::optional<nlohmann::json> parse_reply(ReplyKind kind, const std::string& text);
  asio::awaitable<void> poll_dish();
  void on_dish_failure();
  void terminal_identity(const std::optional<std::string>& id);
  void track_firmware(const std::optional<std::string>& version);
  void use_history(const nlohmann::json& history, VozedudozSample& sample);
  void seed_glance(const nlohmann::json& history);
  void seed_store(const nlohmann::json& history);
  void use_location(const std::optional<DeviceReply>& reply, VozedudozSample& sample);
  bool router_request_due();
  void use_router(const std::optional<DeviceReply>& reply);
  void live_feed(const VozedudozSample& sample, const std::string& dish_state);
  void report_hidden_window();
  void start_ping_cycle(bool ping_now);
  void flush_samples();
  void flush_pings();
  void five_minute_rollup();
  void hourly_rollup();
  void connection_event(std::string_view type, const std::optional<std::string>& cause);
  void log(std::string_view line) const { deps_.log(line); }

  std::int64_t elapsed_ms(Instant since) const;
  std::int64_t elapsed_s(Instant since) const;

  LoopDeps deps_;
  Instant tick_start_;
  Instant poll_timer_, ping_timer_, flush_timer_, ping_flush_timer_, router_snapshot_timer_, five_minute_timer_,
      hourly_timer_;
  std::uint32_t dish_failures_ = 0;
  bool dish_offline_ = false;
  std::uint32_t router_failures_ = 0;
  std::uint32_t router_grace_ = 0;
  bool router_backoff_ = false;
  std::optional<Instant> last_router_probe_;
  std::optional<Instant> terminal_changed_at_;
  std::optional<Instant> hidden_since_;
  bool was_hidden_ = false;
  std::uint64_t rows_written_ = 0;
  std::uint64_t rows_written_at_hide_ = 0;
  bool glance_seeded_ = false, history_seeded_ = false, recording_logged_ = false;
  std::array<bool, 4> unparsable_{};  // per ReplyKind: the last answer was not JSON
  std::shared_ptr<LoopBuffers> buffers_ = std::make_shared<LoopBuffers>();
  std::shared_ptr<std::atomic<bool>> ping_in_flight_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace palox::collector
