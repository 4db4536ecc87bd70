/*
 * Turns listen text into a checked address and tries that address out with a short-lived socket.
 * parse_listen_address stores the host without brackets, so a colon in it marks IPv6 for both
 * text() and try_bind. The error number from try_bind goes through listen_problem and then
 * problem_code to become a short code.
 */
#include "integrations/metrics/listen_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace palox::metrics {

std::string ListenAddress::text() const {
  const bool six = host.find(':') != std::string::npos;
  return (six ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

utils::Result<ListenAddress> parse_listen_address(std::string_view text) {
  const std::string shown(text);
  // The last colon splits off the port, since an IPv6 host has colons of its own: "[::1]:9817"
  // gives "[::1]" and "9817".
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == text.size())
    return std::unexpected("\"" + shown + "\" is not ADDRESS:PORT");
  std::string_view host = text.substr(0, colon);
  const std::string_view port_text = text.substr(colon + 1);
  unsigned port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // from_chars stops at the first character that is no digit, so the end check is what refuses
  // "98x". Port 0 passes, which leaves the choice of port to the system.
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535)
    return std::unexpected("\"" + std::string(port_text) + "\" is not a port (0 to 65535)");
  ListenAddress a;
  a.port = static_cast<std::uint16_t>(port);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    a.host = std::string(host.substr(1, host.size() - 2));
    in6_addr six{};
    if (inet_pton(AF_INET6, a.host.c_str(), &six) != 1)
      return std::unexpected("\"" + a.host + "\" is not an IPv6 address");
    a.loopback = IN6_IS_ADDR_LOOPBACK(&six);
    return a;
  }
  // inet_pton reads numeric addresses only, so the one accepted name is replaced first.
  if (host == "localhost") host = "127.0.0.1";
  a.host = std::string(host);
  in_addr four{};
  if (a.host.empty() || inet_pton(AF_INET, a.host.c_str(), &four) != 1)
    return std::unexpected("\"" + std::string(host) + "\" is not an IP address (an IPv6 address goes in brackets)");
  a.loopback = (ntohl(four.s_addr) >> 24) == 127;
  return a;
}

ListenProblem listen_problem(int error_number) {
  switch (error_number) {
    case 0: return ListenProblem::None;
    case EADDRINUSE: return ListenProblem::PortInUse;
    case EADDRNOTAVAIL: return ListenProblem::NotThisComputer;
    case EACCES: case EPERM: return ListenProblem::NoPermission;
    case EAFNOSUPPORT: case EINVAL: return ListenProblem::BadAddress;
    default: return ListenProblem::Other;
  }
}

std::string_view problem_code(ListenProblem problem) {
  switch (problem) {
    case ListenProblem::None: return "";
    case ListenProblem::BadAddress: return "bad-address";
    case ListenProblem::PortInUse: return "port-in-use";
    case ListenProblem::NotThisComputer: return "not-this-computer";
    case ListenProblem::NoPermission: return "no-permission";
    case ListenProblem::Other: return "other";
  }
  // Reached only by a value outside the enumerators; with no default above, the compiler can warn
  // when a new one is not handled.
  return "other";
}

int try_bind(const ListenAddress& address) {
  const bool six = address.host.find(':') != std::string::npos;
  const int fd = ::socket(six ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  // Lets the bind succeed while connections of an earlier listener on this port linger in
  // TIME_WAIT.
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // Holds errno from the failing call, because the close below may change it.
  int result = 0;
  if (six) {
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(address.port);
    inet_pton(AF_INET6, address.host.c_str(), &sa.sin6_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) result = errno;
  } else {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(address.port);
    inet_pton(AF_INET, address.host.c_str(), &sa.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) result = errno;
  }
  // A port held by a listener of another program without SO_REUSEADDR is found by listen.
  if (result == 0 && ::listen(fd, 1) != 0) result = errno;
  ::close(fd);
  return result;
}

}  // namespace palox::metrics
