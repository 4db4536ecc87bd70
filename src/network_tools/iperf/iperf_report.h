#pragma once
// Reading the JSON report that `iperf3 -J` prints.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "utils/result.h"

namespace palox::iperf {

struct IperfSum {
  std::optional<std::uint64_t> bytes;
  std::optional<double> bits_per_second;
};

struct IperfEnd {
  std::optional<IperfSum> sum_sent;
  std::optional<IperfSum> sum_received;
  std::optional<IperfSum> sum;
  // The second flow of a --bidir test (the server sending to us).
  std::optional<IperfSum> sum_sent_bidir_reverse;
  std::optional<IperfSum> sum_received_bidir_reverse;
};

struct IperfReport {
  std::optional<IperfEnd> end;
  std::optional<std::string> error;  // the error iperf3 reports
};

// Exactly one JSON value; records may be objects or arrays of all their fields; unknown keys
// are skipped; a wrong type or a key given twice in a record makes the report unreadable.
utils::Result<IperfReport> read_iperf_report(std::string_view text);

}  // namespace palox::iperf
