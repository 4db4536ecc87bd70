#pragma once
// The program's access to the dish and the router: one exchange with a device by
// command name, answered as the JSON text of the device's Response. Includes no gRPC
// or protobuf header, so any module may use it.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace palox::starlink {

enum class DeviceSlot { Dish, Router };

// Cancelled: the program is closing (cancel_all_device_requests).
enum class DeviceErrorKind { Grpc, Protobuf, DescriptorNotFound, JsonSerialisation, Cancelled };

// The failure of one exchange; text() is what commands answer and the collector logs.
struct DeviceError {
  DeviceErrorKind kind = DeviceErrorKind::Grpc;
  std::string message;  // for Grpc: the status text and its causes, joined by " -> "

  // "gRPC error: …", "Protobuf error: …", "Descriptor not found: …", "JSON serialisation error: …",
  // "request cancelled: the program is closing"
  std::string text() const;
};

using DeviceAnswer = std::expected<std::string, DeviceError>;

// One exchange on a slot: builds the Request member named `command` (snake_case, e.g.
// "get_status"), calls Device/Handle on the slot's shared channel and answers the JSON
// text of the Response. Blocking; safe from any thread, any number at once.
DeviceAnswer request_device(DeviceSlot slot, std::string_view command);
inline DeviceAnswer dish_request_json(std::string_view command) { return request_device(DeviceSlot::Dish, command); }
inline DeviceAnswer router_request_json(std::string_view command) { return request_device(DeviceSlot::Router, command); }

// The router's own ping of `address` (sent unchanged), answered as JSON text.
DeviceAnswer router_ping_host_json(std::string_view address);

// For quitting: cancels every exchange on the wire (each fails at once with a Cancelled
// error) and makes every later one fail so without connecting. Any thread.
void cancel_all_device_requests();
// Lets exchanges run again after cancel_all_device_requests (tests).
void reopen_device_requests();

// Drops the slot's cached channel; the next exchange connects with the current settings.
void reset_device_channel(DeviceSlot slot);
// The dish slot, then the router slot.
void reset_all_device_channels();

// Failed exchanges in a row on the slot since the last success, reset or replacement.
std::uint32_t consecutive_failures(DeviceSlot slot);

// The address the slot connects to: its override, else the standard LAN endpoint.
std::string resolve_device_address(DeviceSlot slot);

// The carried descriptor set of the slot (a serialized FileDescriptorSet).
std::string_view carried_descriptor_set(DeviceSlot slot);

}  // namespace palox::starlink
