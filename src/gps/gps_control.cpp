/*
 * Turns a JSON config into a GpsSourceConfig and switches between position sources accordingly.
 * set_source stops what runs, starts the reader for the requested type, then raises the external
 * flag and records the type; stop_source undoes this. command_mutex_ is held for a whole change,
 * while current_mutex_ covers only the recorded type, so status can answer during a slow start or
 * stop. Where both are needed, command_mutex_ is taken first.
 */
#include "gps/gps_control.h"

#include <cmath>
#include <limits>

#include "gps/gpsd_client.h"
#include "gps/nmea_readers.h"
#include "utils/json_errors.h"

namespace palox::gps {

namespace {

using Json = nlohmann::json;

// Null and a wrong type both return nothing; only the second sets error, so the caller must look
// at error to tell them apart.
std::optional<std::string> read_text(const Json& v, std::string_view key, std::string& error) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) {
    error = utils::invalid_type(v, "a string");
    return std::nullopt;
  }
  return v.get<std::string>();
}

// Accepts whole numbers that fit T. For a 16-bit field 65535 passes, 70000 is refused with the
// value in the message, and 9600.0 is refused as the wrong type because it is a float.
template <class T>
std::optional<T> read_unsigned(const Json& v, std::string_view expected, std::string& error) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_number_integer()) {
    error = utils::invalid_type(v, expected);
    return std::nullopt;
  }
  if (v.is_number_unsigned()) {
    const auto value = v.get<std::uint64_t>();
    if (value > std::numeric_limits<T>::max()) {
      error = utils::invalid_integer_value(std::to_string(value), expected);
      return std::nullopt;
    }
    return static_cast<T>(value);
  }
  // Reached when the JSON value is stored as a signed integer, which can still be positive if it
  // was built in code instead of parsed.
  const auto value = v.get<std::int64_t>();
  if (value < 0) {
    error = utils::invalid_integer_value(std::to_string(value), expected);
    return std::nullopt;
  }
  // The cast to unsigned keeps the value only because negatives have already been turned away.
  if (static_cast<std::uint64_t>(value) > std::numeric_limits<T>::max()) {
    error = utils::invalid_integer_value(std::to_string(value), expected);
    return std::nullopt;
  }
  return static_cast<T>(value);
}

// Whole numbers are accepted too, so 47 is read as 47.0.
std::optional<double> read_real(const Json& v, std::string& error) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_number()) {
    error = utils::invalid_type(v, "f64");
    return std::nullopt;
  }
  return v.get<double>();
}

// The position in this table is the case number in read_field and the slot in the array form, so
// the three must stay in step. The ninth name can be given only in the object form.
constexpr const char* kFieldNames[] = {"source_type", "port", "baud_rate", "host", "tcp_port", "udp_port", "lat", "lon",
                                       "udp_sender"};

bool read_field(GpsSourceConfig& c, std::size_t index, const Json& v, std::string& error) {
  switch (index) {
    case 0:
      if (v.is_null()) break;
      if (!v.is_string()) {
        error = utils::invalid_type(v, "a string");
        return false;
      }
      c.source_type = v.get<std::string>();
      return true;
    case 1: c.port = read_text(v, "port", error); break;
    case 2: c.baud_rate = read_unsigned<std::uint32_t>(v, "u32", error); break;
    case 3: c.host = read_text(v, "host", error); break;
    case 4: c.tcp_port = read_unsigned<std::uint16_t>(v, "u16", error); break;
    case 5: c.udp_port = read_unsigned<std::uint16_t>(v, "u16", error); break;
    case 6: c.lat = read_real(v, error); break;
    case 7: c.lon = read_real(v, error); break;
    case 8: c.udp_sender = read_text(v, "udp_sender", error); break;
  }
  // The helpers return nothing for null as well as for a fault, so success is judged by error,
  // which must be empty on entry.
  return error.empty();
}

}  // namespace

utils::Result<GpsSourceConfig> read_gps_source_config(const Json& value) {
  GpsSourceConfig config;
  std::string error;
  bool has_type = false;
  if (value.is_array()) {
    if (value.size() != 8)
      return std::unexpected(utils::invalid_length(value.size(), "struct GpsSourceConfig with 8 elements"));
    for (std::size_t i = 0; i < value.size(); ++i) {
      // Null is refused here because read_field would let it pass and leave the type empty.
      if (i == 0 && value[0].is_null()) return std::unexpected(utils::invalid_type(value[0], "a string"));
      if (i == 0) has_type = true;
      if (!read_field(config, i, value[i], error)) return std::unexpected(error);
    }
  } else if (value.is_object()) {
    // Walks the known names instead of the object's keys, which is why unknown keys are ignored
    // and the first fault reported follows the table's order.
    for (std::size_t i = 0; i < std::size(kFieldNames); ++i) {
      const auto it = value.find(kFieldNames[i]);
      if (it == value.end()) continue;
      if (i == 0) {
        // A null type counts as absent and ends in the missing field error below.
        if (it->is_null()) continue;
        has_type = true;
      }
      if (!read_field(config, i, *it, error)) return std::unexpected(error);
    }
  } else {
    return std::unexpected(utils::invalid_type(value, "struct GpsSourceConfig"));
  }
  if (!has_type) return std::unexpected(utils::missing_field("source_type"));
  return config;
}

GpsControl::GpsControl(GpsHooks hooks, std::shared_ptr<SerialPlatform> serial)
    : hooks_(std::move(hooks)), serial_(std::move(serial)) {}

std::optional<std::string> GpsControl::current_source() const {
  std::lock_guard lock(current_mutex_);
  return current_;
}

// The caller must hold command_mutex_.
void GpsControl::stop_locked() {
  std::optional<std::string> previous;
  {
    std::lock_guard lock(current_mutex_);
    // The record is cleared in its own short lock, released before the waits below, so status does
    // not block while readers wind down.
    previous = std::exchange(current_, std::nullopt);
  }
  // With no source recorded, neither the registries nor the hook are touched.
  if (!previous) return;
  nmea_registry_->stop_and_wait();
  gpsd_registry_->stop_and_wait();
  if (hooks_.set_external_active) hooks_.set_external_active(false);
}

void GpsControl::stop_source() {
  std::lock_guard command(command_mutex_);
  stop_locked();
}

utils::Status GpsControl::set_source(const GpsSourceConfig& c) {
  std::lock_guard command(command_mutex_);
  // The old source goes first, so a request that fails further down leaves no source recorded and
  // does not bring the old one back.
  stop_locked();
  const NmeaEnv nmea{hooks_, nmea_registry_, serial_};
  // Starts out as success; the manual branch leaves it so, since it has no reader to start.
  utils::Status started;
  const std::string& type = c.source_type;
  if (type == "serial") {
    if (!c.port) return std::unexpected(std::string("Port is required for serial GPS"));
    started = start_serial_source(nmea, *c.port, c.baud_rate.value_or(9600));
  } else if (type == "nmea_tcp") {
    if (!c.host) return std::unexpected(std::string("Host is required for TCP NMEA"));
    if (!c.tcp_port) return std::unexpected(std::string("Port is required for TCP NMEA"));
    started = start_nmea_tcp_source(nmea, *c.host, *c.tcp_port);
  } else if (type == "nmea_udp") {
    if (!c.udp_port) return std::unexpected(std::string("Port is required for UDP NMEA"));
    UdpListen listen;
    listen.port = *c.udp_port;
    // An empty sender is treated like an absent one, which means any sender is taken.
    if (c.udp_sender && !c.udp_sender->empty()) listen.sender = c.udp_sender;
    started = start_nmea_udp_source(nmea, listen);
  } else if (type == "gpsd") {
    // The only networked type with defaults for both host and port: localhost and 2947.
    started = start_gpsd_source(GpsdEnv{hooks_, gpsd_registry_}, c.host.value_or("localhost"), c.tcp_port.value_or(2947));
  } else if (type == "manual") {
    if (!c.lat) return std::unexpected(std::string("Latitude is required for manual GPS"));
    if (!c.lon) return std::unexpected(std::string("Longitude is required for manual GPS"));
    // A manual position is stored once, without altitude, and no event is emitted.
    if (hooks_.store_external_fix) hooks_.store_external_fix(*c.lat, *c.lon, std::nullopt);
  } else if (type == "starlink") {
    // Leaves external positions switched off and returns early, so the activation and failure
    // reset below are skipped.
    if (hooks_.set_external_active) hooks_.set_external_active(false);
    std::lock_guard lock(current_mutex_);
    current_ = "starlink";
    return {};
  } else {
    return std::unexpected("Unknown GPS source type: " + type);
  }
  // A failed start returns here, before the flag is raised or the type recorded.
  PALOX_TRY(started);
  if (hooks_.set_external_active) hooks_.set_external_active(true);
  if (hooks_.reset_gps_failures) hooks_.reset_gps_failures();
  std::lock_guard lock(current_mutex_);
  current_ = type;
  return {};
}

nlohmann::ordered_json GpsControl::status() const {
  // One snapshot serves both fields, so they describe the same source even if a change happens
  // meanwhile.
  const auto current = current_source();
  bool connected = false;
  if (current == "gpsd") connected = gpsd_registry_->has_active();
  else if (current) connected = nmea_registry_->has_active();
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["connected"] = connected;
  out["source_type"] = current ? nlohmann::ordered_json(*current) : nlohmann::ordered_json(nullptr);
  return out;
}

nlohmann::ordered_json GpsControl::list_serial_ports() const {
  auto ports = serial_->list_ports();
  // A failed port scan looks to the caller like a machine without ports.
  if (!ports) return nlohmann::ordered_json::array();
  return serial_ports_json(*ports);
}

}  // namespace palox::gps
