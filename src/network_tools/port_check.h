#pragma once
// Whether a TCP port of a host accepts connections, and how long it took to find out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace palox::network_tools {

struct PortCheckResult {
  std::string host;  // as received
  std::uint16_t port = 0;
  bool open = false;
  double connect_time_ms = 0.0;  // resolution included; 0 when the check did not start
  std::optional<std::string> error;
};

// 100..30000 ms.
std::uint32_t clamp_port_timeout(std::uint32_t timeout_ms);

// Resolves the host (a literal address is used as it is), connects once to the first address
// and closes at once. Blocks up to the time limit plus resolution: run it on a blocking pool.
PortCheckResult check_port(std::string_view host, std::uint16_t port, std::uint32_t timeout_ms);

// {"host","port","open","connectTimeMs","error"}.
std::string port_check_result_json(const PortCheckResult& result);

}  // namespace palox::network_tools
