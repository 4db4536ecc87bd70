/*
 * Connects to gpsd, asks it for reports and publishes a fix for each usable position line.
 * start_gpsd_source does all steps that can fail during setup on the calling thread, so their
 * errors reach the caller, and then hands the socket to a reader thread. That thread gathers bytes
 * into lines, and parse_gpsd_line picks out the reports that carry a position.
 */
#include "gps/gpsd_client.h"

#include <array>
#include <cmath>

#include "gps/net.h"
#include "gps/nmea_stream.h"
#include "gps/text_fields.h"

namespace palox::gps {

namespace {

using namespace std::chrono_literals;

// A missing key, another type and a non-finite number all give nothing, so one odd field does not
// reject the report by itself.
std::optional<double> number_at(const nlohmann::json& report, const char* key) {
  const auto it = report.find(key);
  if (it == report.end() || !it->is_number()) return std::nullopt;
  const double value = it->get<double>();
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// Negative numbers and floats such as 8.0 give nothing.
std::optional<std::uint64_t> whole_at(const nlohmann::json& report, const char* key) {
  const auto it = report.find(key);
  if (it == report.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  const auto value = it->get<std::int64_t>();
  if (value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

// Lines, with a bound: a longer line is skipped up to its "\n".
void run_gpsd_reader(SocketStream& stream, const ReaderContext& context) {
  // Lives across reads, because a line may be split over several of them.
  LineAssembler lines(kMaxGpsdLine);
  std::array<char, 8192> buffer{};
  while (true) {
    const ReadOutcome outcome = stream.read(buffer.data(), buffer.size());
    // Checked after every read, timeouts included; with the 2 second read timeout a stopped reader
    // leaves even when the connection is silent.
    if (!context.running()) return;
    if (outcome.status == ReadStatus::Timeout || outcome.status == ReadStatus::Interrupted) continue;
    // An end of stream or an error finishes the reader; it does not reconnect.
    if (outcome.status != ReadStatus::Data) return;
    lines.feed(std::string_view(buffer.data(), outcome.bytes), [&](std::string_view line) {
      if (auto fix = parse_gpsd_line(line)) publish_gps_fix(context.hooks, *fix);
    });
  }
}

}  // namespace

std::optional<GpsFix> parse_gpsd_line(std::string_view line) {
  line = trim_space(line);
  if (line.empty()) return std::nullopt;
  // The false argument makes bad JSON come back as a discarded value instead of an exception.
  const nlohmann::json report = nlohmann::json::parse(line, nullptr, false);
  if (report.is_discarded() || !report.is_object()) return std::nullopt;
  const auto cls = report.find("class");
  if (cls == report.end() || !cls->is_string() || cls->get<std::string>() != "TPV") return std::nullopt;
  const auto lat = number_at(report, "lat");
  const auto lon = number_at(report, "lon");
  // Both coordinates are required and must be in range; exactly 90 and 180 still pass.
  if (!lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180) return std::nullopt;
  GpsFix fix;
  fix.latitude = *lat;
  fix.longitude = *lon;
  // Metres per second to knots: 10 becomes 19.4384.
  if (auto speed = number_at(report, "speed")) fix.speed_knots = *speed * 1.94384;
  if (const auto time = report.find("time"); time != report.end() && time->is_string()) {
    const auto text = time->get<std::string>();
    // In an ISO timestamp the date and the "T" take 11 characters and the time the next 8, hence
    // the minimum of 19. Shorter text is kept whole.
    fix.utc_time = text.size() >= 19 ? text.substr(11, 8) : text;
  }
  fix.altitude = number_at(report, "alt");
  fix.heading = number_at(report, "track");
  fix.hdop = number_at(report, "hdop");
  if (auto sats = whole_at(report, "nSat")) fix.satellites = static_cast<std::uint32_t>(*sats);
  // Mode 2 or 3 gives 1 and mode 0 or 1 gives 0; without a mode the quality stays empty.
  if (auto mode = whole_at(report, "mode")) fix.fix_quality = *mode >= 2 ? 1u : 0u;
  fix.raw_sentence = std::string(line);
  fix.source_type = "gpsd";
  return fix;
}

utils::Status start_gpsd_source(const GpsdEnv& env, const std::string& host, std::uint16_t port) {
  // Ends an earlier gpsd reader before connecting, so two never publish side by side.
  env.registry->stop_and_wait();
  const auto addresses = resolve_socket_address(host + ":" + std::to_string(port));
  if (!addresses) return std::unexpected("Invalid address: " + addresses.error());
  // Only the first resolved address is tried.
  auto fd = connect_with_timeout(addresses->front(), 5s);
  if (!fd) return std::unexpected("Failed to connect to gpsd: " + fd.error());
  // Without a read timeout the reader could block on a quiet socket and not notice a stop.
  if (auto timeout = set_read_timeout(fd->get(), 2s); !timeout)
    return std::unexpected("Failed to set timeout: " + timeout.error());
  // gpsd streams reports only after a WATCH request, so this must go out before the reader starts
  // waiting.
  if (auto sent = send_all(fd->get(), kGpsdWatch); !sent)
    return std::unexpected("Failed to send WATCH command: " + sent.error());
  // Shared so that the reader's closure can be copied and keeps the socket open for as long as it
  // exists.
  auto stream = std::make_shared<SocketStream>(std::move(*fd));
  return start_reader_thread(env.hooks, env.registry, "gpsd",
                             [stream](const ReaderContext& context) { run_gpsd_reader(*stream, context); });
}

}  // namespace palox::gps
