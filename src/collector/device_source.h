#pragma once
// Device requests for the loop: a blocking exchange run on a worker, awaited on the
// loop's runtime so that other tasks of that runtime go on meanwhile.
#include <functional>
#include <memory>

#include <asio/io_context.hpp>

#include "collector/ports.h"

namespace palox::collector {

using BlockingRequest = std::function<DeviceReply(Device device, const std::string& command)>;
using Spawner = std::function<void(std::function<void()> work)>;

class PooledDeviceSource final : public DeviceSource {
 public:
  // keep_alive holds the loop's runtime for a worker that finishes after the loop ended.
  PooledDeviceSource(BlockingRequest request, Spawner spawn, std::shared_ptr<void> keep_alive = {})
      : request_(std::move(request)), spawn_(std::move(spawn)), keep_alive_(std::move(keep_alive)) {}
  asio::awaitable<DeviceReply> request(Device device, std::string command,
                                       std::optional<std::chrono::milliseconds> budget) override;

 private:
  BlockingRequest request_;
  Spawner spawn_;
  std::shared_ptr<void> keep_alive_;
};

// The text of an abandoned router request.
std::string tick_budget_error(std::chrono::milliseconds budget);

// Exchanges with the terminal's dish and router slots.
DeviceReply terminal_request(Device device, const std::string& command);

// The terminal's slots for a loop running on `runtime`, as the collector thread uses them.
std::unique_ptr<DeviceSource> make_terminal_source(std::shared_ptr<asio::io_context> runtime);

}  // namespace palox::collector
