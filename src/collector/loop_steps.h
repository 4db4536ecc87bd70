#pragma once
// The loop's steps beside the dish poll: automatic sessions, threshold notifications, ping
// cycles, weather and obstruction snapshots.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "collector/loop_step.h"

namespace palox::collector {

// While the control record asks for them, one automatic session per terminal and day.
class AutoSessionStep final : public LoopStep {
 public:
  explicit AutoSessionStep(StepContext& context);
  bool due(const Tick& /*tick*/) override { return context_.state().auto_session.load(); }
  void run(const Tick& tick) override { sessions_->step(tick.now); }

 private:
  StepContext& context_;
  std::unique_ptr<AutoSessions> sessions_;
};

// The threshold notifications after each dish answer and when the dish goes offline, while a
// window is attached; shown on the blocking workers, since showing may wait.
class NotificationStep final : public LoopStep {
 public:
  explicit NotificationStep(StepContext& context) : context_(context) {}
  bool due(const Tick& tick) override;
  void run(const Tick& tick) override;

 private:
  StepContext& context_;
};

// A ping cycle every minute, or at once on request; one at a time, none in probe mode.
class PingStep final : public LoopStep {
 public:
  static constexpr auto kPeriod = std::chrono::seconds(60);

  PingStep(StepContext& context, Instant start) : context_(context), started_at_(start) {}
  std::optional<Instant> next_due() const override { return started_at_ + kPeriod; }
  bool due(const Tick& tick) override;
  void run(const Tick& tick) override;

 private:
  StepContext& context_;
  Instant started_at_;
  std::shared_ptr<std::atomic<bool>> in_flight_ = std::make_shared<std::atomic<bool>>(false);
};

// The weather at the terminal's position every half hour, with a key and a whole position.
class WeatherStep final : public LoopStep {
 public:
  static constexpr auto kPeriod = std::chrono::seconds(1800);

  WeatherStep(StepContext& context, Instant start) : context_(context), asked_at_(start) {}
  std::optional<Instant> next_due() const override { return asked_at_ + kPeriod; }
  bool due(const Tick& tick) override { return reached(tick, asked_at_, kPeriod); }
  bool waits() const override { return true; }
  asio::awaitable<void> run_async(Tick tick) override;

 private:
  StepContext& context_;
  Instant asked_at_;
};

// The obstruction map once a day, counted from the newest stored one; a failing snapshot
// waits a back-off that doubles from a minute to an hour.
class ObstructionStep final : public LoopStep {
 public:
  static constexpr auto kPeriod = std::chrono::seconds(86'400);
  static constexpr auto kFirstRetry = std::chrono::seconds(60);
  static constexpr auto kLongestRetry = std::chrono::seconds(3600);

  ObstructionStep(StepContext& context, Instant start) : context_(context), taken_at_(start) {}
  std::optional<Instant> next_due() const override;
  bool due(const Tick& tick) override;
  bool waits() const override { return true; }
  asio::awaitable<void> run_async(Tick tick) override;

 private:
  // The newest stored snapshot's time, asked once of the store.
  void look_up(const Tick& tick);
  bool snapshot_due(const Tick& tick) const;
  void skip(const Tick& tick, const std::string& why);

  StepContext& context_;
  Instant taken_at_;
  bool looked_up_ = false;
  // The store's answers, written on the store worker and read by the loop: the newest stored
  // snapshot's time, and a write that failed.
  struct StoreAnswers {
    std::mutex mutex;
    bool asked = false, answered = false, stored = false;
    std::optional<std::int64_t> newest;
    std::optional<std::string> write_failure;
  };
  std::shared_ptr<StoreAnswers> answers_ = std::make_shared<StoreAnswers>();
  std::optional<Instant> retry_at_;
  std::chrono::seconds backoff_{0};
};

}  // namespace palox::collector
