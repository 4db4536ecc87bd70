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

#include <variant>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "collector/loop_step.h"
#include "collector/loop_steps.h"
#include "collector/router_steps.h"
#include "collector/store_steps.h"

namespace palox::collector {

class CollectorLoop {
 public:
  // The loop wakes at the next due step, and at least this often for the steps without a
  // timer of their own (automatic session, hidden-window report).
  static constexpr auto kLongestWait = std::chrono::milliseconds(1000);
  static constexpr auto kRouterBudget = RouterStep::kBudget;
  // How long a poll waits for the history and location answers before it goes on without.
  static constexpr auto kSideRequestBudget = std::chrono::milliseconds(500);
  // Samples kept for a database that refuses writes, counted back from the newest.
  static constexpr std::int64_t kRetainMs = FlushStep::kRetainMs;

  explicit CollectorLoop(LoopDeps deps);

  // Ticks at each due step while keep_going() holds, then runs the stop sequence.
  asio::awaitable<void> run(std::function<bool()> keep_going);
  asio::awaitable<void> tick();
  // When the next tick is due: the earliest timer, at most kLongestWait after this tick.
  Instant next_deadline() const;
  void finish();

  std::shared_ptr<LoopBuffers> buffers() const { return buffers_; }
  bool dish_offline() const { return context_.dish.offline; }
  std::uint64_t rows_written() const { return context_.progress->rows_written.load(); }

 private:
  using Parsed = ReplyReader::Parsed;
  asio::awaitable<void> poll_dish();
  void on_dish_failure();
  void terminal_identity(const std::optional<std::string>& id);
  void track_firmware(const std::optional<std::string>& version);
  void seed_glance(const Parsed& history);
  void seed_store(const Parsed& history);
  // The position a location answer gives, none for text that is not JSON.
  std::optional<GpsFix> use_location_reply(const DeviceReply& reply);
  asio::awaitable<void> side_requests(VozedudozSample& sample);
  void live_feed(const VozedudozSample& sample, const std::string& dish_state);
  void report_hidden_window();
  void notify(const NotifySample& sample);
  ThresholdNotifications& notifications() {
    return deps_.notifications ? *deps_.notifications : threshold_notifications();
  }
  StoreWorker& store_worker() { return context_.worker; }
  void connection_event(std::string_view type, const std::optional<std::string>& cause);
  void log(std::string_view line) const { deps_.log(line); }

  std::chrono::milliseconds poll_period() const;
  std::int64_t elapsed_ms(Instant since) const;
  std::int64_t elapsed_s(Instant since) const;

  LoopDeps deps_;
  InlineStoreWorker inline_worker_;
  StepContext context_;
  Instant tick_start_;
  Instant poll_timer_;
  ReplyReader status_reader_{"Dish status"}, history_reader_{"Dish history"}, location_reader_{"Dish location"};
  // History and location requests that are still out; a new one waits for the old.
  bool history_in_flight_ = false, location_in_flight_ = false;
  std::optional<double> latest_power_;
  std::optional<Instant> latest_power_at_;
  std::uint32_t dish_failures_ = 0;
  std::optional<Instant> hidden_since_;
  bool was_hidden_ = false;
  std::uint64_t rows_written_at_hide_ = 0;
  bool glance_seeded_ = false, history_seeded_ = false;
  std::shared_ptr<LoopBuffers>& buffers_ = context_.buffers;
  std::unique_ptr<AutoSessions> auto_sessions_;
  FlushStep flushes_;
  RollupStep rollups_;
  RouterStep router_;
  PingStep pings_;
  SpeedTestStep speed_test_;
  WeatherStep weather_;
  ObstructionStep obstruction_;
  std::vector<std::unique_ptr<LoopStep>> inline_steps_;
  std::vector<LoopStep*> steps_;  // in the order a tick runs them
};

}  // namespace palox::collector
