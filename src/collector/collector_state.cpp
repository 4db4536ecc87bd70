/*
 * Keeps the collector's process-wide record, reads ping targets from JSON and writes the record's
 * status as JSON. Target text passes through parse_json_document, which refuses bad syntax and
 * repeated keys, and then element by element through read_target; the first bad element ends the
 * reading, so no partial list is returned. These failures travel as text in a Result.
 */
#include "collector/collector_state.h"

#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/json_errors.h"

namespace palox::collector {

using Json = nlohmann::json;

CollectorState& collector_state() {
  static CollectorState* state = new CollectorState();  // never destroyed: the loop thread may outlive main
  return *state;
}

// For example, 0 becomes 500, 1200 stays 1200 and 9000 becomes 5000.
std::uint64_t clamp_poll_interval(std::uint64_t poll_ms) {
  if (poll_ms <= 500) return 500;
  if (poll_ms > 5000) return 5000;
  return poll_ms;
}

namespace {

constexpr std::string_view kTargetStruct = "struct PingTarget";

Result<std::string> read_text(const Json& v) {
  if (!v.is_string()) return std::unexpected(utils::invalid_type(v, "a string"));
  return v.get<std::string>();
}

// A null pointer stands for a field that was not given and is treated like a JSON null: both mean
// no value. A value of another type is an error, not an absence.
Result<std::optional<std::string>> read_opt_text(const Json* v) {
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  PALOX_TRY_ASSIGN(auto text, read_text(*v));
  return std::optional<std::string>(std::move(text));
}

// Both accepted forms are first reduced to four pointers in the order of kNames, so the reading
// below is shared. ["home", "host"] fills the first two and leaves location and service empty;
// unknown keys in an object are ignored.
Result<PingTarget> read_target(const Json& element) {
  const Json* fields[4] = {nullptr, nullptr, nullptr, nullptr};
  static constexpr const char* kNames[4] = {"key", "address", "location", "service"};
  if (element.is_object()) {
    for (int i = 0; i < 4; ++i)
      if (auto it = element.find(kNames[i]); it != element.end()) fields[i] = &*it;
    // Key and address must be present, because their pointers are dereferenced below without a
    // check.
    for (int i = 0; i < 2; ++i)
      if (fields[i] == nullptr) return std::unexpected(utils::missing_field(kNames[i]));
  } else if (element.is_array()) {
    if (element.size() < 2 || element.size() > 4)
      return std::unexpected(utils::invalid_length(element.size(), "struct PingTarget with 4 elements"));
    for (std::size_t i = 0; i < element.size(); ++i) fields[i] = &element[i];
  } else {
    return std::unexpected(utils::invalid_type(element, kTargetStruct));
  }
  PALOX_TRY_ASSIGN(auto key, read_text(*fields[0]));
  PALOX_TRY_ASSIGN(auto address, read_text(*fields[1]));
  PALOX_TRY_ASSIGN(auto location, read_opt_text(fields[2]));
  PALOX_TRY_ASSIGN(auto service, read_opt_text(fields[3]));
  return PingTarget{std::move(key), std::move(address), std::move(location), std::move(service)};
}

// The parser keeps the last of two equal keys; the reader refuses them.
struct DuplicateKeyWatch {
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> duplicate;

  bool operator()(int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second && !duplicate)
          duplicate = parsed.get<std::string>();
        break;
      default: break;
    }
    // Answering false would make the parser discard the value.
    return true;
  }
};

// Cuts the library's own tag, so "[json.exception.parse_error.101] parse error at…" becomes "parse
// error at…". Text without that tag is returned whole.
std::string parse_error_text(const Json::exception& e) {
  std::string text = e.what();
  if (auto pos = text.find("] "); text.starts_with("[json.exception") && pos != std::string::npos)
    text.erase(0, pos + 2);
  return text;
}

}  // namespace

Result<Json> parse_json_document(std::string_view text) {
  DuplicateKeyWatch watch;
  Json document;
  try {
    // The parser takes its callback by value; std::ref makes it report into this `watch` rather
    // than into a copy.
    document = Json::parse(text.begin(), text.end(), std::ref(watch));
  } catch (const Json::exception& e) {
    return std::unexpected(parse_error_text(e));
  }
  if (watch.duplicate) return std::unexpected(utils::duplicate_field(*watch.duplicate));
  return document;
}

Result<std::vector<PingTarget>> parse_ping_targets(std::string_view text) {
  PALOX_TRY_ASSIGN(const Json document, parse_json_document(text));
  if (!document.is_array()) return std::unexpected(utils::invalid_type(document, "a sequence"));
  std::vector<PingTarget> targets;
  targets.reserve(document.size());
  for (const auto& element : document) {
    PALOX_TRY_ASSIGN(auto target, read_target(element));
    targets.push_back(std::move(target));
  }
  return targets;
}

// The fields are read one after another under separate locks, so the result may mix two moments if
// the state changes meanwhile. ordered_json keeps the order of the assignments below.
std::string collector_status_json(const CollectorState& state) {
  const bool running = state.running.load();
  const std::uint64_t poll = state.poll_interval_ms.load();
  const auto session = state.session_id.get();
  const std::size_t targets = state.ping_targets.get().size();
  const std::string device = state.device_id.get();
  nlohmann::ordered_json status;
  status["deviceId"] = device;
  status["pollIntervalMs"] = poll;
  status["running"] = running;
  status["sessionId"] = session ? Json(*session) : Json(nullptr);
  status["targetCount"] = targets;
  return status.dump();
}

}  // namespace palox::collector
