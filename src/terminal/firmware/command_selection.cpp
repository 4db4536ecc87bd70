#include "terminal/firmware/command_selection.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <string>

#include "terminal/starlink/descriptor_pools.h"

namespace palox::firmware {
namespace {

using starlink::DeviceSlot;

constexpr std::array<std::string_view, 5> kNeverCallWords = {"stow", "reboot", "reset", "factory", "update"};

constexpr std::array<std::string_view, 48> kDenyWords = {
    "reboot",      "stow",       "reset",         "factory",   "set",          "update",    "start",
    "clear",       "enable",     "disable",       "inhibit",   "debug",        "log",       "ping",
    "unlock",      "run_",       "activate",      "power_save", "speed_test",  "speedtest", "toggle",
    "calibration", "write",      "flush",         "sandbox",   "fuse",         "authenticate", "signed",
    "sensitive",   "ssh",        "iperf",         "connectivity", "iq_capture", "report",   "test",
    "aviation",    "loopback",   "restart",       "telem_proxy", "traceroute", "user_reported", "per_vehicle",
    "ztlm",        "next_id",    "heap",          "goroutine", "dump",         "stack_trace"};

constexpr std::array<std::string_view, 14> kDishFullAnswers = {
    "get_status",           "get_device_info",          "dish_get_config",        "dish_get_context",
    "get_history",          "dish_get_history",         "get_diagnostics",        "dish_get_diagnostics",
    "get_location",         "dish_get_obstruction_map", "get_network_interfaces", "dish_get_emc",
    "dish_get_data",        "get_persistent_stats"};

constexpr std::array<std::string_view, 19> kRouterFullAnswers = {
    "get_status",          "get_device_info",           "wifi_get_status",          "wifi_get_clients",
    "wifi_get_client_history", "wifi_get_config",       "wifi_get_firewall",        "wifi_get_diagnostics",
    "wifi_get_ping_metrics", "wifi_self_test",          "wifi_get_history",         "wifi_get_persistent_stats",
    "get_network_interfaces", "get_speedtest_status",   "wifi_guest_info",          "transceiver_get_status",
    "transceiver_get_vozedudoz", "wifi_backhaul_stats", "wifi_cloud_status"};

// Request numbers of the device API's reboot, factory_reset, update, software_update,
// dish_stow, dish_factory_reset, reset_button and wifi_reset_eth_phy members.
constexpr std::array<int, 8> kNeverCallNumbers = {1001, 1011, 1014, 1033, 2002, 2021, 2022, 3033};

bool contains(std::string_view name, std::string_view word) { return name.find(word) != std::string_view::npos; }

template <std::size_t N>
bool any_word(std::string_view name, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return contains(name, w); });
}

// kNeverCallNumbers and the numbers that either carried schema gives never-call members.
const std::set<int>& never_call_numbers() {
  static const std::set<int> numbers = [] {
    std::set<int> out(kNeverCallNumbers.begin(), kNeverCallNumbers.end());
    for (DeviceSlot slot : {DeviceSlot::Dish, DeviceSlot::Router}) {
      const auto* request = starlink::descriptor_pool(slot).find_message("SpaceX.API.Device.Request");
      const auto* oneof = request ? request->FindOneofByName("request") : nullptr;
      for (int i = 0; oneof && i < oneof->field_count(); ++i)
        if (holds_never_call_word(oneof->field(i)->name())) out.insert(oneof->field(i)->number());
    }
    return out;
  }();
  return numbers;
}

}  // namespace

bool holds_never_call_word(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return any_word(lower, kNeverCallWords);
}

bool never_callable(const google::protobuf::FieldDescriptor& member) {
  if (holds_never_call_word(member.name())) return true;
  if (const auto* type = member.message_type(); type != nullptr && holds_never_call_word(type->name())) return true;
  return never_call_numbers().contains(member.number());
}

Selection select_command(std::string_view name, DeviceSlot slot) {
  if (holds_never_call_word(name)) return Selection::Skipped;
  const bool listed = slot == DeviceSlot::Dish
                          ? std::find(kDishFullAnswers.begin(), kDishFullAnswers.end(), name) != kDishFullAnswers.end()
                          : std::find(kRouterFullAnswers.begin(), kRouterFullAnswers.end(), name) !=
                                kRouterFullAnswers.end();
  if (listed) return Selection::FullAnswer;
  if (name.starts_with("get_") || contains(name, "_get_"))
    return any_word(name, kDenyWords) ? Selection::Skipped : Selection::SkeletonOnly;
  return Selection::Skipped;
}

Selection select_member(const google::protobuf::FieldDescriptor& member, DeviceSlot slot) {
  if (never_callable(member)) return Selection::Skipped;
  return select_command(member.name(), slot);
}

}  // namespace palox::firmware
