#pragma once
// Which request members the firmware report may call: never anything that stows, reboots,
// resets, restores or updates; the full answer for the device's listed getters; the shape
// only for other read-only getters.
#include <string_view>

#include <google/protobuf/descriptor.h>

#include "terminal/starlink/device_api.h"

namespace palox::firmware {

enum class Selection { Skipped, FullAnswer, SkeletonOnly };

// True when the name holds "stow", "reboot", "reset", "factory" or "update" in any case.
bool holds_never_call_word(std::string_view name);

// True for a request member that must never be sent: its name or its message type's name
// holds a never-call word, or its number is one that the device API (or a carried schema)
// gives such a member. A reflected schema cannot rename a dangerous member into a getter.
bool never_callable(const google::protobuf::FieldDescriptor& member);

// The selection of a name by the report's rules (never-call words, the device's
// full-answer list, the getter pattern and the deny words).
Selection select_command(std::string_view name, starlink::DeviceSlot slot);

// select_command, and Skipped for every member never_callable refuses.
Selection select_member(const google::protobuf::FieldDescriptor& member, starlink::DeviceSlot slot);

}  // namespace palox::firmware
