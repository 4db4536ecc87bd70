#pragma once
// The steps that show the loop's figures: the glance card and tray after each dish answer or
// when the dish goes offline, and the report of a stretch with the window hidden.
#include <cstdint>
#include <optional>
#include <string>

#include "collector/loop_step.h"

namespace palox::collector {

// The glance card's point of a sample.
glance::GlanceSample glance_point(const VozedudozSample& sample, bool with_obstruction);

// While a window is attached: the live feed of each answered poll (card, tray, public-IP
// refresh, tear-down of a long-hidden card) and the offline view.
class GlanceStep final : public LoopStep {
 public:
  static constexpr auto kPublicIpRefresh = std::chrono::seconds(900);
  static constexpr auto kHiddenTearDown = std::chrono::seconds(600);

  explicit GlanceStep(StepContext& context) : context_(context) {}
  bool due(const Tick& tick) override;
  void run(const Tick& tick) override;
  // The tray and the card at the loop's stop.
  void show_stopped();

 private:
  void live_feed(const Tick& tick);
  void show_offline();

  StepContext& context_;
};

// With the window hidden (no page events), counts the samples recorded meanwhile and says
// so on the log when it is shown again.
class HiddenWindowStep final : public LoopStep {
 public:
  explicit HiddenWindowStep(StepContext& context) : context_(context) {}
  bool due(const Tick& tick) override { return context_.state().ui_events.load() == was_hidden_; }
  void run(const Tick& tick) override;

 private:
  StepContext& context_;
  bool was_hidden_ = false;
  std::optional<Instant> hidden_since_;
  std::uint64_t rows_written_at_hide_ = 0;
};

}  // namespace palox::collector
