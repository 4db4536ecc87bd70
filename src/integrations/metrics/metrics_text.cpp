/*
 * Turns one poll snapshot into the text a scraper reads. metrics_text creates an Exposition for
 * the chosen format and passes it through the dish, router, ping and program functions, which open
 * a family and then append its samples, until finish hands over the text. The writer remembers the
 * family opened last, so a sample belongs to the family call before it and the two must stay
 * together. An absent figure writes no sample line, but the HELP and TYPE lines of its family
 * still appear. The format chosen from the Accept header must also be the one given to
 * content_type, or header and body disagree.
 */
#include "integrations/metrics/metrics_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <utility>

namespace palox::metrics {

namespace {

using collector::PollSnapshot;
using Label = std::pair<std::string_view, std::string_view>;

// Info marks a series whose value is the constant 1 and whose labels carry the facts. The kind
// decides both the sample suffix and the word on the TYPE line.
enum class Kind { Gauge, Counter, Info };

// The states the dish reports, each a series of palox_dish_state.
constexpr std::array<std::string_view, 4> kDishStates{"ONLINE", "OBSTRUCTED", "DISABLED", "REBOOTING"};

class Exposition {
 public:
  // The 12 KiB reserved here only saves reallocations while the text grows; it is not a limit.
  explicit Exposition(TextFormat format) : open_(format == TextFormat::OpenMetrics) { out_.reserve(12 << 10); }

  // A family: its name (without _total or _info), kind and help text.
  void family(std::string_view name, Kind kind, std::string_view help) {
    // Kept as a view, not a copy, so the name must outlive the samples that follow. The callers
    // below pass string literals.
    name_ = name;
    kind_ = kind;
    std::string_view listed = name;
    // Declared outside the branch because listed may point into it until the TYPE line is written.
    std::string full;
    // The Prometheus text format names a counter or an info series by its samples' name.
    if (!open_ && kind != Kind::Gauge) {
      // For palox_polls the Prometheus header lines say palox_polls_total, while the OpenMetrics
      // ones say palox_polls. The sample lines carry the suffix in both formats.
      full = std::string(name) + (kind == Kind::Counter ? "_total" : "_info");
      listed = full;
    }
    out_ += "# HELP ";
    out_ += listed;
    out_ += ' ';
    // Written without escaping, so a help text must hold no line break or backslash.
    out_ += help;
    out_ += "\n# TYPE ";
    out_ += listed;
    // The Prometheus text format has no info type, so such a family is declared there as a gauge.
    out_ += kind == Kind::Gauge ? " gauge\n" : kind == Kind::Counter ? " counter\n" : open_ ? " info\n" : " gauge\n";
  }

  // Writes one line under the current family, such as palox_polls_total{device="dish"} 42. Without
  // labels the braces are left out altogether.
  void sample(double value, std::initializer_list<Label> labels = {}) {
    out_ += name_;
    if (kind_ == Kind::Counter) out_ += "_total";
    if (kind_ == Kind::Info) out_ += "_info";
    if (labels.size() > 0) {
      out_ += '{';
      bool first = true;
      for (const auto& [key, value_text] : labels) {
        if (!first) out_ += ',';
        first = false;
        out_ += key;
        out_ += "=\"";
        escape(value_text);
        out_ += '"';
      }
      out_ += '}';
    }
    out_ += ' ';
    number(value);
    out_ += '\n';
  }
  // An absent value writes nothing, so a scraper sees a missing series instead of a false 0. The
  // dereferenced value is a plain double and goes to the overload above.
  void sample(const std::optional<double>& value, std::initializer_list<Label> labels = {}) {
    if (value) sample(*value, labels);
  }
  // Keeps three cases apart: true gives 1, false gives 0, and unknown gives no line.
  void flag(const std::optional<bool>& value, std::initializer_list<Label> labels = {}) {
    if (value) sample(*value ? 1.0 : 0.0, labels);
  }

  // OpenMetrics requires the EOF line as the very last one, so nothing may be written after this
  // call. The buffer is moved out, which makes this a call to make once.
  std::string finish() {
    if (open_) out_ += "# EOF\n";
    return std::move(out_);
  }

 private:
  // Backslash, quote and line break are the characters a label value must escape. An unescaped
  // quote in a device's text would end the value early and spoil the line for the parser.
  void escape(std::string_view text) {
    for (char c : text) {
      if (c == '\\') out_ += "\\\\";
      else if (c == '"') out_ += "\\\"";
      else if (c == '\n') out_ += "\\n";
      else out_ += c;
    }
  }
  // NaN and the infinities are spelled out because std::to_chars would write nan and inf, not the
  // forms used here.
  void number(double v) {
    if (std::isnan(v)) {
      out_ += "NaN";
      return;
    }
    if (std::isinf(v)) {
      out_ += v > 0 ? "+Inf" : "-Inf";
      return;
    }
    char buffer[32];
    // Gives the shortest text that reads back as the same double, whatever the locale: 0.25 stays
    // 0.25. Such a text takes at most 24 characters, so 32 are enough; on an error an empty range
    // is appended.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    out_.append(buffer, ec == std::errc() ? end : buffer);
  }

  bool open_;
  std::string out_;
  std::string_view name_;
  Kind kind_ = Kind::Gauge;
};

// 8,000,000 bits per second become 1,000,000 bytes per second; an absent rate stays absent, so
// sample leaves it out.
std::optional<double> bytes_per_second(const std::optional<double>& bits) {
  return bits ? std::optional(*bits / 8.0) : std::nullopt;
}

// Lets an optional integer use the optional overload of sample. A double holds whole numbers
// exactly up to 2^53, far above a count of clients or satellites.
std::optional<double> count(const std::optional<std::int64_t>& n) {
  return n ? std::optional(static_cast<double>(*n)) : std::nullopt;
}

// These figures describe the program itself, so they are written whether or not a device answered.
void program_figures(Exposition& e, const PollSnapshot& s) {
  e.family("palox_collector_running", Kind::Gauge, "Whether the program's collector polls the terminal (1) or not (0).");
  e.sample(s.collecting ? 1.0 : 0.0);
  // Pairs each label value with the counters it stands for, by pointer into the snapshot. The
  // loops below walk this list, so a device added here appears in each per-device family.
  const std::pair<const char*, const collector::DeviceCounters*> devices[] = {{"dish", &s.dish_polls},
                                                                              {"router", &s.router_polls}};
  e.family("palox_polls", Kind::Counter, "Status polls of each device since the program started.");
  for (const auto& [device, c] : devices) e.sample(static_cast<double>(c->polls), {{"device", device}});
  e.family("palox_poll_failures", Kind::Counter,
           "Status polls that gave no figures, by device and kind (no_answer, bad_answer).");
  // Both kinds are written for both devices even at 0, so a series exists before its first failure
  // and a rate over it has a starting point.
  for (const auto& [device, c] : devices) {
    e.sample(static_cast<double>(c->no_answer), {{"device", device}, {"kind", "no_answer"}});
    e.sample(static_cast<double>(c->bad_answer), {{"device", device}, {"kind", "bad_answer"}});
  }
  e.family("palox_last_poll_duration_seconds", Kind::Gauge, "How long the last status poll of each device took.");
  for (const auto& [device, c] : devices) e.sample(c->last_poll_seconds, {{"device", device}});
  e.family("palox_samples_written", Kind::Counter, "Telemetry samples the program wrote to its store.");
  e.sample(static_cast<double>(s.samples_written));
  e.family("palox_store_size_bytes", Kind::Gauge, "Size of the program's telemetry store on disk.");
  if (s.store_bytes) e.sample(static_cast<double>(*s.store_bytes));
}

// The up and outage series come before the early return and so survive a silent dish. Everything
// after it reads the figures and needs them present.
void dish_figures(Exposition& e, const PollSnapshot& s) {
  e.family("palox_dish_up", Kind::Gauge, "Whether the dish answered the last status poll (1) or not (0).");
  // Both conditions must hold: an answer flag without figures, or old figures without an answer,
  // counts as down.
  e.sample(s.dish_answered && s.dish ? 1.0 : 0.0);
  e.family("palox_dish_outage_seconds", Kind::Counter, "Outage time the dish reported, by cause, since the program started.");
  // The sums live in the snapshot, outside the dish's figures, so these counters go on without a
  // gap while the dish is away.
  for (const auto& [cause, seconds] : s.outage_seconds) e.sample(seconds, {{"cause", cause}});
  // Guards the dereference below and keeps figures of an earlier answer from being shown as
  // current.
  if (!s.dish_answered || !s.dish) return;
  const collector::DishFigures& d = *s.dish;
  e.family("palox_dish", Kind::Info, "The dish's identity and versions.");
  e.sample(1.0, {{"id", d.id},
                 {"hardware_version", d.hardware_version},
                 {"software_version", d.software_version},
                 {"country_code", d.country_code}});
  e.family("palox_dish_state", Kind::Gauge, "The dish's state: 1 for the current one.");
  // Writes a line for each listed state: OBSTRUCTED gives 0, 1, 0, 0 in the list's order. A state
  // outside the list gives four zeros.
  for (std::string_view state : kDishStates) e.sample(state == d.state ? 1.0 : 0.0, {{"state", state}});
  e.family("palox_dish_uptime_seconds", Kind::Gauge, "Time since the dish started.");
  e.sample(d.uptime_seconds);
  e.family("palox_dish_downlink_throughput_bytes_per_second", Kind::Gauge, "The dish's downlink throughput.");
  e.sample(bytes_per_second(d.downlink_bps));
  e.family("palox_dish_uplink_throughput_bytes_per_second", Kind::Gauge, "The dish's uplink throughput.");
  e.sample(bytes_per_second(d.uplink_bps));
  e.family("palox_dish_pop_ping_latency_seconds", Kind::Gauge, "Ping latency from the dish to its point of presence.");
  e.sample(d.pop_latency_seconds);
  e.family("palox_dish_pop_ping_drop_ratio", Kind::Gauge, "Share of the dish's pings to its point of presence lost (0..1).");
  e.sample(d.pop_drop_ratio);
  e.family("palox_dish_obstruction_ratio", Kind::Gauge, "Share of the dish's sky found obstructed (0..1).");
  e.sample(d.obstruction_ratio);
  e.family("palox_dish_currently_obstructed", Kind::Gauge, "Whether the dish is obstructed now (1) or not (0).");
  e.flag(d.currently_obstructed);
  e.family("palox_dish_power_watts", Kind::Gauge, "The dish's power draw.");
  e.sample(d.power_watts);
  e.family("palox_dish_snr_above_noise_floor", Kind::Gauge, "Whether the signal is above the noise floor (1) or not (0).");
  e.flag(d.snr_above_noise_floor);
  e.family("palox_dish_snr_persistently_low", Kind::Gauge, "Whether the signal has been low for a while (1) or not (0).");
  e.flag(d.snr_persistently_low);
  e.family("palox_dish_alert", Kind::Gauge, "Each alert of the dish: 1 when raised, 0 when not.");
  // Alerts that are not raised are written too, at 0, so an alert that clears falls to 0 instead
  // of vanishing.
  for (const auto& [name, on] : d.alerts) e.sample(on ? 1.0 : 0.0, {{"alert", name}});
  e.family("palox_dish_gps_valid", Kind::Gauge, "Whether the dish has a GPS fix (1) or not (0).");
  e.flag(d.gps_valid);
  e.family("palox_dish_gps_satellites", Kind::Gauge, "GPS satellites the dish uses.");
  e.sample(count(d.gps_satellites));
}

// Follows the dish's pattern: the up series first, then nothing more unless the router answered
// and its figures are there.
void router_figures(Exposition& e, const PollSnapshot& s) {
  e.family("palox_router_up", Kind::Gauge, "Whether the router answered the last status poll (1) or not (0).");
  e.sample(s.router_answered && s.router ? 1.0 : 0.0);
  if (!s.router_answered || !s.router) return;
  const collector::RouterFigures& r = *s.router;
  e.family("palox_router", Kind::Info, "The router's identity and versions.");
  e.sample(1.0, {{"id", r.id}, {"hardware_version", r.hardware_version}, {"software_version", r.software_version}});
  e.family("palox_router_uptime_seconds", Kind::Gauge, "Time since the router started.");
  e.sample(r.uptime_seconds);
  e.family("palox_router_clients", Kind::Gauge, "Clients the router lists.");
  e.sample(count(r.clients));
  e.family("palox_router_wan_ipv4_assigned", Kind::Gauge, "Whether the router holds a WAN IPv4 address (1) or not (0).");
  e.flag(r.wan_ipv4);
  e.family("palox_router_ping_latency_seconds", Kind::Gauge,
           "The router's ping latency to the dish, the point of presence and the internet.");
  // The three destinations share one family and are left out one by one, so a missing internet
  // figure does not hide the other two.
  e.sample(r.dish_latency_seconds, {{"destination", "dish"}});
  e.sample(r.pop_latency_seconds, {{"destination", "pop"}});
  e.sample(r.internet_latency_seconds, {{"destination", "internet"}});
  e.family("palox_router_ping_drop_ratio", Kind::Gauge, "Share of the router's pings lost (0..1), by destination.");
  e.sample(r.dish_drop_ratio, {{"destination", "dish"}});
  e.sample(r.pop_drop_ratio, {{"destination", "pop"}});
  e.sample(r.internet_drop_ratio, {{"destination", "internet"}});
}

// Walks the targets once per family, not once per target, because the lines of one family must
// stay in one group. Merging the loops would interleave the families.
void ping_figures(Exposition& e, const PollSnapshot& s) {
  e.family("palox_ping_latency_seconds", Kind::Gauge, "Latency of the last ping to each target; absent when it was lost.");
  for (const auto& p : s.pings) e.sample(p.latency_seconds, {{"target", p.key}, {"address", p.address}});
  e.family("palox_ping_sent", Kind::Counter, "Pings sent to each target since the program started.");
  for (const auto& p : s.pings) e.sample(static_cast<double>(p.sent), {{"target", p.key}, {"address", p.address}});
  e.family("palox_ping_lost", Kind::Counter, "Pings to each target that got no answer.");
  for (const auto& p : s.pings) e.sample(static_cast<double>(p.lost), {{"target", p.key}, {"address", p.address}});
}

}  // namespace

TextFormat format_for_accept(std::string_view accept) {
  return accept.find("application/openmetrics-text") != std::string_view::npos ? TextFormat::OpenMetrics
                                                                               : TextFormat::Prometheus;
}

std::string_view content_type(TextFormat format) {
  return format == TextFormat::OpenMetrics ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
                                           : "text/plain; version=0.0.4; charset=utf-8";
}

// Each family is opened in just one of these four functions. Keep it so when adding one, since a
// family's header lines may appear only once in a text.
std::string metrics_text(const PollSnapshot& snapshot, TextFormat format) {
  Exposition e(format);
  dish_figures(e, snapshot);
  router_figures(e, snapshot);
  ping_figures(e, snapshot);
  program_figures(e, snapshot);
  return e.finish();
}

}  // namespace palox::metrics
