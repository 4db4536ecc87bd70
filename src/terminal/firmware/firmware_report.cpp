#include "terminal/firmware/firmware_report.h"

#include <optional>
#include <vector>

#include "terminal/firmware/command_selection.h"
#include "terminal/firmware/report_json.h"
#include "utils/result.h"

namespace palox::firmware {
namespace {

using starlink::DeviceSlot;
using Clock = std::chrono::steady_clock;

struct DeviceRow {
  const char* key;
  DeviceSlot slot;
};

constexpr DeviceRow kRows[] = {{"dish", DeviceSlot::Dish}, {"router", DeviceSlot::Router}};

void log(const ReportOptions& options, const std::string& line) {
  if (options.schema.log) options.schema.log(line);
  else utils::log_line(line);
}

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The firmware version from get_device_info over the carried schema, when it answers one.
std::optional<std::string> firmware_version(DeviceSlot slot, const ReportOptions& options) {
  auto answer = probe_command(slot, starlink::descriptor_pool(slot), "get_device_info", options.probe_timer);
  if (!answer) {
    log(options, "[FirmwareReport] " + std::string(firmware_reflect::device_label(slot)) +
                     " firmware version unknown (" + answer.error() + ")");
    return std::nullopt;
  }
  const Json parsed = Json::parse(*answer, nullptr, false);
  const Json* info = member(parsed, "getDeviceInfo");
  const Json* device = info ? member(*info, "deviceInfo") : nullptr;
  const Json* version = device ? member(*device, "softwareVersion") : nullptr;
  if (version == nullptr || !version->is_string() || version->get_ref<const std::string&>().empty())
    return std::nullopt;
  return version->get<std::string>();
}

// The request members in declaration order; none when the pool lacks the message.
std::vector<const google::protobuf::FieldDescriptor*> request_members(const starlink::SchemaPool& pool) {
  std::vector<const google::protobuf::FieldDescriptor*> out;
  const auto* request = pool.find_message("SpaceX.API.Device.Request");
  const auto* oneof = request ? request->FindOneofByName("request") : nullptr;
  for (int i = 0; oneof && i < oneof->field_count(); ++i) out.push_back(oneof->field(i));
  return out;
}

struct DeviceResult {
  Json results = Json::object();
  Json called = Json::array(), errored = Json::array(), skipped = Json::array(), structure_only = Json::array();
};

DeviceResult probe_device(DeviceSlot slot, const firmware_reflect::DeviceSchema& schema, Clock::time_point deadline,
                          const ReportOptions& options) {
  DeviceResult out;
  for (const auto* field : request_members(*schema.pool)) {
    const std::string& name = field->name();
    const Selection selection = select_member(*field, slot);
    if (selection == Selection::Skipped) {
      out.skipped.push_back(name);
      continue;
    }
    utils::Result<std::string> answer;
    if (Clock::now() >= deadline) answer = std::unexpected(std::string("DeadlineExceeded"));
    else if (holds_never_call_word(name)) answer = std::unexpected(std::string("Refused"));
    else answer = probe_command(slot, *schema.pool, name, options.probe_timer);
    Json parsed;
    if (answer) {
      parsed = Json::parse(*answer, nullptr, false);
      if (parsed.is_discarded()) answer = std::unexpected(std::string("Internal"));
    }
    if (!answer) {
      out.results[name] = Json{{"_error", answer.error()}};
      out.errored.push_back(name);
    } else if (selection == Selection::FullAnswer) {
      redact_secrets(parsed);  // the report leaves the program; secrets never do
      out.results[name] = std::move(parsed);
      out.called.push_back(name);
    } else {
      out.results[name] = build_json_skeleton(parsed);
      out.structure_only.push_back(name);
    }
  }
  return out;
}

}  // namespace

std::string collect_firmware_report(bool dish, bool router, const ReportOptions& options) {
  const Clock::time_point deadline = Clock::now() + options.deadline;
  Json document = {{"dish", Json::object()},
                   {"router", Json::object()},
                   {"commands", Json::object()},
                   {"schema", {{"source", "bundled"}, {"dish", nullptr}, {"router", nullptr}}}};
  bool processed = false;
  bool all_reflected = true;
  for (const DeviceRow& row : kRows) {
    if (!(row.slot == DeviceSlot::Dish ? dish : router)) continue;
    processed = true;
    const auto version = firmware_version(row.slot, options);
    const auto schema = firmware_reflect::resolve_device_schema(row.slot, version, options.schema);
    if (!schema->reflected) all_reflected = false;
    document["schema"][row.key] = schema->fingerprint;
    DeviceResult result = probe_device(row.slot, *schema, deadline, options);
    document[row.key] = std::move(result.results);
    document["commands"][row.key] = {{"called", std::move(result.called)},
                                     {"errored", std::move(result.errored)},
                                     {"skipped", std::move(result.skipped)},
                                     {"structure_only", std::move(result.structure_only)}};
  }
  if (processed && all_reflected) document["schema"]["source"] = "reflected";
  return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace palox::firmware
