/*
 * Turns the router's repeated speed-test status into stored results by comparing each poll with
 * the tracker kept in the collector state. A running status opens a test, and the first status
 * after it that is not running closes it, storing the row through the worker and announcing it. A
 * finished test that no poll saw running is stored too, but without session, duration or event.
 * The last seen id keeps one finished status from being handled on every poll.
 */
#include "collector/speed_test.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <nlohmann/json.hpp>

#include "collector/collector_events.h"
#include "collector/status_reader.h"
#include "collector/text_format.h"

namespace palox::collector {

namespace {

// Takes an integer or a string of decimal digits with an optional sign: "+42" gives 42, while "",
// "-" and 12.5 give no id.
std::optional<std::int64_t> read_test_id(const Json* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_number_integer()) {
    // An unsigned value above INT64_MAX would turn into a different, negative id in the conversion
    // below.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return v->get<std::int64_t>();
  }
  if (!v->is_string()) return std::nullopt;
  const std::string& s = v->get_ref<const std::string&>();
  std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  // Checked before std::stoll, which would skip leading spaces and accept " 12".
  if (i == s.size() || !std::all_of(s.begin() + static_cast<long>(i), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  try {
    std::size_t used = 0;
    const long long value = std::stoll(s, &used);
    if (used != s.size()) return std::nullopt;
    return value;
  } catch (...) {  // out of range: no id
    return std::nullopt;
  }
}

// Entries that are not numbers are skipped, so [100, null, 140] counts as two samples in the
// average and in the stored sample count.
std::vector<double> throughputs(const Json& status, const char* direction) {
  std::vector<double> out;
  auto it = status.find(direction);
  if (it == status.end() || !it->is_object()) return out;
  const Json* list = find_either(*it, "throughputsMbps", "throughputs_mbps");
  if (list == nullptr || !list->is_array()) return out;
  for (const auto& v : *list)
    if (v.is_number()) out.push_back(v.get<double>());
  return out;
}

struct Figures {
  std::optional<double> avg, peak;
};

// Samples 100, 140 and 120 give an average of 120 and a peak of 140; an empty list gives neither,
// which also avoids dividing by zero.
Figures figures(const std::vector<double>& samples) {
  if (samples.empty()) return {};
  return {std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size()),
          *std::max_element(samples.begin(), samples.end())};
}

std::string id_text(const std::optional<std::int64_t>& id) {
  return id ? fmt("Some({})", *id) : std::string("None");
}

// One decimal; 0 for a value that is absent or not finite.
std::string mbps(const std::optional<double>& v) { return fixed(v && std::isfinite(*v) ? *v : 0.0, 1); }

// Null keeps an absent figure apart from a measured 0 in the event, a difference the log text from
// mbps drops.
nlohmann::ordered_json finite_or_null(const std::optional<double>& v) {
  return v && std::isfinite(*v) ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// The timestamp is when the poll noticed the end, not when the test ended. Session and duration
// stay for the caller to fill, as only a test seen running has them.
database::SpeedTestResult result_row(const SpeedTestStatus& s, std::int64_t now_ms) {
  database::SpeedTestResult r;
  r.timestamp = now_ms;
  r.router_test_id = s.id;
  const Figures down = figures(s.down), up = figures(s.up);
  r.download_avg = down.avg;
  r.download_peak = down.peak;
  r.upload_avg = up.avg;
  r.upload_peak = up.peak;
  r.down_samples = static_cast<std::int64_t>(s.down.size());
  r.up_samples = static_cast<std::int64_t>(s.up.size());
  return r;
}

}  // namespace

// Both wrappers are optional: {"getSpeedtestStatus":{"status":{"running":true}}} and a bare
// {"running":true} read the same. A field of the wrong type counts as absent.
SpeedTestStatus read_speed_test_status(const Json& document) {
  const Json* outer = find_either(document, "getSpeedtestStatus", "get_speedtest_status");
  const Json& object = outer ? *outer : document;
  auto inner = object.is_object() ? object.find("status") : object.end();
  const Json& status = object.is_object() && inner != object.end() && inner->is_object() ? *inner : object;
  SpeedTestStatus s;
  if (!status.is_object()) return s;
  if (auto it = status.find("running"); it != status.end() && it->is_boolean()) s.running = it->get<bool>();
  auto id = status.find("id");
  s.id = read_test_id(id == status.end() ? nullptr : &*id);
  s.down = throughputs(status, "down");
  s.up = throughputs(status, "up");
  if (auto down = status.find("down"); down != status.end() && down->is_object())
    if (auto err = down->find("err"); err != down->end() && err->is_string()) s.err = err->get<std::string>();
  return s;
}

void follow_speed_test(const SpeedTestStatus& status, CollectorState& state, CollectorStore& store,
                       std::int64_t now_ms, const utils::LogSink& log, StoreWorker* worker) {
  InlineStoreWorker at_once;
  StoreWorker& run = worker ? *worker : at_once;
  // Only the loop touches the tracker, so reading, changing and writing it back is one step.
  SpeedTestTracker t = state.speed_test_tracker.get();
  if (status.running) {
    // Only the first running poll sets the start: running at 5000 and 10000 ms, then finished at
    // 15000, gives a duration of 10000 ms.
    if (!t.in_progress) {
      t.in_progress = true;
      t.current_id = status.id;
      t.started_at = now_ms;
      log(fmt("[Collector] Speed test started (id={})", id_text(status.id)));
    }
  } else if (t.in_progress) {
    t.in_progress = false;
    const std::string device = state.device_id.get();
    if (!device.empty() && !status.down.empty() && !status.failed() && store.ready()) {
      database::SpeedTestResult row = result_row(status, now_ms);
      row.session_id = state.session_id.get();
      if (t.started_at) row.duration_ms = now_ms - *t.started_at;
      // The job may run after this call returns, so it copies the row, id and start time; state
      // and store are held by reference and must outlive it.
      run.post([&state, &store, log, device, row, started_at = t.started_at, id = status.id, now_ms] {
        auto stored = store.insert_speed_test_result(device, row);
        if (!stored) {
          log(fmt("[Collector] Speed test write failed: {}", stored.error()));
        } else if (!*stored) {
          log(fmt("[Collector] Speed test skipped (duplicate id={})", id_text(id)));
        } else {
          log(fmt("[Collector] Speed test captured: \u2193{}/{} \u2191{}/{} Mbps", mbps(row.download_avg),
                  mbps(row.download_peak), mbps(row.upload_avg), mbps(row.upload_peak)));
          nlohmann::ordered_json event;
          event["sessionId"] = row.session_id ? nlohmann::ordered_json(*row.session_id) : nullptr;
          event["startTimestamp"] = started_at ? nlohmann::ordered_json(*started_at) : nullptr;
          event["timestamp"] = now_ms;
          event["download"] = finite_or_null(row.download_peak);
          event["upload"] = finite_or_null(row.upload_peak);
          event["source"] = "manual";
          emit_collector_event(state, "collector:speed-test", event.dump());
        }
      });
    }
    // Set whether or not a row was posted, so later polls that repeat this id do not take it for
    // an unseen test.
    t.last_seen_id = status.id;
    t.started_at.reset();
  } else if (status.id && status.id != t.last_seen_id && !status.down.empty()) {
    // A test that ended unseen; a failed one is no result to keep.
    const std::string device = state.device_id.get();
    if (!device.empty() && store.ready() && !status.failed()) {
      run.post([&store, log, device, row = result_row(status, now_ms)] {
        // Only an error is logged here; a duplicate id, answered as false, passes silently.
        if (auto stored = store.insert_speed_test_result(device, row); !stored)
          log(fmt("[Collector] Speed test write failed: {}", stored.error()));
      });
    }
    t.last_seen_id = status.id;
  }
  state.speed_test_tracker.set(t);
}

}  // namespace palox::collector
