#pragma once
// The two device client slots: each caches one lazily connecting gRPC channel that all
// callers share, counts failed calls in a row and replaces its channel after the third
// (and after any failure that left it unable to connect, so that it does not reconnect
// on its own between requests).
#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include <grpcpp/channel.h>
#include <grpcpp/support/status.h>

#include "terminal/starlink/device_api.h"

namespace palox::starlink {

// A channel with the request timeout it was built with.
struct DeviceChannel {
  std::shared_ptr<grpc::Channel> channel;
  std::chrono::seconds request_timeout{10};
  std::string target;   // "ipv4:host:port"
  std::string address;  // as it was given
};

// The slot's channel, built and cached when there is none. Never waits for the network.
DeviceChannel get_or_connect_channel(DeviceSlot slot);

// A new, not yet connected channel for the address with the current timeouts.
DeviceChannel build_device_endpoint(const std::string& address);

// One Device/Handle call with the encoded Request on the channel, answered with the Response
// bytes; it ends at `limit` (the caller's: the request timeout, or a probe's fixed timer) and
// is cancelled when the program closes. Not counted toward the slot's channel replacement.
std::expected<std::string, grpc::Status> handle_exchange(const DeviceChannel& channel, const std::string& request,
                                                         std::chrono::milliseconds limit);

// Outcome accounting after a completed call on the slot.
void report_call_success(DeviceSlot slot);
void report_call_failure(DeviceSlot slot);

}  // namespace palox::starlink
