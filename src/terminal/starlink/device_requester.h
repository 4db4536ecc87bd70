#pragma once
// Device exchanges for one thread that must not block: each starts on the caller's thread
// and its decoded answer is handed to a callback on the requester's own completion thread.
// The slots' shared channels, outcome counts and quitting's cancel apply as for
// request_device. Includes no gRPC or protobuf header.
#include <expected>
#include <functional>
#include <memory>
#include <string_view>

#include "terminal/starlink/device_answer.h"
#include "terminal/starlink/device_api.h"

namespace palox::starlink {

using DecodedReply = std::expected<DecodedAnswer, DeviceError>;

class DeviceRequester {
 public:
  DeviceRequester();
  // Cancels the exchanges still out and waits for their callbacks.
  ~DeviceRequester();
  DeviceRequester(const DeviceRequester&) = delete;
  DeviceRequester& operator=(const DeviceRequester&) = delete;

  // Starts the exchange of `command` (a Request member name) on the slot; `done` runs once,
  // on the completion thread (or at once, on the caller's, when it cannot start).
  void start(DeviceSlot slot, std::string_view command, std::function<void(DecodedReply)> done);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// request_device without blocking: `done` gets the same answer (JSON text or error) on the
// completion thread of a requester the process shares.
void request_device_async(DeviceSlot slot, std::string_view command, std::function<void(DeviceAnswer)> done);

}  // namespace palox::starlink
