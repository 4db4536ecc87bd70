#pragma once
// One DNS query of a chosen record type through the system's nslookup program.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/console_runner.h"

namespace palox::network_tools {

inline constexpr std::array<std::string_view, 8> kDnsRecordTypes = {"A", "AAAA", "MX", "TXT", "CNAME", "NS", "SOA", "PTR"};

struct DnsLookupResult {
  std::string hostname;     // as received
  std::string record_type;  // upper-cased when the query ran, else as received
  std::optional<std::string> server;
  std::vector<std::string> records;
  double query_time_ms = 0.0;
  bool success = false;  // records not empty
  std::optional<std::string> error;
  std::optional<std::string> raw_output;  // whole standard output; absent when nothing ran
};

struct DnsLookupOptions {
  std::optional<std::uint16_t> server_port;  // a server on another port than 53 (tests)
};

// `record_type` already upper-cased; `server` empty for the system's default server.
utils::CommandLine build_nslookup_command(std::string_view record_type, std::string_view hostname,
                                          std::string_view server, const DnsLookupOptions& options = {});

// Lines of the standard output, trimmed, without blank lines and lines starting with ';'.
std::vector<std::string> dns_answer_lines(std::string_view stdout_text);

// Reads a finished run. A reply that the name (or the record) does not exist is a failure.
void read_nslookup_output(const utils::CommandOutput& output, DnsLookupResult& result);

// Blocks until nslookup ends; every failure is inside the result.
DnsLookupResult dns_lookup(std::string_view hostname, std::string_view record_type, std::string_view server,
                           utils::ProgramRunner& runner = utils::system_program_runner(),
                           const DnsLookupOptions& options = {});

std::string dns_lookup_result_json(const DnsLookupResult& result);

}  // namespace palox::network_tools
