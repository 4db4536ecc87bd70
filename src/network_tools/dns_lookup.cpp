/*
 * Runs one DNS query by starting nslookup and reading what it prints. dns_lookup checks its
 * inputs, builds the command, times the run and hands the finished output to read_nslookup_output,
 * which decides between records and an error. That decision rests on the printed text, not on the
 * exit code. A refused input or a program that did not run is reported in the same result record,
 * through its error field.
 */
#include "network_tools/dns_lookup.h"

#include <algorithm>
#include <chrono>

#include "network_tools/json_fields.h"

namespace palox::network_tools {
namespace {

constexpr auto npos = std::string_view::npos;

// Changes only a to z, so the result does not depend on the process locale as std::toupper would.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The views point into `text`, which must outlive them. A final newline yields one more, empty
// line: "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t at = text.find('\n', start);
    std::string_view line = text.substr(start, at == npos ? npos : at - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (at == npos) break;
    start = at + 1;
  }
  return lines;
}

// nslookup's "** server can't find x: NXDOMAIN" (stdout on Linux) or
// "*** server can't find x: Non-existent domain" (stderr on Windows), without the stars.
std::optional<std::string> not_found_reason(const utils::CommandOutput& output) {
  // Standard output is searched first, and the first matching line wins.
  for (std::string_view text : {std::string_view(output.stdout_text), std::string_view(output.stderr_text)}) {
    for (std::string_view line : lines_of(text)) {
      // The lower-cased copy serves the search only; the reason returned keeps its own capitals.
      if (ascii_lower(line).find("can't find") == npos) continue;
      line = utils::trim_space(line);
      while (!line.empty() && line.front() == '*') line.remove_prefix(1);
      return std::string(utils::trim_space(line));
    }
  }
  return std::nullopt;
}

// Linux nslookup reports an unreachable server on standard output in ";;" comment lines.
std::optional<std::string> last_comment_line(std::string_view stdout_text) {
  std::optional<std::string> last;
  for (std::string_view line : lines_of(stdout_text)) {
    line = utils::trim_space(line);
    if (!line.starts_with(";;")) continue;
    line.remove_prefix(2);
    // A bare ";;" line does not replace the text of an earlier one.
    if (auto text = utils::trim_space(line); !text.empty()) last = std::string(text);
  }
  return last;
}

// Fills in the fields that echo the request. An empty server stays absent, and success keeps its
// default of false.
DnsLookupResult rejected(std::string_view hostname, std::string_view record_type, std::string_view server,
                         std::string error) {
  DnsLookupResult r;
  r.hostname = std::string(hostname);
  r.record_type = std::string(record_type);
  if (!server.empty()) r.server = std::string(server);
  r.error = std::move(error);
  return r;
}

// Built from kDnsRecordTypes, so the message follows the list when a type is added.
std::string invalid_type_text() {
  std::string text = "Invalid record type. Valid types: ";
  for (std::size_t i = 0; i < kDnsRecordTypes.size(); ++i) {
    if (i > 0) text += ", ";
    text += kDnsRecordTypes[i];
  }
  return text;
}

}  // namespace

// Options go before the name, and the server comes last, because nslookup tells name and server
// apart by position. MX with port 5353 gives -type=MX -port=5353 HOST SERVER.
utils::CommandLine build_nslookup_command(std::string_view record_type, std::string_view hostname,
                                          std::string_view server, const DnsLookupOptions& options) {
  utils::CommandLine command{"nslookup", {"-type=" + std::string(record_type)}};
  if (options.server_port) command.args.push_back("-port=" + std::to_string(*options.server_port));
  command.args.emplace_back(hostname);
  if (!server.empty()) command.args.emplace_back(server);
  return command;
}

std::vector<std::string> dns_answer_lines(std::string_view stdout_text) {
  std::vector<std::string> records;
  for (std::string_view line : lines_of(stdout_text)) {
    line = utils::trim_space(line);
    if (line.empty() || line.front() == ';') continue;
    records.emplace_back(line);
  }
  return records;
}

void read_nslookup_output(const utils::CommandOutput& output, DnsLookupResult& result) {
  result.raw_output = output.stdout_text;
  // Must come before the lines are counted: on standard output the "can't find" line would itself
  // pass as a record and turn the failure into a success.
  if (auto reason = not_found_reason(output)) {
    result.records.clear();
    result.success = false;
    result.error = std::move(*reason);
    return;
  }
  result.records = dns_answer_lines(output.stdout_text);
  result.success = !result.records.empty();
  if (result.success) {
    result.error.reset();
  } else if (!output.stderr_text.empty()) {
    // With no records, the error is taken from standard error first, then from the last comment
    // line, then from a fixed text.
    result.error = std::string(utils::trim_space(output.stderr_text));
  } else {
    result.error = last_comment_line(output.stdout_text).value_or("No records found");
  }
}

DnsLookupResult dns_lookup(std::string_view hostname, std::string_view record_type, std::string_view server,
                           utils::ProgramRunner& runner, const DnsLookupOptions& options) {
  // Both hosts are checked before they can reach the command line.
  if (!utils::is_valid_host(hostname)) return rejected(hostname, record_type, server, "Invalid hostname");
  if (!server.empty() && !utils::is_valid_host(server)) {
    return rejected(hostname, record_type, server, "Invalid DNS server address");
  }
  // The upper-cased form is what gets compared and sent, so "mx" is accepted; a refusal still
  // echoes the type as received.
  const std::string type = ascii_upper(record_type);
  if (std::find(kDnsRecordTypes.begin(), kDnsRecordTypes.end(), type) == kDnsRecordTypes.end()) {
    return rejected(hostname, record_type, server, invalid_type_text());
  }

  // Reuses the echo of the request, now with the upper-cased type. The empty error is removed at
  // once, since a present but empty error would still count as one.
  DnsLookupResult result = rejected(hostname, type, server, "");
  result.error.reset();
  const auto command = build_nslookup_command(type, hostname, server, options);
  const auto start = std::chrono::steady_clock::now();
  auto run = runner.run(command.program, command.args);
  // Taken before the run is checked, so a failed run has its time too. The figure covers the whole
  // nslookup process, not just the network reply.
  result.query_time_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!run) {
    result.error = run.error();
    return result;
  }
  read_nslookup_output(*run, result);
  return result;
}

// Each key is written for successes and failures alike, so a reader can rely on the same set.
std::string dns_lookup_result_json(const DnsLookupResult& r) {
  OrderedJson j;
  j["hostname"] = r.hostname;
  j["recordType"] = r.record_type;
  j["server"] = or_null(r.server);
  j["records"] = r.records;
  j["queryTimeMs"] = r.query_time_ms;
  j["success"] = r.success;
  j["error"] = or_null(r.error);
  j["rawOutput"] = or_null(r.raw_output);
  return compact(j);
}

}  // namespace palox::network_tools
