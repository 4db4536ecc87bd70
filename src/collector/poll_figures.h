#pragma once
// The last poll's figures of the dish, the router and the ping targets, with the collector's own
// counters: the one record that the tools outside the program (the metrics endpoint, the MQTT
// bridge) read. The collector writes it after every poll; a reader takes the whole snapshot as one
// shared pointer, so it never waits on a poll and never sees half of one.
//
// Units are the base units those tools expect: seconds, bits per second, ratios 0..1, watts.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "collector/records.h"
#include "terminal/starlink/device_answer.h"

namespace palox::collector {

struct DishFigures {
  std::string state;  // "ONLINE", "OBSTRUCTED", "DISABLED", "REBOOTING"
  std::optional<double> uptime_seconds;
  std::optional<double> downlink_bps, uplink_bps;
  std::optional<double> pop_latency_seconds;
  std::optional<double> pop_drop_ratio;     // 0..1
  std::optional<double> obstruction_ratio;  // fraction of the sky obstructed, 0..1
  std::optional<bool> currently_obstructed;
  std::optional<double> power_watts;  // from the newest history answer
  std::optional<bool> snr_above_noise_floor, snr_persistently_low;
  // Every alert the program knows, by snake_case name, in byte order; one the dish leaves out is off.
  std::vector<std::pair<std::string, bool>> alerts;
  std::optional<bool> gps_valid;
  std::optional<std::int64_t> gps_satellites;
  std::string id, hardware_version, software_version, country_code;
};

struct RouterFigures {
  std::optional<double> uptime_seconds;
  std::optional<std::int64_t> clients;  // clients the router lists
  // The router's own pings: to the dish, the point of presence and the internet.
  std::optional<double> dish_latency_seconds, pop_latency_seconds, internet_latency_seconds;
  std::optional<double> dish_drop_ratio, pop_drop_ratio, internet_drop_ratio;
  std::optional<bool> wan_ipv4;  // the router holds a WAN IPv4 address
  std::string id, hardware_version, software_version;
};

struct PingTargetFigures {
  std::string key, address;
  std::optional<std::string> location, service;
  std::optional<double> latency_seconds;  // the last ping, none when it was lost
  std::uint64_t sent = 0, lost = 0;       // since the program started
  std::int64_t at_ms = 0;                 // when the last ping was sent
};

enum class PolledDevice { Dish, Router };
// Why a poll gave no figures: the device did not answer, or its answer could not be read.
enum class PollFailure { NoAnswer, BadAnswer };

const char* device_name(PolledDevice device);     // "dish", "router"
const char* failure_name(PollFailure failure);    // "no_answer", "bad_answer"

struct DeviceCounters {
  std::uint64_t polls = 0;
  std::uint64_t no_answer = 0, bad_answer = 0;
  std::optional<double> last_poll_seconds;  // how long the last poll took
};

struct PollSnapshot {
  bool collecting = false;   // the collector runs
  std::int64_t at_ms = 0;    // when this snapshot was made
  std::string terminal_id;   // the terminal the collector records, empty until known
  // The last poll answered: its figures; it did not (or none yet): absent, never stale numbers.
  bool dish_answered = false;
  std::optional<DishFigures> dish;
  bool router_answered = false;
  std::optional<RouterFigures> router;
  std::vector<PingTargetFigures> pings;  // by target key
  // Outage time the dish reported, by its cause text, since the program started.
  std::map<std::string, double> outage_seconds;
  DeviceCounters dish_polls, router_polls;
  std::uint64_t samples_written = 0;
  std::optional<std::uint64_t> store_bytes;
};

// The one owner of the snapshot (CollectorState::figures); every member is safe from any thread.
class PollFigures {
 public:
  PollFigures();
  // The current snapshot; cheap (a pointer copy under a short lock).
  std::shared_ptr<const PollSnapshot> snapshot() const;

  void set_collecting(bool collecting);
  void set_terminal(const std::string& id);
  // A dish status poll answered and was read, taking `seconds`.
  void dish_answered(DishFigures figures, double seconds);
  void power_read(std::optional<double> watts);
  void router_answered(RouterFigures figures, double seconds);
  void poll_failed(PolledDevice device, PollFailure failure, double seconds);
  // One ping cycle's results; targets no longer pinged are dropped.
  void pings_done(const std::vector<PingSample>& results);
  // The outages of a history answer; each is counted once, those of the first answer not at all
  // (they happened before the program watched).
  struct Outage {
    std::string cause;
    std::string start;  // the dish's start time text, which tells outages apart
    double seconds = 0;
  };
  void outages_seen(const std::vector<Outage>& outages);
  void samples_written(std::uint64_t rows);
  void store_size(std::optional<std::uint64_t> bytes);
  // Called after every change; for a reader that publishes on news (set once, before polling).
  void on_change(std::function<void()> listener);

 private:
  template <class Fn>
  void change(Fn&& fn);

  mutable std::mutex mutex_;
  std::shared_ptr<const PollSnapshot> current_;
  std::vector<std::string> outage_starts_;  // under mutex_
  bool outages_seeded_ = false;             // under mutex_
  std::function<void()> listener_;          // under mutex_
};

// The figures of one dish status object and of one router status document (either JSON or a
// decoded answer, as the status readers take them).
DishFigures read_dish_figures(const nlohmann::json& status);
DishFigures read_dish_figures(const starlink::AnswerNode& status);
RouterFigures read_router_figures(const nlohmann::json& document);
RouterFigures read_router_figures(const starlink::AnswerNode& document);
// The `outages` of a history answer.
std::vector<PollFigures::Outage> read_outages(const nlohmann::json& document);
std::vector<PollFigures::Outage> read_outages(const starlink::AnswerNode& document);

}  // namespace palox::collector
