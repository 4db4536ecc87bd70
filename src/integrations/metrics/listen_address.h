#pragma once
// Where the metrics endpoint listens: "ADDR:PORT" with an IPv4 address, an IPv6 address in
// brackets or "localhost", and what a failed listen means in words.
#include <cstdint>
#include <string>
#include <string_view>

#include "utils/result.h"

namespace palox::metrics {

inline constexpr std::string_view kDefaultListen = "127.0.0.1:9817";

struct ListenAddress {
  std::string host;  // the address as the system takes it: "127.0.0.1", "::1", "0.0.0.0"
  std::uint16_t port = 0;
  bool loopback = false;  // 127.0.0.0/8 or ::1: no token needed
  // "127.0.0.1:9817", "[::1]:9817": as a scrape configuration's target writes it.
  std::string text() const;
};

// The error says what is wrong with the text, in English, for the log and the tests; the page
// shows its own words for the kind (ListenProblem).
utils::Result<ListenAddress> parse_listen_address(std::string_view text);

enum class ListenProblem { None, BadAddress, PortInUse, NotThisComputer, NoPermission, Other };
// Why binding failed, from the system's error number.
ListenProblem listen_problem(int error_number);
// "bad-address", "port-in-use", "not-this-computer", "no-permission", "other".
std::string_view problem_code(ListenProblem problem);

// Binds a socket to the address the way the server will and lets it go: the system's error
// number when that fails, 0 when it works.
int try_bind(const ListenAddress& address);

}  // namespace palox::metrics
