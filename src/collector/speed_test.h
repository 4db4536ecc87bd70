#pragma once
// Following the router's speed tests: its status answer, and the capture of a finished
// test into the store with the event to the page.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "collector/collector_state.h"
#include "collector/ports.h"
#include "collector/store_worker.h"
#include "utils/log.h"

namespace palox::collector {

struct SpeedTestStatus {
  bool running = false;
  std::optional<std::int64_t> id;
  std::vector<double> down, up;  // Mbit/s
  std::optional<std::string> err;  // of the download direction
  // Missing, empty and "SPEEDTEST_ERROR_NONE" are no error.
  bool failed() const { return err && !err->empty() && *err != "SPEEDTEST_ERROR_NONE"; }
};

SpeedTestStatus read_speed_test_status(const nlohmann::json& document);

// One status check's work on the tracker of `state`: start, capture or the store of a
// finished test the collector never saw running. The write, its log line and the event run
// on the worker when one is given (the tracker never waits for the database).
void follow_speed_test(const SpeedTestStatus& status, CollectorState& state, CollectorStore& store,
                       std::int64_t now_ms, const utils::LogSink& log, StoreWorker* worker = nullptr);

}  // namespace palox::collector
