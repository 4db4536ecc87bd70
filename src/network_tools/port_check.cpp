/*
 * Tests whether a TCP port accepts connections within a time limit. check_port validates its
 * input, resolve turns the host into one socket address, and connect_once attempts a non-blocking
 * connect and waits for the outcome. Errors travel as text, and an absent error is what marks the
 * port as open.
 */
#include "network_tools/port_check.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <expected>
#include <memory>

#include "network_tools/json_fields.h"
#include "utils/console_runner.h"
#include "utils/result.h"

namespace palox::network_tools {
namespace {

struct AddrInfoDeleter {
  void operator()(addrinfo* a) const { freeaddrinfo(a); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// sockaddr_storage is large enough for both IPv4 and IPv6, and length tells connect how much of it
// is in use.
struct Target {
  sockaddr_storage address{};
  socklen_t length = 0;
};

// "a.b.c.d" or "[v6]" as an address, without asking the resolver.
std::optional<Target> literal_address(std::string_view host, std::uint16_t port) {
  Target t;
  std::string text(host);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&t.address);
  // inet_pton needs a terminated string, hence the copy in text, and fills in only the address, so
  // family and port are set separately.
  if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    t.length = sizeof(sockaddr_in);
    return t;
  }
  // The size test lets "[]" fall through to the resolver. An IPv6 address without brackets goes
  // there too.
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
    std::string inner = text.substr(1, text.size() - 2);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&t.address);
    if (inet_pton(AF_INET6, inner.c_str(), &v6->sin6_addr) == 1) {
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(port);
      t.length = sizeof(sockaddr_in6);
      return t;
    }
  }
  return std::nullopt;
}

utils::Result<Target> resolve(std::string_view host, std::uint16_t port) {
  if (auto literal = literal_address(host, port)) return *literal;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type getaddrinfo would list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string name(host), service = std::to_string(port);
  int rc = getaddrinfo(name.c_str(), service.c_str(), &hints, &found);
  // Taking ownership at once frees the list on every return below. After a failed lookup found is
  // still null and the deleter is not called.
  AddrInfoList list(found);
  if (rc != 0) {
    std::string reason = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
    return std::unexpected("DNS resolution failed: " + reason);
  }
  if (!list) return std::unexpected("No addresses found for hostname");
  Target t;
  // The first address is copied out because the list is freed when this function returns.
  std::memcpy(&t.address, list->ai_addr, list->ai_addrlen);
  t.length = list->ai_addrlen;
  return t;
}

std::string connect_error_text(int error) {
  switch (error) {
    case ECONNREFUSED: return "Connection refused";
    case EADDRNOTAVAIL: return "Address not available";
    case ETIMEDOUT: return "Connection timed out";
    default: return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
  }
}

// Returns nullopt once connected, otherwise the error text. The socket is non-blocking so that
// timeout_ms, not the system's own connect timeout, bounds the wait.
std::optional<std::string> connect_once(const Target& target, std::uint32_t timeout_ms) {
  int fd = ::socket(target.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return connect_error_text(errno);
  // Closes the socket on each way out. The return values are built before it runs, so close cannot
  // disturb the errno they read.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  if (::connect(fd, reinterpret_cast<const sockaddr*>(&target.address), target.length) == 0) return std::nullopt;
  if (errno != EINPROGRESS) return connect_error_text(errno);

  // A fixed deadline keeps interrupted polls from extending the wait: with a limit of 3000 ms and
  // a signal after 1000 ms, the next poll gets about 2000.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return "Connection timed out";
    pollfd p{fd, POLLOUT, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return connect_error_text(errno);
    if (rc == 0) return "Connection timed out";
    // poll also wakes when the connect has failed, so SO_ERROR has to tell a refusal from success.
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return connect_error_text(errno);
    if (error != 0) return connect_error_text(error);
    return std::nullopt;
  }
}

}  // namespace

// Keeps the limit between 100 ms and 30 s: 50 becomes 100 and 60000 becomes 30000. The result also
// fits the int that poll takes.
std::uint32_t clamp_port_timeout(std::uint32_t timeout_ms) {
  return timeout_ms < 100 ? 100 : timeout_ms > 30000 ? 30000 : timeout_ms;
}

PortCheckResult check_port(std::string_view host, std::uint16_t port, std::uint32_t timeout_ms) {
  PortCheckResult result{std::string(host), port, false, 0.0, std::nullopt};
  if (!utils::is_valid_host(host)) {
    result.error = "Invalid hostname";
    return result;
  }
  if (port == 0) {
    result.error = "Invalid port number";
    return result;
  }
  const std::uint32_t limit = clamp_port_timeout(timeout_ms);
  // The clock starts before the lookup, so connect_time_ms includes name resolution, while limit
  // applies to the connect alone. Input rejected above keeps a time of 0.
  const auto start = std::chrono::steady_clock::now();
  auto target = resolve(host, port);
  if (!target) {
    result.error = target.error();
  } else {
    result.error = connect_once(*target, limit);
    result.open = !result.error.has_value();
  }
  result.connect_time_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return result;
}

std::string port_check_result_json(const PortCheckResult& r) {
  OrderedJson j;
  j["host"] = r.host;
  j["port"] = r.port;
  j["open"] = r.open;
  j["connectTimeMs"] = r.connect_time_ms;
  j["error"] = or_null(r.error);
  return compact(j);
}

}  // namespace palox::network_tools
