#pragma once
// The router's steps: its status after each dish answer, with a back-off while it does not
// answer, and its speed-test status.
#include <chrono>
#include <optional>

#include "collector/loop_step.h"

namespace palox::collector {

class RouterStep final : public LoopStep {
 public:
  static constexpr auto kBudget = std::chrono::milliseconds(2000);
  static constexpr std::uint32_t kFailuresBeforeBackoff = 2;
  static constexpr auto kProbePeriod = std::chrono::seconds(30);     // in back-off
  static constexpr auto kSnapshotPeriod = std::chrono::seconds(60);  // of the stored raw answer
  // Failures forgiven after a terminal change: the new terminal's router may take a while.
  static constexpr std::uint32_t kGraceAfterTerminalChange = 90;

  RouterStep(StepContext& context, Instant start);
  // Asked after each dish status answer; in back-off only every kProbePeriod.
  bool due(const Tick& tick) override;
  bool waits() const override { return true; }
  asio::awaitable<void> run_async(Tick tick) override;

  bool backing_off() const { return backoff_; }

 private:
  void use(const Tick& tick, const DeviceReply& reply, double seconds);
  void terminal_changed(const Tick& tick);

  StepContext& context_;
  ReplyReader reader_{"Router status"};
  std::uint32_t failures_ = 0;
  std::uint32_t grace_ = 0;
  bool backoff_ = false;
  std::optional<Instant> last_probe_;
  std::optional<Instant> terminal_changed_at_;
  Instant snapshot_at_;
};

// The router's speed-test status every five seconds, not while the router is in back-off.
class SpeedTestStep final : public LoopStep {
 public:
  static constexpr auto kPeriod = std::chrono::seconds(5);

  SpeedTestStep(StepContext& context, const RouterStep& router, Instant start)
      : context_(context), router_(router), checked_at_(start) {}
  std::optional<Instant> next_due() const override;
  bool due(const Tick& tick) override { return !router_.backing_off() && reached(tick, checked_at_, kPeriod); }
  bool waits() const override { return true; }
  asio::awaitable<void> run_async(Tick tick) override;

 private:
  StepContext& context_;
  const RouterStep& router_;
  Instant checked_at_;
};

}  // namespace palox::collector
