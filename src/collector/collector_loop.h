#pragma once
// One run of the collector's loop: its own state, the tick and its steps, the stop.
// Everything here runs on the collector thread; the commands meet it only in
// CollectorState and in the shared buffers.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <asio/awaitable.hpp>

#include "collector/dish_poll.h"
#include "collector/glance_steps.h"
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

  explicit CollectorLoop(LoopDeps deps);
  CollectorLoop(const CollectorLoop&) = delete;
  CollectorLoop& operator=(const CollectorLoop&) = delete;

  // Ticks at each due step while keep_going() holds, then runs the stop sequence.
  asio::awaitable<void> run(std::function<bool()> keep_going);
  // Runs the due steps in their order.
  asio::awaitable<void> tick();
  // When the next tick is due: the earliest step, at most kLongestWait after this tick.
  Instant next_deadline() const;
  void finish();

  std::shared_ptr<LoopBuffers> buffers() const { return context_.buffers; }
  bool dish_offline() const { return context_.dish.offline; }
  std::uint64_t rows_written() const { return context_.progress->rows_written.load(); }

 private:
  LoopDeps deps_;
  InlineStoreWorker inline_worker_;
  StepContext context_;
  Instant tick_start_;
  AutoSessionStep auto_sessions_;
  HiddenWindowStep hidden_window_;
  DishStep dish_;
  RouterStep router_;
  GlanceStep glance_;
  NotificationStep notifications_;
  PingStep pings_;
  FlushStep flushes_;
  RollupStep rollups_;
  SpeedTestStep speed_test_;
  WeatherStep weather_;
  ObstructionStep obstruction_;
  // What a step reads of the others is written by a step before it.
  StepSchedule steps_;
};

}  // namespace palox::collector
