#pragma once
// The dish poll step: status on the poll interval's grid, terminal identity and firmware,
// history and location beside it, and the probe mode while the dish does not answer.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "collector/loop_step.h"

namespace palox::collector {

class DishStep final : public LoopStep {
 public:
  // How long a poll waits for the history and location answers before it goes on without.
  static constexpr auto kSideRequestBudget = std::chrono::milliseconds(500);
  static constexpr std::uint32_t kFailuresBeforeOffline = 3;
  static constexpr auto kProbePeriod = std::chrono::milliseconds(5000);  // in probe mode

  DishStep(StepContext& context, Instant start) : context_(context), poll_at_(start) {}
  std::optional<Instant> next_due() const override { return poll_at_ + period(); }
  bool due(const Tick& tick) override { return reached(tick, poll_at_, period()); }
  bool waits() const override { return true; }
  asio::awaitable<void> run_async(Tick tick) override;

  // The configured interval, or the probe period while offline.
  std::chrono::milliseconds period() const;

 private:
  using Parsed = ReplyReader::Parsed;
  void on_failure();
  void terminal_identity(const std::optional<std::string>& id);
  void track_firmware(const std::optional<std::string>& version);
  void seed_glance(const Parsed& history);
  void seed_store(const Parsed& history);
  // The position a location answer gives, none for text that is not JSON.
  std::optional<GpsFix> use_location_reply(const DeviceReply& reply);
  asio::awaitable<void> side_requests(const Tick& tick, VozedudozSample& sample);
  void connection_event(std::string_view type, const std::optional<std::string>& cause);

  StepContext& context_;
  Instant poll_at_;  // on the interval's grid
  ReplyReader status_reader_{"Dish status"}, history_reader_{"Dish history"}, location_reader_{"Dish location"};
  // History and location requests that are still out; a new one waits for the old.
  bool history_in_flight_ = false, location_in_flight_ = false;
  std::optional<double> latest_power_;
  std::optional<Instant> latest_power_at_;
  std::uint32_t failures_ = 0;
  bool glance_seeded_ = false, history_seeded_ = false;
};

}  // namespace palox::collector
