#pragma once
// The collector's ping cycle: every target pinged once, all at the same time, each on a
// thread of its own with its own deadline, so no worker of the loop's runtime waits.
#include <chrono>
#include <functional>
#include <string>

#include <asio/any_io_executor.hpp>

#include "collector/collector_state.h"
#include "collector/device_source.h"
#include "collector/ports.h"
#include "network_tools/ping/ping.h"

namespace palox::collector {

using PingOnce = std::function<ping::PingResult(const std::string& address)>;

// The payload of collector:ping for one cycle's targets and results, in target order.
std::string ping_event_json(const std::vector<PingTarget>& targets, const std::vector<ping::PingResult>& results,
                            std::int64_t timestamp);

class AsioPingCycle final : public PingCycleRunner {
 public:
  static constexpr auto kDeadline = std::chrono::seconds(10);

  AsioPingCycle(asio::any_io_executor executor, CollectorState& state, const Clock& clock,
                PingOnce ping = default_ping(), Spawner spawn = {},
                std::chrono::milliseconds deadline = kDeadline, std::shared_ptr<void> keep_alive = {});
  void start(PingCycleJob job) override;

  // ping_host_once through the system's ping program.
  static PingOnce default_ping();

 private:
  asio::any_io_executor executor_;
  CollectorState& state_;
  const Clock& clock_;
  PingOnce ping_;
  Spawner spawn_;
  std::chrono::milliseconds deadline_;
  std::shared_ptr<void> keep_alive_;  // the runtime, for a ping that ends after the loop
};

}  // namespace palox::collector
