/*
 * Runs a burst of pings and turns the printed summary into counts, loss and round-trip times.
 * ping_host_multi clamps the count, checks the host and runs the program; parse_ping_statistics
 * then tries the Unix and Windows wordings on the same text. Later readers overwrite what earlier
 * ones stored, so their order decides which figure wins.
 */
#include "network_tools/ping/ping_statistics.h"

#include <cctype>
#include <cmath>
#include <vector>

#include "network_tools/json_fields.h"
#include "network_tools/ping/number_text.h"
#include "network_tools/ping/ping.h"

namespace palox::ping {

std::uint32_t effective_ping_count(std::uint32_t requested) {
  if (requested == 0) return 1;
  return requested > 100 ? 100 : requested;
}

// The untouched defaults complete the failure: nothing received, 100 per cent loss, no times and
// no output.
MultiPingResult ping_failure_result(std::string_view address, std::uint32_t count, std::string error) {
  MultiPingResult r;
  r.address = std::string(address);
  r.sent = count;
  r.error = std::move(error);
  return r;
}

namespace {

constexpr auto npos = std::string_view::npos;

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(sep, start);
    // Empty parts are kept: "a//b" gives three parts, and a text without the separator gives
    // itself as the only part.
    parts.push_back(text.substr(start, at == npos ? npos : at - start));
    if (at == npos) return parts;
    start = at + 1;
  }
}

std::optional<double> decimal_after(std::string_view out, std::string_view label) {
  std::size_t at = out.find(label);
  if (at == npos) return std::nullopt;
  return read_decimal(number_run_at(out, at + label.size()));
}

void read_unix_times(std::string_view out, MultiPingResult& r) {
  std::size_t at = out.find("min/avg/max");
  if (at == npos) return;
  std::size_t eq = out.find('=', at);
  if (eq == npos) return;
  // For "rtt min/avg/max/mdev = 10.1/12.3/15.0/1.9 ms" the text after '=' splits into "10.1",
  // "12.3", "15.0" and "1.9 ms...".
  auto parts = split(utils::trim_space(out.substr(eq + 1)), '/');
  if (parts.size() < 3) return;
  r.min = read_decimal(utils::trim_space(parts[0]));
  r.avg = read_decimal(utils::trim_space(parts[1]));
  // When the summary has only three figures, the third is followed by its unit, so just the
  // leading number is taken.
  r.max = read_decimal(number_run_at(parts[2], 0));
}

// "Minimum = 10ms, Maximum = 12ms, Average = 11ms" gives 10, 12 and 11. A missing Maximum or
// Average label leaves the value already in r.
void read_windows_times(std::string_view out, MultiPingResult& r) {
  r.min = decimal_after(out, "Minimum = ");
  if (out.find("Maximum = ") != npos) r.max = decimal_after(out, "Maximum = ");
  if (out.find("Average = ") != npos) r.avg = decimal_after(out, "Average = ");
}

// With 4 sent and 3 received the loss is 25.0. The count must not be 0, as it is the divisor;
// effective_ping_count keeps it at 1 or more.
void set_received(MultiPingResult& r, std::uint32_t count, std::uint32_t received) {
  r.received = received;
  r.packet_loss = (static_cast<double>(count) - static_cast<double>(received)) / count * 100.0;
}

void read_printed_loss(std::string_view out, std::uint32_t count, MultiPingResult& r) {
  std::size_t at = out.find("% packet loss");
  if (at == npos) at = out.find("% loss)");
  std::optional<double> loss = at == npos ? std::nullopt : read_decimal(number_run_before(out, at));
  // Without a readable percentage everything counts as lost, until a printed reply count replaces
  // these values.
  if (!loss) {
    r.packet_loss = 100.0;
    r.received = 0;
    return;
  }
  r.packet_loss = *loss;
  // Rounding makes up for the whole percentages ping may print: 33 per cent of 3 requests gives
  // 2.01 and so 2 replies.
  double replies = std::round(count * (100.0 - *loss) / 100.0);  // half away from zero
  // The bounds come before the cast because converting a double outside the range of uint32_t is
  // undefined.
  r.received = replies <= 0 ? 0 : replies >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(replies);
}

std::optional<std::uint32_t> unix_reply_count(std::string_view out) {
  // The longer wording has to be tried first: " received," also occurs in "3 packets received,",
  // where the word before it would be "packets" and not the number.
  std::size_t at = out.find(" packets received");
  if (at == npos) at = out.find(" received,");
  if (at == npos) return std::nullopt;
  std::string_view before = out.substr(0, at);
  std::size_t end = before.size();
  while (end > 0 && std::isspace(static_cast<unsigned char>(before[end - 1]))) --end;
  std::size_t start = end;
  while (start > 0 && !std::isspace(static_cast<unsigned char>(before[start - 1]))) --start;
  return read_u32(before.substr(start, end - start));
}

std::optional<std::uint32_t> windows_reply_count(std::string_view out) {
  std::size_t at = out.find("Received = ");
  if (at == npos) return std::nullopt;
  // 11 is the length of "Received = "; the digit run stops at the comma that follows the count.
  return read_u32(digit_run_at(out, at + 11));
}

// Windows counts "Destination host unreachable" answers from a gateway as received replies;
// they are not echo replies from the target.
std::uint32_t unreachable_replies(std::string_view out) {
  std::uint32_t n = 0;
  for (std::string_view line : split(out, '\n')) {
    if (line.find("Reply from ") != npos && line.find("unreachable") != npos) ++n;
  }
  return n;
}

}  // namespace

MultiPingResult parse_ping_statistics(std::string_view address, std::uint32_t count,
                                      const utils::CommandOutput& output) {
  std::string_view out = output.stdout_text;
  // A failed run that printed something is still parsed, so a burst with lost replies keeps its
  // statistics.
  if (!output.success && out.empty()) {
    return ping_failure_result(address, count,
                               output.stderr_text.empty() ? std::string("Ping command failed")
                                                          : std::string(utils::trim_space(output.stderr_text)));
  }
  MultiPingResult r;
  r.address = std::string(address);
  read_unix_times(out, r);
  if (!r.min) read_windows_times(out, r);
  // The percentage serves as a fallback. Reply counts read next replace it with an exact loss,
  // such as 33.33 instead of a printed 33 for 1 lost of 3.
  read_printed_loss(out, count, r);
  if (auto received = unix_reply_count(out)) set_received(r, count, *received);
  if (auto received = windows_reply_count(out)) {
    std::uint32_t unreachable = unreachable_replies(out);
    // "Received = 4" with one unreachable line gives 3 replies and 25 per cent loss for 4
    // requests. The comparison keeps the unsigned subtraction from wrapping below 0.
    set_received(r, count, *received > unreachable ? *received - unreachable : 0);
  }
  r.sent = count;
  r.success = r.avg.has_value() && r.received > 0;
  r.output = output.stdout_text;
  return r;
}

MultiPingResult ping_host_multi(std::string_view address, std::uint32_t requested_count,
                                utils::ProgramRunner& runner) {
  const std::uint32_t count = effective_ping_count(requested_count);
  std::string_view host = utils::normalize_host(address);
  if (!utils::is_valid_host(host)) {
    // Reports 0 sent because ping was not started.
    MultiPingResult rejected = ping_failure_result(address, 0, "Invalid address");
    return rejected;
  }
  const auto command = build_ping_command(host, count);
  auto run = runner.run(command.program, command.args);
  if (!run) return ping_failure_result(address, count, run.error());
  return parse_ping_statistics(address, count, *run);
}

std::string multi_ping_result_json(const MultiPingResult& r) {
  using network_tools::or_null;
  network_tools::OrderedJson j;
  j["address"] = r.address;
  j["sent"] = r.sent;
  j["received"] = r.received;
  j["packetLoss"] = r.packet_loss;
  j["min"] = or_null(r.min);
  j["avg"] = or_null(r.avg);
  j["max"] = or_null(r.max);
  j["success"] = r.success;
  j["error"] = or_null(r.error);
  j["output"] = or_null(r.output);
  return network_tools::compact(j);
}

}  // namespace palox::ping
