#pragma once
// What the loop needs from outside, as interfaces the tests fake: the clocks, the
// devices, the store and the ping cycle.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "collector/records.h"
#include "terminal/starlink/device_answer.h"
#include "utils/result.h"

namespace palox::collector {

using Instant = std::chrono::steady_clock::time_point;
using utils::Result;
using utils::Status;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;              // monotonic, for timers
  virtual std::int64_t now_ms() const = 0;      // wall clock, ms since the epoch
  // The real time to wait until the monotonic reading reaches `deadline`.
  virtual std::chrono::steady_clock::duration until(Instant deadline) const { return deadline - now(); }
};

class SystemClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  std::int64_t now_ms() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
};

enum class Device { Dish, Router };

// A device's answer: the decoded message as the terminal sent it, read in place, or JSON
// text (fakes and injected requests). json() is the answer's JSON text either way.
class DeviceDocument {
 public:
  DeviceDocument() = default;
  DeviceDocument(std::string json) : json_(std::move(json)) {}  // NOLINT: implicit, as a text answer
  DeviceDocument(const char* json) : json_(json) {}             // NOLINT
  explicit DeviceDocument(starlink::DecodedAnswer decoded) : decoded_(std::move(decoded)) {}

  // Written on first use for a decoded answer.
  const std::string& json() const { return decoded_ ? decoded_->json() : json_; }
  const starlink::DecodedAnswer* decoded() const { return decoded_ ? &*decoded_ : nullptr; }

 private:
  std::string json_;
  std::optional<starlink::DecodedAnswer> decoded_;
};

using DeviceReply = Result<DeviceDocument>;

class DeviceSource {
 public:
  virtual ~DeviceSource() = default;
  // One request by command name; answers the device's answer. With a budget the wait ends
  // when it runs out and the request is abandoned.
  virtual asio::awaitable<DeviceReply> request(Device device, std::string command,
                                               std::optional<std::chrono::milliseconds> budget) = 0;
};

// The store operations of the collector; every one takes the database lock for itself.
class CollectorStore {
 public:
  virtual ~CollectorStore() = default;
  virtual bool ready() = 0;
  virtual Status insert_samples(std::string_view device_id, std::span<const VozedudozSample> samples) = 0;
  virtual Status insert_pings(std::string_view device_id, std::span<const PingSample> samples) = 0;
  virtual Status insert_router_snapshots(const std::optional<std::string>& session_id, std::string_view device_id,
                                         std::span<const RouterSnapshotRow> rows) = 0;
  virtual Status insert_router_metrics(std::string_view device_id, std::span<const RouterMetricRow> rows) = 0;
  virtual Status insert_connection_event(std::string_view device_id, std::int64_t timestamp,
                                         std::string_view event_type, const std::optional<std::string>& cause) = 0;
  virtual Status insert_firmware_event(std::string_view device_id, std::int64_t timestamp,
                                       std::string_view firmware, std::string_view previous) = 0;
  virtual Result<std::optional<std::int64_t>> newest_sample_time(std::string_view device_id) = 0;
  // The roll-ups over [from, to); each answers the rows it inserted.
  virtual Result<std::int64_t> aggregate_5min(std::string_view device_id, std::int64_t from, std::int64_t to) = 0;
  virtual Result<std::int64_t> aggregate_hourly_telemetry(std::string_view device_id, std::int64_t from,
                                                          std::int64_t to) = 0;
  virtual Status fill_hourly_p95(std::string_view device_id, std::int64_t from, std::int64_t to) = 0;
  virtual Result<std::int64_t> aggregate_hourly_pings(std::string_view device_id, std::int64_t from,
                                                      std::int64_t to) = 0;
  virtual Status prune_router_metrics(std::int64_t before_ms) = 0;
  // True when stored; false when this terminal already holds the router test id.
  virtual Result<bool> insert_speed_test_result(std::string_view device_id, const database::SpeedTestResult& result) = 0;
  virtual Status insert_weather_snapshot(std::string_view device_id, std::int64_t timestamp,
                                         std::string_view weather_json) = 0;
  // The newest obstruction snapshot's time of the terminal, none without one.
  virtual Result<std::optional<std::int64_t>> latest_obstruction_snapshot_time(std::string_view device_id) = 0;
  virtual Status insert_obstruction_snapshot(const ObstructionSnapshotRow& row) = 0;
  // The bytes the store takes on disk; none where it cannot tell.
  virtual std::optional<std::uint64_t> size_bytes() { return std::nullopt; }
};

// The weather service as the loop uses it: blocking, for the loop's blocking pool.
using WeatherFetch = std::function<Result<std::string>(double lat, double lon, const std::string& api_key)>;

// Shared with the ping cycle: it appends, the loop empties.
struct PingBuffer {
  std::mutex mutex;
  std::vector<PingSample> samples;
};

struct PingCycleJob {
  std::vector<PingTarget> targets;
  std::optional<std::string> session_id;
  std::shared_ptr<PingBuffer> buffer;
  std::shared_ptr<std::atomic<bool>> in_flight;  // the cycle clears it when done
};

class PingCycleRunner {
 public:
  virtual ~PingCycleRunner() = default;
  // Starts one cycle without waiting for it.
  virtual void start(PingCycleJob job) = 0;
};

}  // namespace palox::collector
